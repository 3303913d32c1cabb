#pragma once

#include <atomic>
#include <cstdint>

#include "Engine/Context/Float4.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "SubRate/Modulation/ModulationSourceSelector.h"

namespace ZarnProtocolMessage {
class Trigger;
}

namespace Quorvane {

class ModulationContext;

// A trigger's per-lane state, kept inside a model's params block: the fired
// words (all ones in a lane that fired; the model clears them), the source
// value at the previous check and the note-on trigger flag at the previous
// check (all ones when set).
struct alignas(16) ModulatorTriggerState {
    alignas(16) std::uint32_t fired[4] = {0, 0, 0, 0};
    alignas(16) float previousValue[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    alignas(16) std::uint32_t previousGate[4] = {0, 0, 0, 0};

    // Copies one lane from another state.
    void CopyLane(int lane, const ModulatorTriggerState& source, int sourceLane);
};

// When a triggered model starts (and, for envelopes, releases): a source, a
// threshold and, for models that ask for it, an at-note-on switch.
//
// Children: "Trigger Source" (a source selector, unfiltered, Off), "Trigger
// Threshold" ("Percent Signed", -100 .. 100, not modulatable, default 50)
// and, only with the at-note-on option, "Trigger At Note-On" ("Bool
// Non-Modulatable", default on). Without the option that switch still
// exists, named "Trigger at Note-On (unused)" with value 0, but is not a
// child. The source is compared with threshold / 100, kept as a cached
// float.
//
// Threads: the parameters are edited on the control side; the edge
// detectors run on the audio side on the lane state of the model's params
// (no lock, no allocation). The cached threshold is an atomic, written by
// the change handler.
class ModulatorTrigger : public ServerObject {
public:
    ModulatorTrigger(ModulationContext* context, const char* name, bool atNoteOnOption);

    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    // Stored form: `source`, `threshold_signed_percent`, and
    // `trigger_at_note_on` only with the option. Absent fields read as their
    // type's default (threshold 0).
    void WriteToMessage(ZarnProtocolMessage::Trigger& message);
    void ReadFromMessage(const ZarnProtocolMessage::Trigger& message);

    // ----- Audio side. -----
    // The lane's fired, previous value and previous gate := 0, then previous
    // value := the source's current value in the lane.
    void InitializeVoice(const ModulationSourceData& data, ModulatorTriggerState& state, int lane);
    // Whether the model starts at note-on: always without the option or
    // with at-note-on on; else false for source Off; else the lane's value
    // against the threshold (>= for a threshold >= 0, <= below 0).
    bool IsTriggerHeld(const ModulationSourceData& data, ModulatorTriggerState& state, int lane);
    // One lane. Note Number, Velocity, Exp.Velocity and Release Velocity on
    // channel data follow the channel's note-on trigger flag (fires when it
    // changed and the value meets the threshold); otherwise fires on a
    // crossing: previous < t and value >= t (t >= 0), previous > t and
    // value <= t (t < 0). Sets the lane's fired word when it fires.
    bool CheckTrigger(const ModulationSourceData& data, ModulatorTriggerState& state, int lane);
    // CheckTrigger for a source the caller found Off, inline: the source
    // reads zeros and never takes the gate path, so the lane fires on 0
    // crossing the threshold from its previous value (a run of many states
    // checks an Off trigger once a state and block).
    bool CheckOffSourceTrigger(ModulatorTriggerState& state, int lane)
    {
        return StepTriggerLane(state, lane & 3, 0.0f, GetCachedThreshold(), false, false);
    }
    // CheckTrigger for every lane of `lanes` (bit n: lane n) in lane order,
    // the source read once for all of them; the bits of the lanes that fire.
    std::uint32_t CheckTriggerEachLane(const ModulationSourceData& data, ModulatorTriggerState& state,
                                       std::uint32_t lanes);
    // Four lanes; zeros for source Off. The crossing is stricter on the new
    // value: previous <= t and value > t (t >= 0), previous >= t and value
    // < t (t < 0). Masked by `laneMask`.
    Float4 CheckTriggerLanes(const ModulationSourceData& data, ModulatorTriggerState& state, Float4 laneMask);
    // Envelopes: starts on the crossing in the threshold's direction and
    // releases on the crossing back (rise: previous <= t and value > t;
    // fall: previous >= t and value < t), both masked; returns the source's
    // four lanes. For source Off both masks are zero and nothing changes.
    Float4 CheckTriggerWithRelease(const ModulationSourceData& data, ModulatorTriggerState& state, Float4 laneMask,
                                   Float4& startMask, Float4& releaseMask);
    static void SetLaneFlag(std::uint32_t* words, int lane, bool flag) { words[lane & 3] = flag ? 0xFFFFFFFFu : 0u; }

    float GetCachedThreshold() const { return mThreshold.load(std::memory_order_relaxed); }
    bool HasAtNoteOnOption() const { return mAtNoteOnOption; }

    ModulationSourceSelector& GetSource() { return mSource; }
    IntParameter& GetThresholdParameter() { return mThresholdParameter; }
    BoolParameter& GetAtNoteOn() { return mAtNoteOn; }

private:
    // One lane's test of a trigger source's value `v` against the threshold
    // `t` (on the gate path, the level together with a change of the note-on
    // gate `gate`), the lane's memory moved on; a firing lane is marked.
    static bool StepTriggerLane(ModulatorTriggerState& state, int l, float v, float t, bool gatePath, bool gate)
    {
        constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;
        bool fires;
        if (gatePath) {
            const bool level = t >= 0.0f ? v >= t : v <= t;
            const bool changed = (state.previousGate[l] != 0) != gate;
            state.previousGate[l] = gate ? kAllOnes : 0u;
            state.previousValue[l] = v;
            fires = level && changed;
        } else {
            const float p = state.previousValue[l];
            state.previousValue[l] = v;
            fires = t >= 0.0f ? (p < t && v >= t) : (p > t && v <= t);
        }
        if (fires)
            state.fired[l] = kAllOnes;
        return fires;
    }
    // The note-on trigger flag of the data's channel.
    static bool ReadNoteOnTriggerFlag(const ModulationSourceData& data);
    bool UsesGatePath(const ModulationSourceData& data, int id) const;

    ModulationSourceSelector mSource;
    IntParameter mThresholdParameter;
    BoolParameter mAtNoteOn;
    const bool mAtNoteOnOption;
    std::atomic<float> mThreshold{0.5f};
};

} // namespace Quorvane
