#pragma once

#include <cstdint>

#include "Bank/TrackCommon.pb.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Parameter/SlopedDiscreteRange.h"
#include "Storage/DynamicSizeObjectGroup.h"
#include "Storage/ServerObject.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Mixer/OutputBusSelector.h"

namespace Quorvane {

class DynamicTrack;
class MixerPerformance;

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
// Threads: control side, under the object-tree lock.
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

    private:
        Track* const mTrack;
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

    // The channel the track listens to: -1 for a track that does not sound;
    // "MIDI Input Channel" while "Use Global MIDI Channel" is Off; else the
    // instrument's global MIDI channel.
    int GetMidiChannel();
    bool ListensToGlobalChannel();
    // With "Solo" and the performance's solo active: not "Solo"; else
    // "Mute".
    bool IsMuted();

    // Adds the common children after the kind's own.
    void InitializeCommonParameters(bool withSolo);
    void StoreCommon(ZarnProtocolMessage::TrackCommon& message) const;
    void RecallCommon(const ZarnProtocolMessage::TrackCommon& message);

    // The output and every send follow `performance` (null: none).
    void SetContext(MixerPerformance* performance);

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

private:
    void RecallZones(const ZarnProtocolMessage::TrackCommon& message);
    void UpdateMidiChannelEnable();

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
};

// The empty track: sounds nothing, listens to no MIDI channel. Its content
// is not stored (the dynamic track stores only its name).
class OffTrack : public Track {
public:
    explicit OffTrack(DynamicTrack* owner, const char* name = "Object");
    const char* GetStorageTypeName() override { return "Track"; }
    bool IsSoundingTrack() override { return false; }
};

// Tracks that play through one sounding data at a time (the aux track).
class SingleSoundingTrack : public Track {
public:
    using Track::Track;
};

// Tracks that play through several sounding data (the instrument track).
class MultiSoundingTrack : public Track {
public:
    using Track::Track;
};

} // namespace Quorvane
