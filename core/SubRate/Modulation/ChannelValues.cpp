/*
 * Stores one channel's controllers and notes directly in the fields that the sources read, with no
 * smoothing, receive-flag check or gate change on the way. Out-of-range controller and note
 * numbers are ignored, while out-of-range values are clamped. The held notes stay packed at the
 * front of their array, oldest first.
 */
#include "SubRate/Modulation/ChannelValues.h"

#include <algorithm>

namespace Quorvane {

void ChannelValues::Clear()
{
    controllerValues.fill(0);
    controllerReceived.fill(0);
    highResolution.fill(0.0);
    pitchBend = 0.0f;
    aftertouch = 0.0f;
    for (SmoothedValue& lane : controllerLanes)
        lane = SmoothedValue{};
    pitchBendValue = SmoothedValue{};
    aftertouchValue = SmoothedValue{};
    heldFlagCountdown = gateRestartCountdown = 0;
    releaseBlock = 0;
    polyPressure.fill(0);
    // Unlike Reset, which sets both velocities to 100, this leaves them at 0.
    lastNote = 60;
    lastVelocity = 0;
    lastReleaseVelocity = 0;
    heldNotes.fill(0);
    heldNoteCount = 0;
    gate = gatePlusDamper = noteOnTrigger = noteOnTriggerPlusDamper = 0;
    channelVoiceCount = 0;
    patchVoiceCount = 0;
    perChannelFlag = false;
    previousBlock = false;
}

void ChannelValues::SetController(int controller, int value)
{
    if (controller < 0 || controller >= kControllerCount)
        return;
    const int clamped = std::clamp(value, 0, 127);
    controllerValues[controller] = static_cast<std::uint8_t>(clamped);
    controllerReceived[controller] = 1;
    if (const int index = GetHighResolutionIndex(controller); index >= 0)
        highResolution[index] = clamped;
}

void ChannelValues::SetHighResolutionController(int controller, double value)
{
    if (const int index = GetHighResolutionIndex(controller); index >= 0) {
        highResolution[index] = std::clamp(value, 0.0, 127.0);
        controllerReceived[controller] = 1;
    }
}

void ChannelValues::NoteOn(int note, int velocity)
{
    if (note < 0 || note > 127)
        return;
    const auto key = static_cast<std::uint8_t>(note);
    // The search stops at the count, so the zeros in unused slots are not taken for note 0.
    auto* end = heldNotes.data() + heldNoteCount;
    auto* found = std::find(heldNotes.data(), end, key);
    if (found != end) {
        // A repeated note moves to the end instead of being stored twice: 60, 64, 67 with 60 again
        // becomes 64, 67, 60.
        std::rotate(found, found + 1, end);
    } else if (heldNoteCount < kMaxHeldNotes) {
        heldNotes[heldNoteCount++] = key;
    }
    // Updated even when the list is full and the note was not added.
    lastNote = note;
    lastVelocity = std::clamp(velocity, 0, 127);
}

void ChannelValues::NoteOff(int note, int releaseVelocity)
{
    if (note < 0 || note > 127)
        return;
    const auto key = static_cast<std::uint8_t>(note);
    auto* end = heldNotes.data() + heldNoteCount;
    auto* found = std::find(heldNotes.data(), end, key);
    if (found != end) {
        // Removing 64 from 60, 64, 67 gives 60, 67 and a cleared slot.
        std::rotate(found, found + 1, end);
        --heldNoteCount;
        heldNotes[heldNoteCount] = 0;
    }
    lastReleaseVelocity = std::clamp(releaseVelocity, 0, 127);
}

} // namespace Quorvane
