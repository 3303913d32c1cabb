/*
 * Decides, lane by lane, when a triggered model starts and, for envelopes, releases, by comparing
 * a modulation source with a threshold. Parameter edits reach the detectors through the threshold
 * cached by the change handler. The lanes' memory lives in the ModulatorTriggerState the caller
 * passes in, so one trigger can serve many states. InitializeVoice has to prepare a lane before
 * the checks run on it, since they compare the new reading with what the previous check left
 * there.
 */
#include "SubRate/Components/Modulator/ModulatorTrigger.h"

#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Engine/Context/LaneMask.h"
#include "SubRate/Components/Modulator/Trigger.pb.h"
#include "SubRate/Modulation/ChannelValues.h"
#include "SubRate/Modulation/ModulationSourceId.h"

namespace Quorvane {

namespace {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;

} // namespace

// Both indices wrap to 0 .. 3, so lane 5 means lane 1. All three words move together, so the next
// check of the target lane compares with the source lane's history.
void ModulatorTriggerState::CopyLane(int lane, const ModulatorTriggerState& source, int sourceLane)
{
    fired[lane & 3] = source.fired[sourceLane & 3];
    previousValue[lane & 3] = source.previousValue[sourceLane & 3];
    previousGate[lane & 3] = source.previousGate[sourceLane & 3];
}

ModulatorTrigger::ModulatorTrigger(ModulationContext* context, const char* name, bool atNoteOnOption)
    : ServerObject(name), mSource("Trigger Source", context, -1), mAtNoteOnOption(atNoteOnOption)
{
    auto& percent = const_cast<PercentDescriptors&>(GetPercentDescriptors());
    auto& shared = const_cast<SharedValueDescriptors&>(GetSharedValueDescriptors());
    AddChildObject(&mSource);
    AddParameter(&mThresholdParameter, "Trigger Threshold", &percent.percentSignedNonMod, Int(50));
    if (atNoteOnOption)
        AddParameter(&mAtNoteOn, "Trigger At Note-On", &shared.boolNonModulatable, Int(1));
    else
        mAtNoteOn.Initialize("Trigger at Note-On (unused)", &shared.boolNonModulatable, Int(0), 1);
    // The cast to float comes before the division: 50 becomes 0.5, where an integer division would
    // give 0.
    mThreshold.store(static_cast<float>(mThresholdParameter.GetIntValue()) / 100.0f, std::memory_order_relaxed);
}

void ModulatorTrigger::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    ServerObject::HandleChildValueChanged(child, changeType);
    if (child == &mThresholdParameter)
        mThreshold.store(static_cast<float>(mThresholdParameter.GetIntValue()) / 100.0f, std::memory_order_relaxed);
}

void ModulatorTrigger::WriteToMessage(ZarnProtocolMessage::Trigger& message)
{
    mSource.WriteToMessage(*message.mutable_source());
    mThresholdParameter.StoreValue(*message.mutable_threshold_signed_percent());
    if (mAtNoteOnOption)
        mAtNoteOn.StoreValue(*message.mutable_trigger_at_note_on());
}

// The switch is recalled only with the option; without it the value stays at the 0 set in the
// constructor, whatever the message holds.
void ModulatorTrigger::ReadFromMessage(const ZarnProtocolMessage::Trigger& message)
{
    mSource.ReadFromMessage(message.source(), 0);
    mThresholdParameter.RecallValue(message.threshold_signed_percent());
    if (mAtNoteOnOption)
        mAtNoteOn.RecallValue(message.trigger_at_note_on());
}

// Data without a channel counts as a cleared flag.
bool ModulatorTrigger::ReadNoteOnTriggerFlag(const ModulationSourceData& data)
{
    const ChannelValues* channel = data.GetChannelValues();
    return channel != nullptr && channel->noteOnTrigger != 0;
}

// The range test takes both ends and relies on the note ids being numbered in one unbroken run.
// Voice vectors are left out, so there these sources are tested by threshold crossing like the
// others.
bool ModulatorTrigger::UsesGatePath(const ModulationSourceData& data, int id) const
{
    return !data.IsVoiceVector() && id >= ModulationSourceId::kNoteNumber && id <= ModulationSourceId::kReleaseVelocity;
}

// Storing the present value as the previous one keeps a source already past the threshold from
// firing at once. With threshold 0.5 and a source at 0.8, the lane has to drop below 0.5 and come
// back before CheckTrigger fires. The gate word starts at 0, so a flag that is set at the first
// gate-path check counts as a change.
void ModulatorTrigger::InitializeVoice(const ModulationSourceData& data, ModulatorTriggerState& state, int lane)
{
    const int l = lane & 3;
    state.fired[l] = 0;
    state.previousValue[l] = 0.0f;
    state.previousGate[l] = 0;
    float values[4];
    mSource.GetValue(data).Store(values);
    state.previousValue[l] = values[l];
}

bool ModulatorTrigger::IsTriggerHeld(const ModulationSourceData& data, ModulatorTriggerState& state, int lane)
{
    // The option is tested first because the unused switch holds 0 and would otherwise read as
    // at-note-on off.
    if (!mAtNoteOnOption || mAtNoteOn.IsOn())
        return true;
    // Without this exit, the zeros of source Off would meet a threshold of 0 and start the model.
    if (mSource.GetSourceId() == ModulationSourceId::kOff)
        return false;
    float values[4];
    mSource.GetValue(data).Store(values);
    const float v = values[lane & 3];
    const float t = GetCachedThreshold();
    // A level test without history: at threshold 0.5 a value of exactly 0.5 holds, at -0.5 a value
    // of -0.7 holds and -0.2 does not.
    return t >= 0.0f ? v >= t : v <= t;
}

// Source Off still goes through the step, so the lane's previous value becomes 0. Such a lane can
// fire only at threshold 0, coming from a negative previous value.
bool ModulatorTrigger::CheckTrigger(const ModulationSourceData& data, ModulatorTriggerState& state, int lane)
{
    const int l = lane & 3;
    const int id = mSource.GetSourceId();
    // Source Off reads zeros: nothing to look up.
    float v = 0.0f;
    if (id != ModulationSourceId::kOff) {
        float values[4];
        mSource.GetValue(data).Store(values);
        v = values[l];
    }
    // The id's range first: most sources never take the gate path.
    const bool gatePath =
        id >= ModulationSourceId::kNoteNumber && id <= ModulationSourceId::kReleaseVelocity && UsesGatePath(data, id);
    return StepTriggerLane(state, l, v, GetCachedThreshold(), gatePath, gatePath && ReadNoteOnTriggerFlag(data));
}

std::uint32_t ModulatorTrigger::CheckTriggerEachLane(const ModulationSourceData& data, ModulatorTriggerState& state,
                                                    std::uint32_t lanes)
{
    const int id = mSource.GetSourceId();
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (id != ModulationSourceId::kOff)
        mSource.GetValue(data).Store(values);
    const float t = GetCachedThreshold();
    const bool gatePath =
        id >= ModulationSourceId::kNoteNumber && id <= ModulationSourceId::kReleaseVelocity && UsesGatePath(data, id);
    const bool gate = gatePath && ReadNoteOnTriggerFlag(data);
    std::uint32_t fired = 0;
    for (int l = 0; l < 4; ++l) {
        // The lane bit is tested first, so a lane outside `lanes` is not stepped and keeps its
        // previous value and gate for its own next check.
        if ((lanes & (1u << l)) != 0 && StepTriggerLane(state, l, values[l], t, gatePath, gate))
            fired |= 1u << l;
    }
    return fired;
}

// Unlike CheckTrigger, this leaves the fired words alone; marking the lanes is up to the caller.
// Source Off returns before the previous values are touched.
Float4 ModulatorTrigger::CheckTriggerLanes(const ModulationSourceData& data, ModulatorTriggerState& state,
                                           Float4 laneMask)
{
    const int id = mSource.GetSourceId();
    if (id == ModulationSourceId::kOff)
        return Float4();
    float values[4];
    mSource.GetValue(data).Store(values);
    const float t = GetCachedThreshold();
    std::uint32_t bits = 0;
    if (UsesGatePath(data, id)) {
        const bool gate = ReadNoteOnTriggerFlag(data);
        for (int l = 0; l < 4; ++l) {
            const float v = values[l];
            const bool level = t >= 0.0f ? v >= t : v <= t;
            // The flag is one for the whole channel but is compared with each lane's own memory,
            // so lanes initialized at different times can differ. Setting and clearing the flag
            // both count as a change, and the level test then decides whether the lane fires.
            const bool changed = (state.previousGate[l] != 0) != gate;
            state.previousGate[l] = gate ? kAllOnes : 0u;
            state.previousValue[l] = v;
            if (level && changed)
                bits |= 1u << l;
        }
    } else {
        for (int l = 0; l < 4; ++l) {
            const float p = state.previousValue[l];
            const float v = values[l];
            state.previousValue[l] = v;
            // Arriving exactly on the threshold does not fire here, leaving it does. With t = 0.5,
            // the readings 0.3, 0.5, 0.6 fire at 0.6, while CheckTrigger fires at 0.5.
            if (t >= 0.0f ? (p <= t && v > t) : (p >= t && v < t))
                bits |= 1u << l;
        }
    }
    // The mask filters only the result. The previous values and gates of masked-out lanes have
    // moved on too, so a crossing made while masked is not reported later.
    return And(LaneMaskFromBits(bits), laneMask);
}

// Note sources get no gate path here; each source is judged by its crossings alone. The value is
// read before the test for Off because the caller gets it back in either case.
Float4 ModulatorTrigger::CheckTriggerWithRelease(const ModulationSourceData& data, ModulatorTriggerState& state,
                                                 Float4 laneMask, Float4& startMask, Float4& releaseMask)
{
    const Float4 value = mSource.GetValue(data);
    if (mSource.GetSourceId() == ModulationSourceId::kOff) {
        startMask = Float4();
        releaseMask = Float4();
        return value;
    }
    float values[4];
    value.Store(values);
    const float t = GetCachedThreshold();
    std::uint32_t rise = 0;
    std::uint32_t fall = 0;
    for (int l = 0; l < 4; ++l) {
        const float p = state.previousValue[l];
        const float v = values[l];
        // Rise and fall exclude each other in one check, as v cannot be both above and below t. A
        // reading equal to t sets neither, and from there the next move in either direction counts
        // as a crossing.
        if (p <= t && v > t)
            rise |= 1u << l;
        if (p >= t && v < t)
            fall |= 1u << l;
        state.previousValue[l] = v;
    }
    // The sign of the threshold picks the direction. At 0.5, going from 0.3 to 0.7 starts and
    // going back to 0.4 releases; at -0.5, falling from -0.3 to -0.7 starts and rising back
    // releases.
    startMask = And(LaneMaskFromBits(t >= 0.0f ? rise : fall), laneMask);
    releaseMask = And(LaneMaskFromBits(t >= 0.0f ? fall : rise), laneMask);
    return value;
}

} // namespace Quorvane
