/*
 * Computes the system figures shown as child meters of one object. Each ComputedMeter calls back
 * into a Compute method when it needs a reading, which pulls from the CPU meter, the voice pool,
 * the file system or the disk byte counter. CPU usage, voice stealing and disk throughput cover
 * the time since their previous reading, so reading them also moves their baseline. The streaming
 * buffer count is pushed in from outside instead.
 */
#include "Engine/Meters/SystemMeters.h"

#include <algorithm>
#include <fstream>
#include <limits>

#include "Engine/Meters/CpuUsageMeter.h"
#include "Parameter/Catalogue/DebugSettingsDescriptors.h"
#include "Parameter/Catalogue/SystemMeterDescriptors.h"
#include "Engine/Voice/VoicePool.h"
#include "System/FileSystem.h"
#include "System/SystemPaths.h"

namespace Quorvane {

namespace {

// Meter readings are int, so larger values stick at the int maximum instead of wrapping negative.
int Clamp(std::uint64_t value)
{
    return static_cast<int>(std::min<std::uint64_t>(value, std::numeric_limits<int>::max()));
}

const ParameterValue kZero(std::int32_t{0});

} // namespace

// mIntervalMs is declared before the meters, so it is already set when they are built from it. The
// lower bound of 1 also keeps ComputeDiskThroughput from dividing by zero.
SystemMeters::SystemMeters(int intervalMs)
    : ServerObject(kName)
    , mIntervalMs(std::max(intervalMs, 1))
    , mCpuUsage(*this, "Average Total CPU Usage", mIntervalMs, &SystemMeters::ComputeCpuUsage)
    , mCpuTemperature(*this, "CPU Temperature", mIntervalMs, &SystemMeters::ComputeCpuTemperature)
    , mVoiceCount(*this, "Voice Count", mIntervalMs, &SystemMeters::ComputeVoiceCount)
    , mVoiceStealing(*this, "Voice Stealing", mIntervalMs, &SystemMeters::ComputeVoiceStealing)
    , mAvailableStorage(*this, "Available Storage", mIntervalMs, &SystemMeters::ComputeAvailableStorage)
    , mDiskThroughput(*this, "Disk Throughput", mIntervalMs, &SystemMeters::ComputeDiskThroughput)
    , mStreamingBuffers("Streaming Buffer Count", mIntervalMs)
{
    // Parameters hold their descriptors non-const; descriptors never change
    // after they are built.
    auto use = [](const ParameterDescriptor& descriptor) { return const_cast<ParameterDescriptor*>(&descriptor); };
    const EngineLoadDescriptors& load = GetEngineLoadDescriptors();
    const SystemMeterDescriptors& meters = GetSystemMeterDescriptors();
    AddParameter(&mCpuUsage, "Average Total CPU Usage", use(load.cpuUsage), kZero);
    AddParameter(&mCpuTemperature, "CPU Temperature", use(meters.cpuTemperature), kZero);
    AddParameter(&mVoiceCount, "Voice Count", use(meters.voiceCount), kZero);
    AddParameter(&mVoiceStealing, "Voice Stealing", use(meters.voiceCount), kZero);
    AddParameter(&mAvailableStorage, "Available Storage", use(load.availableStorage), kZero);
    AddParameter(&mDiskThroughput, "Disk Throughput", use(load.diskThroughput), kZero);
    AddParameter(&mStreamingBuffers, "Streaming Buffer Count", use(load.streamingBuffers), kZero);
}

SystemMeters::~SystemMeters()
{
    // Stop the timers before anything is torn down, since a tick calls back into this object
    // through mCompute.
    for (int i = 0; TimedMeterValue* meter = Meters(i); ++i)
        meter->Stop(true);
    // The members are this object's children: take them out before they go.
    RemoveChildObjects(0, GetNumChildren(), false);
}

// Returns null past the last meter, which is what ends the loops that walk the meters: indexes 0
// to 6 are valid and 7 stops them. A new meter must be added to this array to be started, stopped
// and updated with the others.
TimedMeterValue* SystemMeters::Meters(int index)
{
    TimedMeterValue* const meters[] = {&mCpuUsage,        &mCpuTemperature, &mVoiceCount,      &mVoiceStealing,
                                       &mAvailableStorage, &mDiskThroughput, &mStreamingBuffers};
    return index >= 0 && index < static_cast<int>(std::size(meters)) ? meters[index] : nullptr;
}

void SystemMeters::SetSources(CpuUsageMeter* cpuUsage, const VoicePool* voices)
{
    mCpuUsageSource.store(cpuUsage, std::memory_order_release);
    mVoiceSource.store(voices, std::memory_order_release);
    // The pool's count is cumulative. If 40 voices were stolen before this call, starting from 40
    // keeps them out of the first reading.
    mStolenSeen = voices ? voices->GetStolenVoiceCount() : 0;
    if (cpuUsage)
        cpuUsage->TakeWindow();  // start the first window now
}

void SystemMeters::Activate()
{
    for (int i = 0; TimedMeterValue* meter = Meters(i); ++i)
        meter->Activate(false);
}

void SystemMeters::Deactivate()
{
    for (int i = 0; TimedMeterValue* meter = Meters(i); ++i) {
        meter->Deactivate();
        meter->Stop(true);
    }
}

bool SystemMeters::IsActive() const
{
    return mCpuUsage.IsActive();
}

void SystemMeters::UpdateAll()
{
    for (int i = 0; TimedMeterValue* meter = Meters(i); ++i)
        if (meter->IsActive())
            meter->Update();
}

int SystemMeters::ComputeCpuUsage()
{
    // Taking the window consumes it, so a second reader of the same source would shorten this
    // meter's average. Three periods totalling 900 ticks read as 300; no source or no periods
    // reads as 0.
    CpuUsageMeter* source = mCpuUsageSource.load(std::memory_order_acquire);
    return source ? Clamp(source->TakeWindow().GetAverage()) : 0;
}

std::string SystemMeters::GetTemperatureFilePath()
{
    return SystemPaths::Map(std::string(SystemPaths::kThermalFolder) + "/thermal_zone0/temp");
}

bool SystemMeters::ReadTemperature(const std::string& path, int& millidegrees)
{
    std::ifstream file(path);
    long long value = 0;
    // A file that is missing or does not start with a number fails here and leaves millidegrees
    // untouched.
    if (!(file >> value))
        return false;
    // Negative temperatures become 0: a file holding 45123 gives 45123, one holding -5000 gives 0.
    millidegrees = static_cast<int>(std::clamp<long long>(value, 0, std::numeric_limits<int>::max()));
    return true;
}

int SystemMeters::ComputeCpuTemperature()
{
    int millidegrees = 0;
    return ReadTemperature(GetTemperatureFilePath(), millidegrees) ? millidegrees : 0;
}

int SystemMeters::ComputeVoiceCount()
{
    const VoicePool* voices = mVoiceSource.load(std::memory_order_acquire);
    return voices ? static_cast<int>(voices->GetPublishedSoundingVoiceCount()) : 0;
}

int SystemMeters::ComputeVoiceStealing()
{
    const VoicePool* voices = mVoiceSource.load(std::memory_order_acquire);
    if (!voices)
        return 0;
    const std::uint64_t stolen = voices->GetStolenVoiceCount();
    // With 40 seen before and 43 now, the reading is 3, and the next one counts from 43.
    const std::uint64_t delta = stolen - mStolenSeen;
    mStolenSeen = stolen;
    return Clamp(delta);
}

int SystemMeters::ComputeAvailableStorage()
{
    std::uint64_t bytes = 0;
    if (!FileSystem::GetInstance()->GetAvailableUserStorageSpace(bytes, 0))
        return 0;
    // In units of 1000 bytes an int reaches about 2.1 TB; more free space than that shows as the
    // maximum.
    return Clamp(bytes / 1000);
}

int SystemMeters::ComputeDiskThroughput()
{
    const std::uint64_t total = mDiskBytes.load(std::memory_order_relaxed);
    const std::uint64_t delta = total - mDiskBytesSeen;
    mDiskBytesSeen = total;
    // Scales the bytes of one interval to a second: 5000000 bytes in 500 ms read as 10000000.
    // Multiplying first keeps the precision that integer division would drop.
    return Clamp(delta * 1000 / static_cast<std::uint64_t>(mIntervalMs));
}

} // namespace Quorvane
