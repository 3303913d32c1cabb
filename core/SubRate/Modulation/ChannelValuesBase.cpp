/*
 * Turns one channel's MIDI messages into the values, gate flags and trigger flags that modulation
 * sources read. ProcessMidiMessage stores notes and controllers at once but gives pitch bend,
 * channel pressure and the high-resolution controllers only a new target. UpdateBlock then moves
 * these toward their targets, publishes them, and runs the countdowns that raise delayed flags.
 * The copy methods skip the smoothing and land on the source's targets. The receive flags decide
 * whether the damper and the other controllers come from live or fallback values.
 */
#include "SubRate/Modulation/ChannelValuesBase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Engine/Context/Context.h"
#include "MIDI/MidiMessage.h"
#include "SubRate/Modulation/ChannelValuesPrototype.h"

namespace Quorvane {

namespace {

// Gives 0 without a context, which equals the releaseBlock that Reset leaves, so a note-on then
// takes the delayed gate path.
std::uint32_t CurrentBlock()
{
    const Context* context = Context::sContext;
    return context != nullptr ? context->GetBlockCount() : 0;
}

// Coefficient for a jump of `jump`: at most `slow` moves slowly, at most
// `medium` at a medium rate, anything larger quickly.
float CoefficientFor(float jump, float slow, float medium)
{
    // Both limits are inclusive: with limits 2 and 3, a jump of 2 is slow, 3 is medium and 4 is
    // fast.
    if (jump <= slow)
        return ChannelValuesBase::kSlowCoefficient;
    if (jump <= medium)
        return ChannelValuesBase::kMediumCoefficient;
    return ChannelValuesBase::kFastCoefficient;
}

// Covers the fraction `coefficient` of the remaining distance, so steps shrink near the target:
// from 10 toward 20 with 0.25 gives 12.5, then 14.375.
void Smooth(ChannelValuesBase::SmoothedValue& value)
{
    value.current = std::fma(static_cast<double>(value.coefficient),
                             static_cast<double>(value.target) - value.current, value.current);
}

// Sets current and target alike, so the next Smooth has no distance left to cover.
void JumpTo(ChannelValuesBase::SmoothedValue& value, float target)
{
    value.target = target;
    value.coefficient = 1.0f;
    value.current = target;
}

} // namespace

// The result indexes both controllerLanes and highResolution, so the two arrays must keep the
// order of kHighResolutionControllers.
int ChannelValuesBase::GetHighResolutionIndex(int controller)
{
    for (int i = 0; i < 3; ++i)
        if (kHighResolutionControllers[i] == controller)
            return i;
    return -1;
}

// Sources read these plain fields, not the lanes, so a change to a lane's current value stays
// unseen until this runs.
void ChannelValuesBase::PublishSmoothedValues()
{
    for (int i = 0; i < 3; ++i)
        highResolution[static_cast<std::size_t>(i)] = controllerLanes[static_cast<std::size_t>(i)].current;
    pitchBend = static_cast<float>(pitchBendValue.current);
    aftertouch = static_cast<float>(aftertouchValue.current);
}

void ChannelValuesBase::CopyValuesFrom(const ChannelValuesBase& source)
{
    // Copying onto itself would make values that are still moving jump to their targets.
    if (&source == this)
        return;
    controllerValues = source.controllerValues;
    controllerReceived = source.controllerReceived;
    polyPressure = source.polyPressure;
    // Takes the target rather than the current value, so a source caught in mid-movement is copied
    // at its end point. Notes, gate flags and receive flags are not copied.
    for (std::size_t i = 0; i < controllerLanes.size(); ++i)
        JumpTo(controllerLanes[i], source.controllerLanes[i].target);
    JumpTo(pitchBendValue, source.pitchBendValue.target);
    JumpTo(aftertouchValue, source.aftertouchValue.target);
    PublishSmoothedValues();
}

void ChannelValuesBase::CopyFromPrototype(const ChannelValuesBase& source)
{
    CopyValuesFrom(source);
    // Must follow the copy, because Reset derives the damper flags from the controllers now in
    // place.
    Reset();
}

void ChannelValuesBase::Reset()
{
    // The receive flags stay: SetReceiveFlags stores them and then resets.
    heldNotes.fill(0);
    heldNoteCount = 0;
    lastNote = 60;
    lastVelocity = 100;
    lastReleaseVelocity = 100;
    // Controllers survive a reset, so a damper that is down keeps both plus-damper flags at 1 with
    // no note held.
    const std::uint8_t damper = IsDamperDown() ? 1 : 0;
    gate = 0;
    gatePlusDamper = damper;
    noteOnTrigger = 0;
    noteOnTriggerPlusDamper = damper;
    heldFlagCountdown = 0;
    gateRestartCountdown = 0;
    releaseBlock = 0;
}

void ChannelValuesBase::CopyControllersKeepingDamper(const ChannelValuesBase& source)
{
    // Saved first because CopyValuesFrom overwrites the whole controller table, damper included.
    const std::uint8_t damper = controllerValues[kDamperController];
    const std::uint8_t damperReceived = controllerReceived[kDamperController];
    CopyValuesFrom(source);
    controllerValues[kDamperController] = damper;
    controllerReceived[kDamperController] = damperReceived;
}

void ChannelValuesBase::CopyDamperFrom(const ChannelValuesBase& source)
{
    controllerValues[kDamperController] = source.controllerValues[kDamperController];
    controllerReceived[kDamperController] = source.controllerReceived[kDamperController];
}

void ChannelValuesBase::SetReceiveFlags(bool damper, bool otherControllers, const ChannelValuesBase& fallback,
                                        const ChannelValuesBase& live)
{
    receiveDamper = damper ? 1 : 0;
    receiveOtherControllers = otherControllers ? 1 : 0;
    // The order matters: this copy brings a damper value along, the next line replaces it with the
    // chosen one, and Reset then sets the flags from it. With only the damper received, everything
    // comes from `fallback` except the damper, which comes from `live`.
    CopyValuesFrom(otherControllers ? live : fallback);
    CopyDamperFrom(damper ? live : fallback);
    Reset();
}

void ChannelValuesBase::UpdateReceiveFlags(bool damper, bool otherControllers, const ChannelValuesBase& fallback,
                                           const ChannelValuesBase& live)
{
    // Compared before the new flags are stored. Unlike SetReceiveFlags, this keeps held notes and
    // copies only the group whose flag changed, so sounding notes go on.
    const bool damperChanged = damper != ReceivesDamper();
    const bool othersChanged = otherControllers != ReceivesOtherControllers();
    receiveDamper = damper ? 1 : 0;
    receiveOtherControllers = otherControllers ? 1 : 0;
    if (othersChanged)
        CopyControllersKeepingDamper(otherControllers ? live : fallback);
    if (damperChanged) {
        CopyDamperFrom(damper ? live : fallback);
        // The newly chosen damper may be up while the old one was holding the gate, so the release
        // has to be worked out here.
        if (!IsDamperDown())
            UpdateRelease();
    }
}

void ChannelValuesBase::AddHeldNote(std::uint8_t note)
{
    if (heldNoteCount == kMaxHeldNotes) {
        // Full only with notes pressed again and again without a release:
        // the oldest entry gives way, nothing grows.
        std::copy(heldNotes.begin() + 1, heldNotes.end(), heldNotes.begin());
        --heldNoteCount;
    }
    // Repeats are stored again, so a note pressed twice needs two releases before it leaves the
    // list.
    heldNotes[static_cast<std::size_t>(heldNoteCount++)] = note;
}

void ChannelValuesBase::RemoveHeldNote(std::uint8_t note)
{
    auto* end = heldNotes.data() + heldNoteCount;
    auto* found = std::find(heldNotes.data(), end, note);
    if (found == end)
        return;
    // Closes the gap over the oldest match only: removing 60 from 60, 64, 60 leaves 64, 60.
    std::copy(found + 1, end, found);
    --heldNoteCount;
    heldNotes[static_cast<std::size_t>(heldNoteCount)] = 0;
}

void ChannelValuesBase::UpdateRelease()
{
    // Any key still held keeps the flags as they are.
    if (heldNoteCount > 0)
        return;
    const bool damper = IsDamperDown();
    const std::uint8_t oldNewNote = gate;
    const std::uint8_t oldGate = gatePlusDamper;
    gate = 0;
    gatePlusDamper = damper ? 1 : 0;
    // Lifting the last key with the damper down drops only `gate`; lifting the damper later drops
    // gatePlusDamper. Each change stamps the block, which a note-on in the same block checks.
    if (gatePlusDamper != oldGate || oldNewNote != 0) {
        releaseBlock = CurrentBlock();
        gateRestartCountdown = 0;
    }
    // While a note-on's countdown runs, the trigger flags are left for UpdateBlock to settle when
    // it ends.
    if (heldFlagCountdown == 0) {
        noteOnTrigger = 0;
        noteOnTriggerPlusDamper = damper ? 1 : 0;
    }
}

void ChannelValuesBase::ProcessMidiMessage(const MidiMessage& message)
{
    const std::uint8_t status = message.GetStatus();
    // Masking to 7 bits keeps the data bytes within 0..127, as they index the controller and
    // pressure tables.
    const std::uint8_t d1 = message.GetData1() & 0x7F;
    const std::uint8_t d2 = message.GetData2() & 0x7F;
    const bool others = ReceivesOtherControllers();

    // The channel bits are dropped here, so the caller must pass only messages meant for this set.
    switch (status & 0xF0) {
    case MidiMessage::kNoteOn:
        if (d2 > 0) {
            AddHeldNote(d1);
            lastNote = d1;
            lastVelocity = d2;
            if (releaseBlock == CurrentBlock()) {
                // A key was released in this very block: the flags rise
                // again two blocks on, so that a gate sees the edge.
                gateRestartCountdown = kGateRestartBlocks;
            } else {
                gate = 1;
                gatePlusDamper = 1;
            }
            // The trigger falls now and rises when the countdown ends, giving each note-on an
            // edge. Another note-on before then starts the count afresh.
            noteOnTrigger = 0;
            heldFlagCountdown = kHeldFlagBlocks;
            return;
        }
        // A note-on with velocity 0 is a release in MIDI; it carries no release velocity, so the
        // middle value 64 is used.
        RemoveHeldNote(d1);
        lastReleaseVelocity = 64;
        UpdateRelease();
        return;
    case MidiMessage::kNoteOff:
        RemoveHeldNote(d1);
        lastReleaseVelocity = d2;
        UpdateRelease();
        return;
    case MidiMessage::kControlChange: {
        if (d1 == kDamperController ? !ReceivesDamper() : !others)
            return;
        controllerValues[d1] = d2;
        controllerReceived[d1] = 1;
        if (const int lane = GetHighResolutionIndex(d1); lane >= 0) {
            SmoothedValue& value = controllerLanes[static_cast<std::size_t>(lane)];
            // Measured from the previous target, not the current value, so it must come before the
            // target is replaced.
            const float jump = std::fabs(static_cast<float>(d2) - value.target);
            value.target = d2;
            value.coefficient = CoefficientFor(jump, 2.0f, 3.0f);
        }
        if (d1 == kResetAllControllers) {
            // Replaces the value just stored and the damper too, even if the damper is not
            // received, so the release is checked afterwards.
            CopyValuesFrom(ChannelValuesPrototype::GetDefault());
            UpdateRelease();
        } else if (d1 == kDamperController && d2 < kDamperDownValue) {
            UpdateRelease();
        }
        return;
    }
    case MidiMessage::kPolyPressure:
        if (others)
            polyPressure[d1] = d2;
        return;
    case MidiMessage::kChannelPressure:
        if (others) {
            const float jump = std::fabs(static_cast<float>(d1) - aftertouchValue.target);
            aftertouchValue.target = d1;
            aftertouchValue.coefficient = CoefficientFor(jump, 2.0f, 6.0f);
        }
        return;
    case MidiMessage::kPitchBend:
        if (others) {
            // Data byte 2 is the high part: 64 and 0 give 0, 0 and 0 give -8192, 127 and 127 give
            // 8191. The two halves differ in length, hence the two scales.
            const int v = d2 * 128 + d1 - 8192;
            // Both ends reach exactly -1.0 and +1.0.
            const float target = v <= 0 ? static_cast<float>(v) / 8192.0f : static_cast<float>(v) * 0.00012208521f;
            const float jump = std::fabs(target - pitchBendValue.target);
            pitchBendValue.target = target;
            pitchBendValue.coefficient = CoefficientFor(jump, 0.1f, 0.2f);
        }
        return;
    default:
        return;  // program change and system messages change nothing
    }
}

void ChannelValuesBase::UpdateBlock()
{
    // Smoothing comes before publishing, so sources see this block's step.
    for (SmoothedValue& lane : controllerLanes)
        Smooth(lane);
    Smooth(pitchBendValue);
    Smooth(aftertouchValue);
    PublishSmoothedValues();

    // The decrement runs only above 0, so this fires once, on the call that reaches 0. If all keys
    // were released meanwhile, noteOnTrigger stays 0 and only the damper can raise the other flag.
    if (heldFlagCountdown > 0 && --heldFlagCountdown == 0) {
        const bool held = heldNoteCount > 0;
        noteOnTrigger = held ? 1 : 0;
        noteOnTriggerPlusDamper = held || IsDamperDown() ? 1 : 0;
    }
    // Ends the low phase that a note-on began when it came in the same block as a release.
    if (gateRestartCountdown > 0 && --gateRestartCountdown == 0) {
        gate = 1;
        gatePlusDamper = 1;
    }
}

} // namespace Quorvane
