#pragma once

#include "Bank/TrackEffectRack.pb.h"
#include "Storage/ServerObject.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/EQ/EffectRackThreeBandEQ.h"
#include "SubRate/Mixer/FixedCostTriple.h"
#include "SubRate/Mixer/InsertEffectGroup.h"

namespace Quorvane {

class EffectRackTrack;
class Mixer;
class ModulationSourceData;
struct EffectSlotMeter;
struct MixerChannelBlock;

// The effect rack of an instrument program or aux track: up to three insert
// effects followed by a three-band EQ. Children: "Insert Effects" (bound to
// the track, reporting cost failures to it), then "EQ" (a track EQ of the
// rack's track). Its owner names it.
//
// Activation handles the insert effects first and the EQ second; in every
// block the insert effects run before the EQ (the channel block's EQ
// position says "after the chain").
//
// Stored as ZarnProtocolMessage::TrackEffectRack (version 0): `effect` one
// entry per insert effect, in order, then `eq`.
//
// While it sounds the rack belongs to one sounding track data (the program's
// or the audio track's): Activate remembers it, and every block ProcessBlock
// takes the data's voice vector (the track's channel values: its
// controllers, last note and velocities, which the effects' modulations and
// note-following settings read) and the mixer channel the data holds, runs
// the insert chain on that channel and then the EQ with the channel's block
// and EQ meters. A data that holds no channel (yet) leaves the block alone.
//
// Threads: construction, SetTrack, edits and storage on the control side
// under the object-tree lock; Activate, Deactivate and ProcessBlock in the
// sub-rate pass (no lock, no allocation).
class TrackEffectRack : public TypedStorableObjectBase<ZarnProtocolMessage::TrackEffectRack, ServerObject> {
public:
    using Message = ZarnProtocolMessage::TrackEffectRack;
    static constexpr int kTrackRackKind = 1;
    static constexpr int kNoChannel = -1;

    // What an active rack reads of its track's sounding data, on the
    // sub-rate pass (no lock, no allocation, no system call).
    class SoundingData {
    public:
        virtual ~SoundingData() = default;
        // The sounding-performance slot (0 or 1) of the track.
        virtual int GetSoundingSlot() = 0;
        // The mixer channel (0 .. 7) the data holds; kNoChannel for none.
        virtual int GetMixerChannel() { return kNoChannel; }
        // The voice vector the effects and the EQ take their modulated
        // values for (a track's data gives its current channel values);
        // null for none (unmodulated values).
        virtual const ModulationSourceData* GetRackVoiceVector() { return nullptr; }
    };

    // `name` must outlive the rack. `track` is the rack's track as the EQ
    // sees it and `owner` the object whose performance the insert group
    // follows (both may be null: a rack outside any track).
    TrackEffectRack(const char* name, EffectRackTrack* track, Object* owner);
    ~TrackEffectRack() override;

    // The rack's program moved to another track (or none).
    void SetTrack(EffectRackTrack* track, Object* owner);

    // The insert effects' mixer cost with the cost the EQ holds added.
    // Control side: takes FixedCostMutex.
    FixedCostTriple GetFixedCost() const;
    // Sub-rate side: remembers `data`, then activates the insert effects for
    // the data's sounding slot and the EQ, in this order.
    void Activate(SoundingData& data);
    // Sub-rate side, without a sounding data: the track sounds in
    // performance slot `performanceSlot` (ProcessBlock() then does nothing).
    void Activate(int performanceSlot);
    // Sub-rate side: the insert effects, then the EQ; the data is forgotten.
    void Deactivate();
    bool IsActive() const { return mActive; }
    SoundingData* GetSoundingData() const { return mSoundingData; }
    // Sub-rate pass, once per block while active with a sounding data: the
    // insert chain and the EQ of the data's mixer channel (nothing while it
    // holds none or the context has no mixer).
    void ProcessBlock();
    // Sub-rate pass, once per block: the insert chain and then the EQ of the
    // track's mixer channel block, with the track's voice vector (may be
    // null) and the channel's four EQ meters of the audio side (may be
    // null).
    void ProcessBlock(const ModulationSourceData* voices, MixerChannelBlock& channel, const EffectSlotMeter* meters);

    InsertEffectGroup& GetInsertEffects() { return mInsertEffects; }
    EffectRackThreeBandEQ& GetEQ() { return mEQ; }

    void WriteToMessage(Message& message);
    void ReadFromMessage(const Message& message);
    void Store(Message& message) const override;
    void Recall(const Message& message) override;

private:
    EffectRackThreeBandEQ mEQ;
    InsertEffectGroup mInsertEffects;
    // Sub-rate side.
    SoundingData* mSoundingData = nullptr;
    Mixer* mMixer = nullptr;
    bool mActive = false;
};

} // namespace Quorvane
