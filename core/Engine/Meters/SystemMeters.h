#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Parameter/TimedMeterValue.h"
#include "Storage/ServerObject.h"

namespace Quorvane {

class CpuUsageMeter;
class VoicePool;

// The meters object "Meters" (under the server root: "|Meters"). Its
// read-only integer children refresh once per update interval on the
// "SharedThreadTimer" thread while the meters are active:
//
//   "Average Total CPU Usage"  cycle-counter ticks per block, averaged over
//                              the interval (the real time the periods took)
//   "CPU Temperature"          thousandths of a degree (the first thermal
//                              zone; 0 when the system reports none)
//   "Voice Count"              sounding voices
//   "Voice Stealing"           voices stolen during the interval
//   "Available Storage"        free user storage in units of 1000 bytes
//   "Disk Throughput"          bytes per second read for streaming
//   "Streaming Buffer Count"   streaming buffers in use
//
// The producers: the block schedule's CPU usage and the voice pool (set with
// SetSources), the file system, and the streaming side, which reports
// through AddDiskBytes and SetStreamingBufferCount from any thread.
class SystemMeters : public ServerObject {
public:
    static constexpr const char* kName = "Meters";
    static constexpr int kDefaultIntervalMs = 1000;

    // Built with the calling thread's engine context, inactive.
    explicit SystemMeters(int intervalMs = kDefaultIntervalMs);
    ~SystemMeters() override;

    // Control side, while inactive. Either may be null.
    void SetSources(CpuUsageMeter* cpuUsage, const VoicePool* voices);

    // Starts and stops the meters' timers.
    void Activate();
    void Deactivate();
    bool IsActive() const;

    // Any thread (the streaming side).
    void AddDiskBytes(std::uint64_t bytes) { mDiskBytes.fetch_add(bytes, std::memory_order_relaxed); }
    void SetStreamingBufferCount(int count) { mStreamingBuffers.SetReading(count < 0 ? 0 : count); }

    // Every child refreshes now (on the calling thread), as if its interval
    // had passed.
    void UpdateAll();

    TimedMeterValue& GetCpuUsage() { return mCpuUsage; }
    TimedMeterValue& GetCpuTemperature() { return mCpuTemperature; }
    TimedMeterValue& GetVoiceCount() { return mVoiceCount; }
    TimedMeterValue& GetVoiceStealing() { return mVoiceStealing; }
    TimedMeterValue& GetAvailableStorage() { return mAvailableStorage; }
    TimedMeterValue& GetDiskThroughput() { return mDiskThroughput; }
    TimedMeterValue& GetStreamingBufferCount() { return mStreamingBuffers; }

    // Thousandths of a degree from a thermal-zone "temp" file; false when it
    // cannot be read.
    static bool ReadTemperature(const std::string& path, int& millidegrees);
    // The file the CPU temperature is read from.
    static std::string GetTemperatureFilePath();

private:
    // A meter whose reading is computed at each tick.
    class ComputedMeter : public TimedMeterValue {
    public:
        ComputedMeter(SystemMeters& owner, const char* name, int intervalMs, int (SystemMeters::*compute)())
            : TimedMeterValue(name, intervalMs)
            , mOwner(owner)
            , mCompute(compute)
        {
        }
        ~ComputedMeter() override { Stop(true); }
        int GetReading() override { return (mOwner.*mCompute)(); }

    private:
        SystemMeters& mOwner;
        int (SystemMeters::*mCompute)();
    };

    int ComputeCpuUsage();
    int ComputeCpuTemperature();
    int ComputeVoiceCount();
    int ComputeVoiceStealing();
    int ComputeAvailableStorage();
    int ComputeDiskThroughput();

    TimedMeterValue* Meters(int index);

    const int mIntervalMs;
    std::atomic<CpuUsageMeter*> mCpuUsageSource{nullptr};
    std::atomic<const VoicePool*> mVoiceSource{nullptr};
    std::atomic<std::uint64_t> mDiskBytes{0};
    std::uint64_t mStolenSeen = 0;     // timer thread only
    std::uint64_t mDiskBytesSeen = 0;  // timer thread only

    ComputedMeter mCpuUsage;
    ComputedMeter mCpuTemperature;
    ComputedMeter mVoiceCount;
    ComputedMeter mVoiceStealing;
    ComputedMeter mAvailableStorage;
    ComputedMeter mDiskThroughput;
    TimedMeterValue mStreamingBuffers;
};

} // namespace Quorvane
