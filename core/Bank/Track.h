#pragma once

#include <atomic>
#include <cstdint>

#include "Bank/MixerParameterChannelValues.h"
#include "Bank/TrackChannelValues.h"
#include "Bank/TrackCommon.pb.h"
#include "Bank/TrackDataList.h"
#include "MIDI/MidiMessageContext.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Parameter/SlopedDiscreteRange.h"
#include "Storage/DynamicSizeObjectGroup.h"
#include "Storage/ServerObject.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Mixer/OutputBusSelector.h"

namespace Quorvane {

class DynamicTrack;
class MidiMessage;
class TrackPerformance;
class MixerPerformance;
class ModulationSourceData;
class SoundingTrackData;

// The part of a performance that one sound source occupies: the MIDI channel
// it listens to, the keys and velocities it takes, where its audio goes (one
// output path and up to four sends) and whether it is muted or soloed.
// Abstract; the kinds are OffTrack, InstrumentTrack and AuxTrack. A
// performance holds each track through a DynamicTrack, which creates and
// replaces the concrete track when its "Type" changes.
//
// Children, as InitializeCommonParameters adds them after the kind's own:
// "Output", "Sends", "Enable" (On), "Mute" (Off), "Solo" (Off; only for
// tracks built with solo), "Enable Damper" (On), "Enable Other Controllers"
// (On), "Key Zone", "Velocity Zone", "Use Global MIDI Channel" (On) and
// "MIDI Input Channel" (-1, "None"; enabled exactly while "Use Global MIDI
// Channel" is Off).
//
// The shared part is stored as TrackCommon inside the kind's own message
// (StoreCommon / RecallCommon).
//
// Sounding. While its dynamic track is active the track owns a current
// sounding data and the older data that still ring out (oldest first). The
// performance's MIDI routing hands it messages (HandleMidiMessage), which it
// passes on to its data; each block it steps them, and on the mixer side it
// fills their mixer strips (UpdateMixerStrips). The current data and the
// older list change only inside the sub-rate pass or a sub-rate
// transaction; data are built and deleted on the control side.
//
// Threads: storage and parameters on the control side, under the
// object-tree lock; the sounding operations as each one says (the per-block
// and MIDI ones allocate nothing, take no lock and make no system call).
class Track : public ServerObject {
public:
    // One audio destination of a track with level and pan: its "Output" or
    // one of its sends. Children: "Bus" (where the signal goes), "Volume"
    // (tenths of a dB, -850 = silent, to 60) and "Pan" (-100 to 100).
    // Stored as TrackCommon.OutputPath, type name "OutputPath".
    class OutputPath : public TypedStorableObjectBase<ZarnProtocolMessage::TrackCommon_OutputPath, ServerObject> {
    public:
        // `name` must outlive the path; `track` (may be null) owns its bus
        // selector. A fresh path starts silent.
        OutputPath(const char* name, Track* track);

        const char* GetStorageTypeName() override { return "OutputPath"; }
        void Store(Message& message) const override;
        // "Bus" selects `target_signal` when present, else goes back to its
        // default (`absentBusIsOff`: the off entry, as for a send).
        void RecallPath(const Message& message, bool absentBusIsOff);
        void Recall(const Message& message) override { RecallPath(message, false); }

        // Silent (or 0.0 dB), the volume's modulations deleted, the bus at
        // its default; not recorded.
        void ResetPath(int volume);
        // Moves the bus selector to `performance` (null: none).
        void SetContext(MixerPerformance* performance);

        OutputBusSelector& GetBus() { return mBus; }
        IntParameter& GetVolume() { return mVolume; }
        IntParameter& GetPan() { return mPan; }
        Track* GetTrack() const { return mTrack; }
        // The output gain the last mixer strip computation reached
        // ("Mixer" thread; any thread reads it).
        float GetLastGain() const { return mLastGain.load(std::memory_order_relaxed); }
        void SetLastGain(float gain) { mLastGain.store(gain, std::memory_order_relaxed); }

    private:
        Track* const mTrack;
        std::atomic<float> mLastGain{0.0f};
        OutputBusSelector mBus;
        IntParameter mVolume;
        IntParameter mPan;
    };

    // "Sends": at most four output paths named by position. A new send is
    // silent (its volume modulations deleted) and its bus selector follows
    // the track's performance.
    class SendList : public DynamicSizeObjectGroupBase {
    public:
        static constexpr int kMaxSends = 4;

        explicit SendList(Track* track) : DynamicSizeObjectGroupBase("Sends"), mTrack(track) {}

        int GetMaximumChildCount() override { return kMaxSends; }
        Object* CreateChild(int index) override;
        const char* GetChildStorageTypeName() override { return "OutputPath"; }
        OutputPath* GetSend(int index) const;

    private:
        Track* const mTrack;
    };

    // `owner` is the dynamic track that holds the track (may be null in
    // tests of a track by itself).
    explicit Track(DynamicTrack* owner, const char* name = "Object");
    ~Track() override;

    // ----- What the kinds answer -----
    // Semitones the performance adds to the track's notes.
    virtual int GetTransposeSemitones() { return 0; }
    // Fine tuning in semitones, 16.16 fixed point.
    virtual int GetTuneOffset() { return 0; }
    // Whether the track can be activated and receives MIDI.
    virtual bool IsSoundingTrack() { return true; }
    virtual int GetNumInsertEffects() { return 0; }
    virtual int GetNumPatches() { return 0; }

    // ----- What the kinds do while they sound (nothing here) -----
    // Once per block while the track is active (sub-rate pass).
    virtual void ProcessArpeggiator() {}
    // New sounding data for the track, SST-active or not (control side);
    // null for a kind that does not sound.
    virtual SoundingTrackData* CreateSoundingTrackData(bool initialState) { return nullptr; }
    // Once per block after the sounding data (sub-rate pass).
    virtual void UpdateChannelValues() {}
    // Once per block on the mixer side ("Mixer" thread).
    virtual void UpdateMixer() {}
    // Lets the track's own mixer channel values see a message.
    virtual void HandleMixerMidiMessage(const MidiMessage& message) {}
    // A new current sounding data has been installed (sub-rate side).
    virtual void Activate() {}
    // The track's sounding data are about to be taken away (sub-rate side).
    virtual void Deactivate() {}
    // Copies what MIDI changed into the set the block reads.
    virtual void LatchChannelValues() {}
    // Once per block in the sub-rate pass, before the sounding data.
    virtual void ProcessSubRate() {}
    // Once per block on the mixer side, before the sounding data.
    virtual void ProcessTrackEffects() {}
    // Passes a message to the sounding data; the default dispatch here.
    virtual void DispatchMidiMessage(const MidiMessageContext& context, const MidiMessage& message);
    // The track's mixer channel values back to their defaults.
    virtual void ResetChannelValues() {}
    // No held keys, no held pedals, nothing latched.
    virtual bool IsIdle() { return true; }
    // "Enable Damper" or "Enable Other Controllers" changed.
    virtual void UpdateControllerFilters() {}

    // The channel the track listens to: -1 for a track that does not sound;
    // "MIDI Input Channel" while "Use Global MIDI Channel" is Off; else the
    // instrument's global MIDI channel.
    int GetMidiChannel();
    bool ListensToGlobalChannel();
    // With "Solo" and the performance's solo active: not "Solo"; else
    // "Mute" evaluated against `modulationData` (first lane; null: the plain
    // value), modulation included.
    bool IsMuted(const ModulationSourceData* modulationData = nullptr);

    // ----- Sounding (sub-rate pass or a sub-rate transaction unless noted) -----

    // The track's MIDI entry: all sound off, the reset-all-controllers
    // expansion, all notes off and the mode messages; every message then
    // updates the track's channel values and, while the dynamic track is
    // active, goes to DispatchMidiMessage.
    void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message);
    // The default dispatch: the mixer channel values, the current data and,
    // for the release messages only (note-offs, pitch bend, controllers 64,
    // 66, 120 and 123), every older data.
    void DefaultDispatchMidiMessage(const MidiMessageContext& context, const MidiMessage& message);

    // A track that does not sound takes nothing (the data comes back).
    // Otherwise `data` becomes the current data and the previous current
    // data comes back to the caller (who deletes it on the control side);
    // then Activate and the data's Activate(argument).
    SoundingTrackData* InstallSoundingTrackData(SoundingTrackData* data, int argument);
    // Deactivate, then every data's Deactivate; the current and the older
    // data move to `removed` (deleted there on the control side).
    void RemoveSoundingTrackData(TrackDataList& removed);
    void LatchAllChannelValues();
    // ProcessSubRate; every older data's step, then the current data's; then
    // UpdateChannelValues.
    void ProcessSoundingDataSubRate();
    // "Mixer" thread: ProcessTrackEffects; the current data's late step, then
    // every older data's; then UpdateMixer.
    void ProcessSoundingDataMixer();
    // Every data into the 18-block forced-release fade.
    void ForceReleaseAll();
    // The track's channel values to the prototype's defaults; while active
    // ResetChannelValues; then every data's ResetChannelValues.
    void ResetControllers();
    // The current data begins its release and joins the older data; at most
    // three older data ring out unhurried, the oldest of the rest are forced
    // into the 18-block fade. When the older list is full
    // (TrackDataList::kMaxOlderData) the data is killed instead and stays
    // current, to be replaced and deleted by the caller.
    void RetireCurrentSoundingData();
    // Every data reports IsReleased (true without data).
    bool AreAllSoundingDataIdle();
    // Control side (the sounding-track manager's timer): one sub-rate
    // transaction takes every older data that is Inactive or Finished out
    // (after its Deactivate); they are deleted on the calling thread.
    void PruneDeadTrackData();
    // "Mixer" thread: fills the mixer strip of every running data (current
    // first, then the older ones) from the output path, the sends, mute and
    // solo, the data's volume factor and mixer MIDI control, and its SST
    // level; `modulationData` is what the track-level parameters are
    // evaluated against.
    void UpdateMixerStrips(const ModulationSourceData* modulationData);

    // The shared failure path of objects that cannot be activated: the
    // track of `object` (the object itself or its nearest track ancestor)
    // switches "Enable" Off: directly (no undo entry) on a control thread or
    // while the audio threads do not run, else through SwitchOffAsEdit on
    // the "Edit Transaction" thread. `reason` is not shown. False when the
    // edit could not be queued (try again in a later block) or `object` has
    // no track.
    static bool ReportActivationFailure(Object* object, const char* reason);
    // "Enable" Off as one undoable edit transaction of its own (named
    // kEnableEditName), neither merged into the edit before it nor taking in
    // the edit after it; made directly where no undo manager takes it (no
    // performance active). Runs where edit transactions run.
    static void SwitchOffAsEdit(Track& track);
    static constexpr const char* kEnableEditName = "Value Change: Enable";

    SoundingTrackData* GetCurrentSoundingData() const { return mCurrentData; }
    const TrackDataList& GetOlderSoundingData() const { return mOlderData; }
    TrackChannelValues& GetTrackChannelValues() { return mChannelValues; }
    // The dynamic track's activation state is Running or RunningUntilBlock.
    bool IsTrackActive() const;

    // Adds the common children after the kind's own.
    void InitializeCommonParameters(bool withSolo);
    void StoreCommon(ZarnProtocolMessage::TrackCommon& message) const;
    void RecallCommon(const ZarnProtocolMessage::TrackCommon& message);

    // The output and every send follow `performance` (null: none); a kind
    // with an effect rack moves its insert effects there too. The dynamic
    // track calls it when the track joins or leaves a performance.
    virtual void SetContext(MixerPerformance* performance);

    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    DynamicTrack* GetOwner() const { return mOwner; }
    // The performance of the owning dynamic track, or null.
    MixerPerformance* GetTrackPerformance() const;
    bool HasSolo() const { return mWithSolo; }

    OutputPath& GetOutput() { return mOutput; }
    SendList& GetSends() { return mSends; }
    BoolParameter& GetEnable() { return mEnable; }
    BoolParameter& GetMute() { return mMute; }
    BoolParameter& GetSolo() { return mSolo; }
    BoolParameter& GetEnableDamper() { return mEnableDamper; }
    BoolParameter& GetEnableOtherControllers() { return mEnableOtherControllers; }
    SlopedDiscreteRange& GetKeyZone() { return mKeyZone; }
    SlopedDiscreteRange& GetVelocityZone() { return mVelocityZone; }
    BoolParameter& GetUseGlobalMidiChannel() { return mUseGlobalMidiChannel; }
    IntParameter& GetMidiInputChannel() { return mMidiInputChannel; }

    // The performance as the track asks it (null outside one).
    TrackPerformance* GetTrackPerformanceInterface() const;

protected:
    // Exchanges the current data for `data` without activating anything;
    // the previous current data comes back (sub-rate side).
    SoundingTrackData* ExchangeCurrentSoundingData(SoundingTrackData* data);
    // Deletes every sounding data the track still holds (control side; the
    // kinds call it first in their destructors, while the members the data
    // refer to still exist).
    void DestroySoundingData();

private:
    void RecallZones(const ZarnProtocolMessage::TrackCommon& message);
    void UpdateMidiChannelEnable();
    void ExpandResetAllControllers(const MidiMessageContext& context, int channel);
    void FillMixerStrip(SoundingTrackData& data, bool muted, const ModulationSourceData* modulationData);

    DynamicTrack* const mOwner;
    BoolParameter mMute;
    BoolParameter mSolo;
    BoolParameter mEnable;
    BoolParameter mEnableDamper;
    BoolParameter mEnableOtherControllers;
    SlopedDiscreteRange mKeyZone;
    SlopedDiscreteRange mVelocityZone;
    BoolParameter mUseGlobalMidiChannel;
    IntParameter mMidiInputChannel;
    OutputPath mOutput;
    SendList mSends;
    bool mWithSolo = false;
    // Owned; deleted on the control side.
    SoundingTrackData* mCurrentData = nullptr;
    TrackDataList mOlderData;
    // The older list's count as the control side reads it.
    std::atomic<int> mOlderCount{0};
    TrackChannelValues mChannelValues;
};

// The empty track: sounds nothing, listens to no MIDI channel. Its content
// is not stored (the dynamic track stores only its name).
class OffTrack : public Track {
public:
    explicit OffTrack(DynamicTrack* owner, const char* name = "Object");
    const char* GetStorageTypeName() override { return "Track"; }
    bool IsSoundingTrack() override { return false; }
};

// Tracks that play through one sounding data at a time (the aux track):
// the mixer strips are computed against the current data's previous values;
// the data keep their own channel values.
class SingleSoundingTrack : public Track {
public:
    using Track::Track;

    void UpdateMixer() override;
};

// Tracks that play through several sounding data (the instrument track),
// with their own pair of mixer channel-value sets: set 0 takes every message
// the track dispatches, set 1 is its copy of the block's start, which the
// mixer computations and the track-level parameters (volume, pan, mute)
// read.
class MultiSoundingTrack : public Track {
public:
    explicit MultiSoundingTrack(DynamicTrack* owner, const char* name = "Object");

    // Set 0's per-block step.
    void UpdateChannelValues() override;
    // The strips against set 1.
    void UpdateMixer() override;
    void HandleMixerMidiMessage(const MidiMessage& message) override;
    // Set 0 into set 1.
    void LatchChannelValues() override;
    // Both sets take the track's switches and refill from its channel values
    // (the prototype's defaults for what a switch excludes).
    void Activate() override;
    void Deactivate() override {}
    // Both sets back to the prototype's defaults.
    void ResetChannelValues() override;
    // Both sets apply the current switches.
    void UpdateControllerFilters() override;

    MixerParameterChannelValues& GetCurrentMixerValues() { return mCurrentMixerValues; }
    MixerParameterChannelValues& GetPreviousMixerValues() { return mPreviousMixerValues; }

private:
    MixerParameterChannelValues mCurrentMixerValues;
    MixerParameterChannelValues mPreviousMixerValues;
};

} // namespace Quorvane
