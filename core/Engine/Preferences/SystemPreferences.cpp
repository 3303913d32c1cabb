/*
 * Holds the global settings as a tree of parameters and connects them to a preferences file, the
 * network name and the engine. A change arrives in HandleChildValueChanged, which informs the
 * engine through the functions in mOptions and, for stored values, marks a write as pending and
 * starts a timer. The timer callback serialises the tree with WriteTo and hands it to
 * PreferencesFile. LoadAtStart goes the other way through ReadFrom, with mReading set so that
 * recalled parameters schedule no write and engine resets wait until the end. Timer callbacks take
 * the object-tree lock for reading before they touch parameters.
 */
#include "Engine/Preferences/SystemPreferences.h"

#include <chrono>
#include <cstdio>

#include "Database/DatabaseUuidSelectorParameterDescriptor.h"
#include "Engine/Context/Context.h"
#include "Engine/Preferences/HostName.h"
#include "Engine/Preferences/ServicePublisher.h"
#include "MIDI/MidiMessage.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/SystemPreferencesDescriptors.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/ParameterValue.pb.h"
#include "Storage/ArenaMessageReader.h"
#include "Storage/CodedStream.h"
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

// "Auto Power Off" is a switch here but a number of minutes in the message. On is written as 240,
// and reading takes anything above 0 as on, so a message holding 30 switches it on and the next
// write holds 240.
constexpr int kAutoPowerOffStoredMinutes = 240;
// Counted in half seconds, so 10 means five seconds.
constexpr int kSstHoldDefaultHalfSeconds = 10;
// The trailing space separates the prefix from the node number that is appended to it.
constexpr const char* kServerNamePrefix = "Zarn tessaloom ";

std::filesystem::path DefaultFile()
{
    return std::filesystem::path(FileSystem::GetInstance()->GetInternalPath()) / SystemPreferences::kFileName;
}

} // namespace

SystemPreferences::SystemPreferences() : SystemPreferences(Options{}) {}

// The file and the debug settings are built from mOptions, not from the moved-from argument, so
// mOptions has to be declared before both of them in the class.
SystemPreferences::SystemPreferences(Options options)
    : TypedStorableObjectBase("System Preferences"),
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
    // Without aftertouch the parameter never joins the tree. Storing, recalling and change
    // handling test the same flag, and new uses of the parameter must do so too.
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
    AddParameter(&mLastSelectedPerformance, "Last Selected Performance",
                 DatabaseUuidSelectorParameterDescriptor::GetForDataType(
                     ZarnProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE),
                 ParameterValue(Uuid()));
    AddParameter(&mUseGlobalScale, "Use Global Scale", toggle, Int(0));
    // Matches the initial 0 of "Use Global Scale". Later changes of that switch enable or disable
    // the scale selection and the list together.
    mScale.SetEnabled(false);
    AddChildObject(&mScale);
    mScaleList.SetEnabled(false);
    AddChildObject(&mScaleList);
    AddParameter(&mUpdateNetworkAddress, "Update Network IP Address", toggle, Int(0));
    AddParameter(&mNetworkAddress, "Network IP Address", Use(shared.nameString), ParameterValue(""));
    AddParameter(&mSoftwareUpdateSourcePath, "Software Update Source Path", Use(shared.nameString),
                 ParameterValue(""));
    AddParameter(&mTriggerSoftwareUpdate, "Trigger Software Update", toggle, Int(0));
    AddParameter(&mSoftwareUpdateResponse, "Software Update Response", Use(shared.nameString), ParameterValue(""));
    AddParameter(&mUsingExternalClock, "Using Ext Clock", toggle, Int(0));
    AddParameter(&mAutoLcdDarkState, "Auto LCD Dark State", toggle, Int(0));
    mVersion.AddParameter(&mVersionText, "Version", Use(shared.nameString), ParameterValue(mOptions.versionText));
    AddChildObject(&mVersion);
    AddChildObject(&mDebugSettings);
    AddChildObject(&mTestSignalGenerator);

    // These functions capture this object, so the destructor has to stop the timers and clear the
    // callbacks before the members go away.
    mDebugSettings.SetStoredChangeCallback([this] { ScheduleWrite(); });
    mDebugSettings.SetMidiInterpretationChangeCallback([this] { MidiInterpretationChanged(); });
    mScaleList.SetChangeFunction([this] { ScaleListChanged(); });
    mWriteTimer = SharedThreadTimer::CreateFunctionCallTimer([this] { WriteFromTimer(); });
    mAnnounceTimer = SharedThreadTimer::CreateFunctionCallTimer([this] { AnnounceFromTimer(); });
    // Adding the parameter gave it its value, so the receiver is told the starting clock source
    // explicitly.
    if (mOptions.midiClockSourceChanged)
        mOptions.midiClockSourceChanged(mMidiClockSource.GetIntValue());
}

SystemPreferences::~SystemPreferences()
{
    // Both timers are stopped with waiting, so that no callback is still using this object while
    // it is taken down.
    mAnnounceTimer->Stop(true);
    mWriteTimer->Stop(true);
    // The timer that would have written the last changes has just been stopped, so they are
    // written here.
    if (mWritePending.load())
        WriteFileNow();
    mDebugSettings.SetStoredChangeCallback({});
    mDebugSettings.SetMidiInterpretationChangeCallback({});
    mScaleList.SetChangeFunction({});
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
    // Uses the minutes form (240 or 0), where the neighbouring parameters store their own value.
    message.mutable_auto_power_off_minutes()->set_value(GetAutoPowerOffMinutes());
    mNetworkNode.StoreValue(*message.mutable_network_node());

    // The gadget mode lives in the system's gadget configuration, not in the
    // message. The script is rewritten only when it selects another mode.
    const int gadgetMode = mUsbGadgetMode.GetIntValue();
    if (SystemUtil::GetUsbGadgetMode() != gadgetMode && !SystemUtil::SetUsbGadgetMode(gadgetMode))
        std::fprintf(stderr, "ERROR: SystemPreferences: cannot set the USB gadget mode %s\n",
                     SystemUtil::GetUsbGadgetModeName(gadgetMode));

    // A null UUID is left out altogether. ReadFrom then finds the field absent and leaves the
    // parameter as it is.
    if (!mLastSelectedPerformance.GetRawValue().IsNull())
        mLastSelectedPerformance.StoreValue(*message.mutable_last_selected_performance_uuid());
    mUseGlobalScale.StoreValue(*message.mutable_use_scale_selector());
    mScale.StoreValue(*message.mutable_scale_selection());
    for (ZarnProtocolMessage::ScaleAndKey& entry : mScaleList.GetEntries())
        *message.add_scale_and_key() = std::move(entry);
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
    // While this is set, change handling stops before it schedules a write, starts an announcement
    // or switches the scale objects. MIDI-interpretation and scale changes only leave a pending
    // mark, and both marks are cleared first so that they reflect this read alone.
    mReading = true;
    mChannelResetPending = false;
    mScaleRefreshPending = false;
    mDebugSettings.ReadFrom(message.debug_settings());
    // Where presence is tested, an absent field leaves the parameter at its current value, which
    // during the first load is the constructor's default. Fields without the test are taken from
    // the message in any case; an absent server name, for example, reads as empty text.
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
    // Rebuilding reports several changes, one for the removal, one for the creation and more for
    // the values. They all collapse into mScaleRefreshPending.
    mScaleList.Rebuild(message.scale_and_key());
    mScale.RecallValue(message.scale_selection());
    mTranspose.RecallValue(message.transpose_semitones());
    mOctaveShift.RecallValue(message.octave_shift());
    mNetworkNode.RecallValue(message.network_node());
    // Taken from the system and not from the message, so the comparison in WriteTo finds no
    // difference until somebody selects another mode.
    mUsbGadgetMode.SetValue(Int(SystemUtil::GetUsbGadgetMode()), DIRECT);
    if (message.has_midi_convert_position())
        mConvertPosition.RecallValue(message.midi_convert_position());
    if (message.has_patch_prog_perf_scale_transpose())
        mPatchProgPerfTranspose.RecallValue(message.patch_prog_perf_scale_transpose());
    if (message.has_velocity_curve_index())
        mVelocityCurve.RecallValue(message.velocity_curve_index());
    if (mOptions.hasAftertouch && message.has_aftertouch_curve())
        mAftertouchCurve.RecallValue(message.aftertouch_curve());
    // Done here because change handling returns before its own enabling step while mReading is
    // set.
    const bool useScale = mUseGlobalScale.IsOn();
    mScale.SetEnabled(useScale);
    mScaleList.SetEnabled(useScale);
    // Lowered before the two functions run, so the engine is called when all values are in place,
    // and at most once for each kind however many parameters changed.
    mReading = false;
    if (mScaleRefreshPending && mOptions.refreshScaleSettings)
        mOptions.refreshScaleSettings();
    if (mChannelResetPending && mOptions.resetChannelValues)
        mOptions.resetChannelValues();
    mChannelResetPending = false;
    mScaleRefreshPending = false;
}

void SystemPreferences::Store(ZarnProtocolMessage::SystemPreferences& message) const
{
    // Storing reads the parameters only, but their store operations and the
    // gadget configuration update are not declared const.
    const_cast<SystemPreferences*>(this)->WriteTo(message);
}

void SystemPreferences::Recall(const ZarnProtocolMessage::SystemPreferences& message)
{
    ReadFrom(message);
}

bool SystemPreferences::ReadFromBuffer(const std::string& buffer)
{
    // ReadFrom runs from the callback on the parsed message, so the parameters are set from a
    // complete message and not field by field during parsing.
    return ArenaMessageReader::Read<ZarnProtocolMessage::SystemPreferences>(
        buffer, [this](const ZarnProtocolMessage::SystemPreferences& message) {
            ReadFrom(message);
            return true;
        });
}

bool SystemPreferences::ReadFromStream(CodedStreamInput& stream)
{
    std::string_view frame;
    // Without a complete frame the method ends before any parameter is touched.
    if (!stream.ReadFrame(frame))
        return false;
    return ArenaMessageReader::Read<ZarnProtocolMessage::SystemPreferences>(
        frame, [this](const ZarnProtocolMessage::SystemPreferences& message) {
            ReadFrom(message);
            return true;
        });
}

bool SystemPreferences::HandleSysEx(const MidiMessage& message)
{
    if (message.IsSystemExclusive() && !message.IsWellFormed()) {
        // Refused messages are counted as well as logged; the count does not affect the return
        // value.
        mRefusedSysEx.fetch_add(1);
        std::fprintf(stderr, "ERROR: SystemPreferences: refused a malformed system-exclusive message of %u bytes\n",
                     static_cast<unsigned>(message.GetSize()));
    }
    // No preferences request or dump is defined: every message stays for
    // the engine's next handler.
    return false;
}

void SystemPreferences::UpdateNetworkAddress()
{
    std::string address;
    // When the interface has no address the parameter becomes empty, so an outdated address does
    // not stay on display.
    if (!SystemUtil::GetInterfaceAddress(mOptions.networkInterface, address))
        address.clear();
    mNetworkAddress.SetValue(ParameterValue(address), DIRECT);
}

void SystemPreferences::SetUsingExternalClock(bool on)
{
    mUsingExternalClock.SetValue(Int(on ? 1 : 0), DIRECT);
}

void SystemPreferences::SetAutoLcdDarkState(bool on)
{
    mAutoLcdDarkState.SetValue(Int(on ? 1 : 0), DIRECT);
}

bool SystemPreferences::LoadAtStart()
{
    const PreferencesFile::ReadResult result =
        mFile.Read(ZarnProtocolMessage::SystemPreferences::default_instance(), [this](const google::protobuf::Message& parsed) {
            ReadFrom(static_cast<const ZarnProtocolMessage::SystemPreferences&>(parsed));
        });
    if (result == PreferencesFile::ReadResult::kBackup)
        std::fprintf(stderr, "ERROR: SystemPreferences: %s did not read; using its backup\n", mFile.GetPath().c_str());
    if (result == PreferencesFile::ReadResult::kNone) {
        // Nothing stored: the gadget mode still is the system's own, so the
        // first write does not switch it.
        mReading = true;
        mUsbGadgetMode.SetValue(Int(SystemUtil::GetUsbGadgetMode()), DIRECT);
        mReading = false;
    }
    mReading = true;
    // Progress display is switched on at every start, whatever value the file held.
    mDebugSettings.GetEnableProgressParameter().SetValue(Int(1), DIRECT);
    mReading = false;
    UpdateNetworkAddress();
    // The value read decides the MIDI sync state even when it equals the
    // default (no change was reported then).
    if (mOptions.midiClockSourceChanged)
        mOptions.midiClockSourceChanged(mMidiClockSource.GetIntValue());
    // The name was recalled with mReading set, which keeps change handling from starting the
    // announcement, so it is started here. The callback needs the tree lock for reading and
    // therefore waits until the load has released it.
    if (!mServerName.GetRawValue().empty())
        mAnnounceTimer->Start(1);
    // Ends the hold on writes. A timer callback that came too early returned without writing but
    // left the pending mark set, so the timer has to be started again for that change to reach the
    // file.
    if (mWritesHeldUntilLoaded.exchange(false) && mWritePending.load())
        mWriteTimer->Start(mOptions.writeDelayMs);
    return result != PreferencesFile::ReadResult::kNone;
}

bool SystemPreferences::WriteFileNow()
{
    // Not waiting: a callback blocked on the tree lock finds nothing pending.
    mWriteTimer->Stop(false);
    // Cleared before the values are collected, so a change that arrives afterwards sets the mark
    // again and gets its own write.
    mWritePending.store(false);
    ZarnProtocolMessage::SystemPreferences message;
    WriteTo(message);
    bool ok;
    {
        // Keeps file writes one at a time, which PreferencesFile requires for a path. Counting
        // under the same mutex means that a thread in WaitForWriteCount cannot miss the step
        // between its test and its sleep.
        std::lock_guard<std::mutex> lock(mWriteMutex);
        ok = mFile.Write(message);
        mWriteCount.fetch_add(1);
    }
    mWritten.notify_all();
    return ok;
}

// Writes a pending change at once without waiting for the delay. With nothing pending the file is
// left alone.
void SystemPreferences::FlushPendingWrite()
{
    ObjectTreeLock::ReadGuard guard(GetContext().GetObjectTreeLock());
    if (mWritePending.load())
        WriteFileNow();
}

// The count is compared with the running total of writes, not with the number made since the call,
// and a failed write counts as well. False means the time ran out first.
bool SystemPreferences::WaitForWriteCount(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mWriteMutex);
    return mWritten.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return mWriteCount.load() >= count; });
}

void SystemPreferences::SetServicePublisher(ServicePublisher* publisher)
{
    // AnnounceFromTimer holds this mutex while it calls the publisher. Once this method returns,
    // the previous publisher is no longer in use and may be destroyed by its owner.
    std::lock_guard<std::mutex> lock(mAnnounceMutex);
    mPublisher = publisher;
}

int SystemPreferences::GetAutoPowerOffMinutes() const
{
    return mAutoPowerOff.GetIntValue() > 0 ? kAutoPowerOffStoredMinutes : 0;
}

void SystemPreferences::SetMidiClockSourceFunction(std::function<void(int)> function)
{
    mOptions.midiClockSourceChanged = std::move(function);
    // The new function hears the current source at once, so it does not depend on a later change
    // to learn it.
    if (mOptions.midiClockSourceChanged)
        mOptions.midiClockSourceChanged(mMidiClockSource.GetIntValue());
}

int SystemPreferences::GetSstHoldTimeBlocks() const
{
    // The machines that hold are ticked once per 64-frame block, so the
    // count is in those blocks (a 128-frame unit would ring half the time).
    const long long halfSeconds = mSstHoldTime.GetIntValue();
    // Half a second is taken as 24000 frames, exactly 375 blocks of 64, so the default of 10 gives
    // 3750 blocks. The 63 would round a partial block up, and the wide type keeps the product from
    // overflowing.
    return static_cast<int>((halfSeconds * 24000 + 63) / 64);
}

std::vector<ZarnProtocolMessage::ScaleAndKey> SystemPreferences::GetScaleList() const
{
    return mScaleList.GetEntries();
}

// Compares addresses against the parameters that exist only at run time. A new parameter that
// WriteTo does not store belongs in this list; otherwise each change of it would rewrite the file.
bool SystemPreferences::IsUnstored(const Object* child) const
{
    const Object* const unstored[] = {
        &mTestSignalGenerator, &mVersion, &mVersionText, &mUpdateNetworkAddress, &mNetworkAddress,
        &mSoftwareUpdateSourcePath, &mTriggerSoftwareUpdate, &mSoftwareUpdateResponse, &mUsingExternalClock,
        &mAutoLcdDarkState,
    };
    for (const Object* object : unstored) {
        if (object == child)
            return true;
    }
    return false;
}

void SystemPreferences::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    TypedStorableObjectBase::HandleChildValueChanged(child, changeType);
    const bool interpretsMidi = child == &mGlobalChannel || child == &mLocalControl || child == &mConvertPosition ||
                                child == &mVelocityCurve || (mOptions.hasAftertouch && child == &mAftertouchCurve);
    // Stands before the mReading test on purpose: the called method notes the change during a read
    // and leaves the reset to the end of ReadFrom.
    if (interpretsMidi)
        MidiInterpretationChanged();
    // Not deferred during a read, so the receiver can be called while other parameters still hold
    // their earlier values.
    if (child == &mMidiClockSource && mOptions.midiClockSourceChanged)
        mOptions.midiClockSourceChanged(mMidiClockSource.GetIntValue());
    if (mReading)
        return;
    // Works as a push button: switching it on does the work, then it goes back to 0. The change to
    // 0 finds the switch off here and does nothing more.
    if (child == &mUpdateNetworkAddress) {
        if (mUpdateNetworkAddress.IsOn()) {
            UpdateNetworkAddress();
            mUpdateNetworkAddress.SetValue(Int(0), DIRECT);
        }
        return;
    }
    if (child == &mTriggerSoftwareUpdate) {
        if (mTriggerSoftwareUpdate.IsOn()) {
            TriggerSoftwareUpdate();
            mTriggerSoftwareUpdate.SetValue(Int(0), DIRECT);
        }
        return;
    }
    // Run-time values such as the clock state or the network address end here and do not cause a
    // write.
    if (IsUnstored(child))
        return;
    // With a device-number function the number is handed over and the server name is left to it.
    // Otherwise the name becomes the prefix followed by the number, and that change passes through
    // this method again, where it starts the announcement.
    if (child == &mNetworkNode) {
        if (mOptions.setDeviceNumber)
            mOptions.setDeviceNumber(mNetworkNode.GetIntValue());
        else
            mServerName.SetValue(ParameterValue(kServerNamePrefix + std::to_string(mNetworkNode.GetIntValue())),
                                 DIRECT);
    } else if (child == &mServerName) {
        // The delay lets a name that is still being edited settle before it goes out on the
        // network.
        mAnnounceTimer->Start(mOptions.announceDelayMs);
    } else if (child == &mUseGlobalScale) {
        mScale.SetEnabled(mUseGlobalScale.IsOn());
        mScaleList.SetEnabled(mUseGlobalScale.IsOn());
    }
    ScheduleWrite();
}

// Tells the engine to reset its channel values, because the meaning of incoming MIDI has changed.
// During a read it only leaves a mark, so several changed settings lead to one reset.
void SystemPreferences::MidiInterpretationChanged()
{
    if (mReading) {
        mChannelResetPending = true;
        return;
    }
    if (mOptions.resetChannelValues)
        mOptions.resetChannelValues();
}

void SystemPreferences::ScaleListChanged()
{
    // Returning here also skips ScheduleWrite, so a list that was just read from the file is not
    // written back because of it.
    if (mReading) {
        mScaleRefreshPending = true;
        return;
    }
    if (mOptions.refreshScaleSettings)
        mOptions.refreshScaleSettings();
    ScheduleWrite();
}

void SystemPreferences::TriggerSoftwareUpdate()
{
    const std::string path = mSoftwareUpdateSourcePath.GetRawValue();
    std::string response;
    bool ok = false;
    // A source path is required before either way of starting the update is tried. Without one
    // only the response text and the log report the failure.
    if (path.empty()) {
        response = "No software update source path";
    } else if (mOptions.triggerSoftwareUpdate) {
        ok = mOptions.triggerSoftwareUpdate(path, response);
    } else {
        // Resolved as the file-system service resolves its clients' paths.
        ok = FileSystem::GetInstance()->StartSystemUpdate(path, response);
    }
    if (!ok)
        std::fprintf(stderr, "ERROR: SystemPreferences: software update from %s not started: %s\n", path.c_str(),
                     response.c_str());
    // Set after success as well as failure, so the text of an earlier attempt does not remain.
    mSoftwareUpdateResponse.SetValue(ParameterValue(response), DIRECT);
}

void SystemPreferences::ScheduleWrite()
{
    // The mark is set before the timer starts, because a callback that finds no mark writes
    // nothing. Changes made before the callback runs share one write.
    mWritePending.store(true);
    mWriteTimer->Start(mOptions.writeDelayMs);
}

void SystemPreferences::WriteFromTimer()
{
    // Stopped before waiting for the lock, so a timer start caused by a later change is not
    // cancelled here. It must not wait, since this code itself runs as the timer's callback.
    mWriteTimer->Stop(false);
    ObjectTreeLock::ReadGuard guard(GetContext().GetObjectTreeLock());
    // Left pending for LoadAtStart (checked under the lock, which the load
    // holds for writing).
    if (mWritesHeldUntilLoaded.load())
        return;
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
        // The name is copied and the tree lock released before publishing and writing the host
        // name, so those slower steps do not hold up changes to the tree.
        name = mServerName.GetRawValue();
    }
    std::lock_guard<std::mutex> lock(mAnnounceMutex);
    // Changing a name and changing it back within the delay ends here, without a new announcement.
    if (name == mAnnouncedName)
        return;
    mAnnouncedName = name;
    if (mPublisher != nullptr)
        mPublisher->PublishService(name);
    // The publisher gets the full name, the machine only the reduced one: "Studio Keys 2" gives
    // the host name "StudioKeys2". A name without a single permitted character leaves the host
    // name as it is.
    const std::string hostName = MakeHostName(name);
    if (!hostName.empty() && !ApplyHostName(hostName))
        std::fprintf(stderr, "ERROR: SystemPreferences: cannot set the host name %s\n", hostName.c_str());
}

} // namespace Quorvane
