#include "Engine/Preferences/SystemPreferences.h"

#include <chrono>
#include <cstdio>

#include "Engine/Context/Context.h"
#include "Engine/Preferences/HostName.h"
#include "Engine/Preferences/ServicePublisher.h"
#include "Engine/SystemPreferences.pb.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/SystemPreferencesDescriptors.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/ParameterValue.pb.h"
#include "System/FileSystem.h"
#include "System/SharedThreadTimer.h"
#include "System/SystemUtil.h"

namespace Quorvane {

namespace {

template <class Descriptor>
ParameterDescriptor* Use(const Descriptor& descriptor)
{
    // The catalogue's descriptors are constant after static initialisation;
    // parameters hold them through non-const pointers.
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// The index into the scale list; the list's length is not bounded here.
ParameterDescriptor* ScaleSelectionDescriptor()
{
    static BasicParameterDescriptor descriptor("Scale Selection", 0, 255, nullptr, ParameterDescriptor::NUMERIC_INT,
                                               nullptr, false);
    return &descriptor;
}

constexpr int kAutoPowerOffStoredMinutes = 240;
constexpr int kSstHoldDefaultHalfSeconds = 10;
constexpr const char* kServerNamePrefix = "Zarn tessaloom ";

std::filesystem::path DefaultFile()
{
    return std::filesystem::path(FileSystem::GetInstance()->GetInternalPath()) / SystemPreferences::kFileName;
}

} // namespace

SystemPreferences::SystemPreferences() : SystemPreferences(Options{}) {}

SystemPreferences::SystemPreferences(Options options)
    : ServerObject("System Preferences"),
      mOptions(std::move(options)),
      mFile(mOptions.file.empty() ? DefaultFile() : mOptions.file, "SystemPreferences"),
      mDebugSettings(mOptions.pianoTypeEditFlag)
{
    const SystemPreferencesDescriptors& d = GetSystemPreferencesDescriptors();
    const SharedValueDescriptors& shared = GetSharedValueDescriptors();
    ParameterDescriptor* const toggle = Use(shared.boolNonModulatable);

    AddParameter(&mMasterTune, "Master Tune", Use(d.masterTune), Int(0));
    AddParameter(&mTranspose, "Transpose", Use(d.globalTranspose), Int(0));
    AddParameter(&mOctaveShift, "Octave Shift", Use(d.globalOctaveShift), Int(0));
    AddParameter(&mVelocityCurve, "Velocity Curve", Use(d.velocityCurve),
                 Int(SystemPreferencesDescriptors::kVelocityCurveDefault));
    if (mOptions.hasAftertouch)
        AddParameter(&mAftertouchCurve, "Aftertouch Curve", Use(d.aftertouchCurve),
                     Int(SystemPreferencesDescriptors::kAftertouchCurveDefault));
    AddParameter(&mMidiClockSource, "Midi Clock Source", Use(d.midiClockSource),
                 Int(ZarnProtocolMessage::SystemPreferences::MIDI_CLOCK_AUTO));
    AddParameter(&mConvertPosition, "Convert Position", Use(d.midiConvertPosition), Int(0));
    AddParameter(&mPatchProgPerfTranspose, "Patch/Prog/Perf Transpose", Use(d.patchProgPerfScaleTranspose), Int(0));
    AddParameter(&mUsbGadgetMode, "USB Gadget Mode", Use(d.usbGadgetMode),
                 Int(SystemPreferencesDescriptors::kUsbGadgetModeDefault));
    AddParameter(&mSstHoldTime, "SST Hold Time", Use(d.sstHoldTime), Int(kSstHoldDefaultHalfSeconds));
    AddParameter(&mAutoPowerOff, "Auto Power Off", Use(d.autoPowerOffTime), Int(1));
    AddParameter(&mNetworkNode, "Network IP Node", Use(d.networkNode), Int(1));
    AddParameter(&mGlobalChannel, "Global Channel", Use(shared.midiChannel), Int(0));
    AddParameter(&mLocalControl, "Local Control", toggle, Int(1));
    AddParameter(&mServerName, "Server Name", Use(shared.nameString), ParameterValue(""));
    AddParameter(&mAdhocSsid, "Ad-hoc SSID", Use(shared.nameString), ParameterValue(""));
    AddParameter(&mLastSelectedPerformance, "Last Selected Performance", nullptr, ParameterValue(Uuid()));
    AddParameter(&mUseGlobalScale, "Use Global Scale", toggle, Int(0));
    AddParameter(&mScale, "Scale", ScaleSelectionDescriptor(), Int(0), 0);
    mScaleList.SetEnabled(false);
    AddChildObject(&mScaleList);
    mVersion.AddParameter(&mVersionText, "Version", Use(shared.nameString), ParameterValue(""));
    AddChildObject(&mVersion);
    AddChildObject(&mDebugSettings);
    AddChildObject(&mTestSignalGenerator);

    mDebugSettings.SetStoredChangeCallback([this] { ScheduleWrite(); });
    mWriteTimer = SharedThreadTimer::CreateFunctionCallTimer([this] { WriteFromTimer(); });
    mAnnounceTimer = SharedThreadTimer::CreateFunctionCallTimer([this] { AnnounceFromTimer(); });
}

SystemPreferences::~SystemPreferences()
{
    mAnnounceTimer->Stop(true);
    mWriteTimer->Stop(true);
    if (mWritePending.load())
        WriteFileNow();
    mDebugSettings.SetStoredChangeCallback({});
}

void SystemPreferences::WriteTo(ZarnProtocolMessage::SystemPreferences& message)
{
    message.Clear();
    mDebugSettings.WriteTo(*message.mutable_debug_settings());
    mMidiClockSource.StoreValue(*message.mutable_midi_clock_source());
    mSstHoldTime.StoreValue(*message.mutable_sst_hold_time_seconds());
    message.set_server_name(mServerName.GetRawValue());
    message.set_adhoc_ssid(mAdhocSsid.GetRawValue());
    mMasterTune.StoreValue(*message.mutable_master_tune_cents());
    mGlobalChannel.StoreValue(*message.mutable_global_midi_channel());
    mLocalControl.StoreValue(*message.mutable_local_control());
    message.mutable_auto_power_off_minutes()->set_value(mAutoPowerOff.GetIntValue() > 0 ? kAutoPowerOffStoredMinutes
                                                                                         : 0);
    mNetworkNode.StoreValue(*message.mutable_network_node());

    // The gadget mode lives in the system's gadget configuration, not in the
    // message. The script is rewritten only when it selects another mode.
    const int gadgetMode = mUsbGadgetMode.GetIntValue();
    if (SystemUtil::GetUsbGadgetMode() != gadgetMode && !SystemUtil::SetUsbGadgetMode(gadgetMode))
        std::fprintf(stderr, "ERROR: SystemPreferences: cannot set the USB gadget mode %s\n",
                     SystemUtil::GetUsbGadgetModeName(gadgetMode));

    if (!mLastSelectedPerformance.GetRawValue().IsNull())
        mLastSelectedPerformance.StoreValue(*message.mutable_last_selected_performance_uuid());
    mUseGlobalScale.StoreValue(*message.mutable_use_scale_selector());
    mScale.StoreValue(*message.mutable_scale_selection());
    {
        std::lock_guard<std::mutex> lock(mScaleMutex);
        for (const ZarnProtocolMessage::ScaleAndKey& entry : mScaleEntries)
            *message.add_scale_and_key() = entry;
    }
    mTranspose.StoreValue(*message.mutable_transpose_semitones());
    mOctaveShift.StoreValue(*message.mutable_octave_shift());
    mConvertPosition.StoreValue(*message.mutable_midi_convert_position());
    mPatchProgPerfTranspose.StoreValue(*message.mutable_patch_prog_perf_scale_transpose());
    mVelocityCurve.StoreValue(*message.mutable_velocity_curve_index());
    if (mOptions.hasAftertouch)
        mAftertouchCurve.StoreValue(*message.mutable_aftertouch_curve());
}

void SystemPreferences::ReadFrom(const ZarnProtocolMessage::SystemPreferences& message)
{
    mReading = true;
    mDebugSettings.ReadFrom(message.debug_settings());
    if (message.has_midi_clock_source())
        mMidiClockSource.RecallValue(message.midi_clock_source());
    if (message.has_sst_hold_time_seconds())
        mSstHoldTime.RecallValue(message.sst_hold_time_seconds());
    mServerName.SetValue(ParameterValue(message.server_name()), DIRECT);
    mAdhocSsid.SetValue(ParameterValue(message.adhoc_ssid()), DIRECT);
    mMasterTune.RecallValue(message.master_tune_cents());
    mGlobalChannel.RecallValue(message.global_midi_channel());
    if (message.has_local_control())
        mLocalControl.RecallValue(message.local_control());
    if (message.has_auto_power_off_minutes())
        mAutoPowerOff.SetValue(Int(message.auto_power_off_minutes().value() > 0 ? 1 : 0), DIRECT);
    if (message.has_last_selected_performance_uuid())
        mLastSelectedPerformance.RecallValue(message.last_selected_performance_uuid());
    mUseGlobalScale.RecallValue(message.use_scale_selector());
    {
        std::lock_guard<std::mutex> lock(mScaleMutex);
        mScaleEntries.assign(message.scale_and_key().begin(), message.scale_and_key().end());
    }
    mScale.RecallValue(message.scale_selection());
    mTranspose.RecallValue(message.transpose_semitones());
    mOctaveShift.RecallValue(message.octave_shift());
    mNetworkNode.RecallValue(message.network_node());
    mUsbGadgetMode.SetValue(Int(SystemUtil::GetUsbGadgetMode()), DIRECT);
    if (message.has_midi_convert_position())
        mConvertPosition.RecallValue(message.midi_convert_position());
    if (message.has_patch_prog_perf_scale_transpose())
        mPatchProgPerfTranspose.RecallValue(message.patch_prog_perf_scale_transpose());
    if (message.has_velocity_curve_index())
        mVelocityCurve.RecallValue(message.velocity_curve_index());
    if (mOptions.hasAftertouch && message.has_aftertouch_curve())
        mAftertouchCurve.RecallValue(message.aftertouch_curve());
    const bool useScale = mUseGlobalScale.IsOn();
    mScale.SetEnabled(useScale);
    mScaleList.SetEnabled(useScale);
    mReading = false;
}

bool SystemPreferences::ReadFromBuffer(const std::string& buffer)
{
    ZarnProtocolMessage::SystemPreferences message;
    if (!message.ParseFromString(buffer))
        return false;
    ReadFrom(message);
    return true;
}

bool SystemPreferences::WriteToBuffer(std::string& buffer)
{
    ZarnProtocolMessage::SystemPreferences message;
    WriteTo(message);
    return message.SerializeToString(&buffer);
}

std::string SystemPreferences::DebugString()
{
    ZarnProtocolMessage::SystemPreferences message;
    WriteTo(message);
    return message.DebugString();
}

bool SystemPreferences::LoadAtStart()
{
    ZarnProtocolMessage::SystemPreferences message;
    const PreferencesFile::ReadResult result = mFile.Read(message);
    if (result == PreferencesFile::ReadResult::kBackup)
        std::fprintf(stderr, "ERROR: SystemPreferences: %s did not read; using its backup\n", mFile.GetPath().c_str());
    if (result != PreferencesFile::ReadResult::kNone)
        ReadFrom(message);
    mReading = true;
    mDebugSettings.GetEnableProgressParameter().SetValue(Int(1), DIRECT);
    mReading = false;
    if (!mServerName.GetRawValue().empty())
        mAnnounceTimer->Start(1);
    return result != PreferencesFile::ReadResult::kNone;
}

bool SystemPreferences::WriteFileNow()
{
    // Not waiting: a callback blocked on the tree lock finds nothing pending.
    mWriteTimer->Stop(false);
    mWritePending.store(false);
    ZarnProtocolMessage::SystemPreferences message;
    WriteTo(message);
    bool ok;
    {
        std::lock_guard<std::mutex> lock(mWriteMutex);
        ok = mFile.Write(message);
        mWriteCount.fetch_add(1);
    }
    mWritten.notify_all();
    return ok;
}

void SystemPreferences::FlushPendingWrite()
{
    ObjectTreeLock::ReadGuard guard(GetContext().GetObjectTreeLock());
    if (mWritePending.load())
        WriteFileNow();
}

bool SystemPreferences::WaitForWriteCount(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mWriteMutex);
    return mWritten.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return mWriteCount.load() >= count; });
}

void SystemPreferences::SetServicePublisher(ServicePublisher* publisher)
{
    std::lock_guard<std::mutex> lock(mAnnounceMutex);
    mPublisher = publisher;
}

int SystemPreferences::GetSstHoldTimeBlocks() const
{
    const long long halfSeconds = mSstHoldTime.GetIntValue();
    return static_cast<int>((halfSeconds * 24000 + 127) / 128);
}

std::vector<ZarnProtocolMessage::ScaleAndKey> SystemPreferences::GetScaleList() const
{
    std::lock_guard<std::mutex> lock(mScaleMutex);
    return mScaleEntries;
}

void SystemPreferences::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    ServerObject::HandleChildValueChanged(child, changeType);
    if (mReading)
        return;
    if (child == &mTestSignalGenerator || child == &mVersion || child == &mVersionText)
        return;
    if (child == &mNetworkNode) {
        mServerName.SetValue(ParameterValue(kServerNamePrefix + std::to_string(mNetworkNode.GetIntValue())),
                             DIRECT);
    } else if (child == &mServerName) {
        mAnnounceTimer->Start(mOptions.announceDelayMs);
    } else if (child == &mUseGlobalScale) {
        mScale.SetEnabled(mUseGlobalScale.IsOn());
        mScaleList.SetEnabled(mUseGlobalScale.IsOn());
    }
    ScheduleWrite();
}

void SystemPreferences::ScheduleWrite()
{
    mWritePending.store(true);
    mWriteTimer->Start(mOptions.writeDelayMs);
}

void SystemPreferences::WriteFromTimer()
{
    mWriteTimer->Stop(false);
    ObjectTreeLock::ReadGuard guard(GetContext().GetObjectTreeLock());
    // Checked under the lock: a write made meanwhile has cleared it.
    if (mWritePending.load())
        WriteFileNow();
}

void SystemPreferences::AnnounceFromTimer()
{
    mAnnounceTimer->Stop(false);
    std::string name;
    {
        ObjectTreeLock::ReadGuard guard(GetContext().GetObjectTreeLock());
        name = mServerName.GetRawValue();
    }
    std::lock_guard<std::mutex> lock(mAnnounceMutex);
    if (name == mAnnouncedName)
        return;
    mAnnouncedName = name;
    if (mPublisher != nullptr)
        mPublisher->PublishService(name);
    const std::string hostName = MakeHostName(name);
    if (!hostName.empty() && !ApplyHostName(hostName))
        std::fprintf(stderr, "ERROR: SystemPreferences: cannot set the host name %s\n", hostName.c_str());
}

} // namespace Quorvane
