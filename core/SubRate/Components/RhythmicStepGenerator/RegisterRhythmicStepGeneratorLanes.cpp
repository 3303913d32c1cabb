/*
 * Fills the lane factory with one kind per lane type, so that lanes can be created, stored and
 * driven through their base class. The timing lane has its own kind of hooks, built by hand from
 * small lambdas; the other lanes get theirs from a template that ties a lane class to its message
 * field. Gate and sample lanes add one extra hook each before they are handed over. The
 * registration has to run before the factory is asked for any of these kinds.
 */
#include "SubRate/Components/RhythmicStepGenerator/RegisterRhythmicStepGeneratorLanes.h"

#include "SubRate/Components/RhythmicStepGenerator/FixedModPitchLane.h"
#include "SubRate/Components/RhythmicStepGenerator/FixedModStepSeqLane.h"
#include "SubRate/Components/RhythmicStepGenerator/PitchLane.h"
#include "SubRate/Components/RhythmicStepGenerator/PulseWidthLane.h"
#include "SubRate/Components/RhythmicStepGenerator/QX5Lane.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneFactory.h"
#include "SubRate/Components/RhythmicStepGenerator/ShapeLane.h"
#include "SubRate/Components/RhythmicStepGenerator/StepSeqLane.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Components/RhythmicStepGenerator/ValueLaneTypeParameterDescriptor.h"
#include "SubRate/Components/RhythmicStepGenerator/VectorEGLane.h"
#include "SubRate/Components/RhythmicStepGenerator/VolumeLane.h"

namespace Quorvane {

namespace {

using LaneMessage = ZarnProtocolMessage::RhythmicStepGeneratorLane;
using Params = RhythmicStepGeneratorSubRateParams;

// The cast is unchecked: the hooks below must only be given lanes that are TimingLane objects,
// such as those made by the create hook.
TimingLane& AsTiming(RhythmicStepGeneratorLaneBase& lane)
{
    return static_cast<TimingLane&>(lane);
}

// The lambdas capture nothing and receive the lane as an argument, so a single kind serves all
// timing lanes.
RhythmicStepGeneratorTimingLaneKind TimingLaneKind()
{
    RhythmicStepGeneratorTimingLaneKind kind;
    // Returns a plain owning pointer; the caller takes over the new lane.
    kind.create = [](bool loopOnly) -> RhythmicStepGeneratorLaneBase* {
        return new TimingLane("Timing Lane", loopOnly);
    };
    kind.write = [](RhythmicStepGeneratorLaneBase& lane, TimingLane::Message& message) {
        AsTiming(lane).Store(message);
    };
    kind.read = [](RhythmicStepGeneratorLaneBase& lane, const TimingLane::Message& message) {
        AsTiming(lane).Recall(message);
    };
    kind.setHost = [](RhythmicStepGeneratorLaneBase& lane, TimingLaneHost* host) { AsTiming(lane).SetHost(host); };
    kind.isTempoMode = [](const RhythmicStepGeneratorLaneBase& lane) {
        return static_cast<const TimingLane&>(lane).IsTempoMode();
    };
    // Translates the generic flag into the lane's own mode value: true selects kTempoMode, false
    // kTimeMode.
    kind.applyTimingMode = [](RhythmicStepGeneratorLaneBase& lane, bool tempoMode) {
        AsTiming(lane).SetMode(tempoMode ? TimingLane::kTempoMode : TimingLane::kTimeMode);
    };
    kind.setStepDurationDescriptor = [](RhythmicStepGeneratorLaneBase& lane,
                                        const RhythmicStepGeneratorDurationParameterDescriptor& descriptor) {
        AsTiming(lane).SetStepDurationDescriptor(descriptor);
    };
    // Leaves the decision to the lane's own rest test, unlike the next hook, which looks only at
    // the type of the step the state currently points to.
    kind.isRestStep = [](RhythmicStepGeneratorLaneBase& lane, const ModulationSourceData* voices, int voiceLane,
                         Params& state) { return AsTiming(lane).IsRestStep(voices, voiceLane, state); };
    kind.isRecordStepRest = [](RhythmicStepGeneratorLaneBase& lane, const ModulationSourceData* voices, int voiceLane,
                               Params& state) {
        TimingLane& timing = AsTiming(lane);
        // The step index comes from the sequence state of this voice lane. When the list has no
        // step there, for example because it is empty, the answer is false: a missing step does
        // not count as a rest.
        const TimingStep* step = timing.GetSteps().GetStepAt(timing.GetCurrentStep(voices, voiceLane, state));
        return step != nullptr && step->GetStepTypeValue() == TimingStep::kRest;
    };
    return kind;
}

} // namespace

// Each lane type gets its own SetKind call, so a new lane type needs an entry here as well as a
// field in the lane message.
void RegisterRhythmicStepGeneratorLanes()
{
    RhythmicStepGeneratorLaneFactory::SetTimingLaneKind(TimingLaneKind());

    // The template arguments belong together: lane class, its message type, the field's case in
    // the lane message, and the accessors for writing and reading that field. All must name the
    // same field, otherwise a lane would be stored under one field and looked for under another.
    RhythmicStepGeneratorLaneFactory::SetKind(
        kLaneTypeStepSequencer,
        MakeLaneKind<StepSeqLane, StepSeqLane::Message, LaneMessage::kStepSeq, &LaneMessage::mutable_step_seq,
                     &LaneMessage::step_seq>());
    RhythmicStepGeneratorLaneFactory::SetKind(
        kLaneTypeVolume, MakeLaneKind<VolumeLane, VolumeLane::Message, LaneMessage::kVolume,
                                      &LaneMessage::mutable_volume, &LaneMessage::volume>());

    // The gate type is served by PulseWidthLane and stored in the pulse_width field, so the type
    // name and the storage name differ here.
    RhythmicStepGeneratorLaneKind gate =
        MakeLaneKind<PulseWidthLane, PulseWidthLane::Message, LaneMessage::kPulseWidth,
                     &LaneMessage::mutable_pulse_width, &LaneMessage::pulse_width>();
    // Lets code that holds only the base class ask for the gate percentage. The cast relies on the
    // hook being called with lanes of this kind.
    gate.getGatePercent = [](RhythmicStepGeneratorLaneBase& lane, const ModulationSourceData* voices, int voiceLane,
                             Params& state) {
        return static_cast<PulseWidthLane&>(lane).GetGatePercent(voices, voiceLane, state);
    };
    // Handed over only now, with the extra hook in place.
    RhythmicStepGeneratorLaneFactory::SetKind(kLaneTypeGate, gate);

    RhythmicStepGeneratorLaneFactory::SetKind(
        kLaneTypeShape,
        MakeLaneKind<ShapeLane, ShapeLane::Message, LaneMessage::kShape, &LaneMessage::mutable_shape,
                     &LaneMessage::shape>());
    RhythmicStepGeneratorLaneFactory::SetKind(
        kLaneTypeFixedModStepSequencer,
        MakeLaneKind<FixedModStepSeqLane, FixedModStepSeqLane::Message, LaneMessage::kFixedModStepSeq,
                     &LaneMessage::mutable_fixed_mod_step_seq, &LaneMessage::fixed_mod_step_seq>());

    RhythmicStepGeneratorLaneFactory::SetKind(
        kLaneTypePitch, MakeLaneKind<PitchLane, PitchLane::Message, LaneMessage::kPitch, &LaneMessage::mutable_pitch,
                                     &LaneMessage::pitch>());
    RhythmicStepGeneratorLaneFactory::SetKind(
        kLaneTypeVectorEG, MakeLaneKind<VectorEGLane, VectorEGLane::Message, LaneMessage::kVectorEg,
                                        &LaneMessage::mutable_vector_eg, &LaneMessage::vector_eg>());
    RhythmicStepGeneratorLaneFactory::SetKind(
        kLaneTypeFixedModPitch,
        MakeLaneKind<FixedModPitchLane, FixedModPitchLane::Message, LaneMessage::kFixedModPitch,
                     &LaneMessage::mutable_fixed_mod_pitch, &LaneMessage::fixed_mod_pitch>());

    // The sample lane: while a note waits for its master's start, both of
    // its voices stay silent.
    RhythmicStepGeneratorLaneKind sample =
        MakeLaneKind<QX5Lane, QX5Lane::Message, LaneMessage::kQx5, &LaneMessage::mutable_qx5, &LaneMessage::qx5>();
    // Only the state is used; the voices, the voice lane and the delay are ignored, because the
    // levels to clear are kept in the note's state. The cast holds as long as the hook is called
    // with lanes this kind created.
    sample.onStartDelay = [](RhythmicStepGeneratorLaneBase& lane, const ModulationSourceData*, int, Params& state,
                             double) { static_cast<QX5Lane&>(lane).ClearCrossfadeLevels(state); };
    RhythmicStepGeneratorLaneFactory::SetKind(kLaneTypeSample, sample);
}

} // namespace Quorvane
