#pragma once

#include "Bank/TrackEffectRack.pb.h"
#include "Storage/ServerObject.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/EQ/EffectRackThreeBandEQ.h"
#include "SubRate/Mixer/FixedCostTriple.h"
#include "SubRate/Mixer/InsertEffectGroup.h"

namespace Quorvane {

class EffectRackTrack;
class SoundingVoiceVector;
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
// Threads: construction, SetTrack, edits and storage on the control side
// under the object-tree lock; Activate, Deactivate and ProcessBlock in the
// sub-rate pass (no lock, no allocation).
class TrackEffectRack : public TypedStorableObjectBase<ZarnProtocolMessage::TrackEffectRack, ServerObject> {
public:
    using Message = ZarnProtocolMessage::TrackEffectRack;
    static constexpr int kTrackRackKind = 1;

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
    // Sub-rate side: the track sounds in performance slot `performanceSlot`.
    void Activate(int performanceSlot);
    void Deactivate();
    // Sub-rate pass, once per block: the insert chain and then the EQ of the
    // track's mixer channel block, with the track's voice vector (may be
    // null) and the channel's four EQ meters of the audio side (may be
    // null).
    void ProcessBlock(SoundingVoiceVector* voices, MixerChannelBlock& channel, const EffectSlotMeter* meters);

    InsertEffectGroup& GetInsertEffects() { return mInsertEffects; }
    EffectRackThreeBandEQ& GetEQ() { return mEQ; }

    void WriteToMessage(Message& message);
    void ReadFromMessage(const Message& message);
    void Store(Message& message) const override;
    void Recall(const Message& message) override;

private:
    EffectRackThreeBandEQ mEQ;
    InsertEffectGroup mInsertEffects;
};

} // namespace Quorvane
