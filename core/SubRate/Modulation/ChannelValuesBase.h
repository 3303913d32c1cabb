#pragma once

#include <array>
#include <cstdint>

namespace Quorvane {

class MidiMessage;

// The running state of one MIDI channel as one consumer hears it: the held
// notes and the last note, the 128 controllers, polyphonic and channel
// aftertouch, pitch bend with their per-block smoothing, and the note-state
// flags that the modulation sources read. The modulation framework's
// ChannelValues and the process-wide ChannelValuesPrototype (the defaults
// every set starts from and returns to) are both made of one.
//
// A set is written and advanced by the sub-rate pass that owns it ("Main
// Audio"); the receive-flag operations run in the same pass or while the
// owner's sub-rate processing is paused. Everything is fixed size: no
// operation allocates, locks or makes a system call.
class ChannelValuesBase {
public:
    static constexpr int kControllerCount = 128;
    // Room for held notes: a note pressed again before its release (from
    // two sources) takes a second entry; past this the oldest entry goes.
    static constexpr int kMaxHeldNotes = 128;
    // The controllers with a smoothed value, in lane order; lane 3 carries
    // no controller.
    static constexpr int kHighResolutionControllers[3] = {1, 16, 17};
    static constexpr int kSmoothedLaneCount = 4;
    static constexpr int kDamperController = 64;
    static constexpr int kResetAllControllers = 121;
    // The damper counts as down from this value on.
    static constexpr int kDamperDownValue = 80;
    // Blocks after a note-on until the held flags are refreshed.
    static constexpr int kHeldFlagBlocks = 16;
    // Blocks after a note-on that follows a release in the same block until
    // the new-note and gate flags rise again.
    static constexpr int kGateRestartBlocks = 2;
    // Smoothing coefficients, chosen by how far a value jumps.
    static constexpr float kSlowCoefficient = 0.031744003f;
    static constexpr float kMediumCoefficient = 0.1719f;
    static constexpr float kFastCoefficient = 0.75f;

    // One smoothed value: every block current moves by coefficient of the
    // way to target (coefficient 1.0: it jumps).
    struct SmoothedValue {
        float target = 0.0f;
        float coefficient = 1.0f;
        double current = 0.0;
    };

    ChannelValuesBase() = default;
    virtual ~ChannelValuesBase() = default;
    ChannelValuesBase(const ChannelValuesBase&) = delete;
    ChannelValuesBase& operator=(const ChannelValuesBase&) = delete;

    // Index of a smoothed lane for a controller; -1 for the others.
    static int GetHighResolutionIndex(int controller);

    // Copies the source's controller table, polyphonic aftertouch and the
    // targets of the smoothed values; every coefficient becomes 1.0 and
    // every current value its target. Held notes and flags stay.
    void CopyValuesFrom(const ChannelValuesBase& source);
    // CopyValuesFrom, then Reset.
    void CopyFromPrototype(const ChannelValuesBase& source);
    // Empties the held notes and puts the note fields and flags back to
    // their start values (the controller table, aftertouch and smoothed
    // values stay).
    void Reset();

    // Receive flags: whether this set follows the live damper (controller
    // 64) and the live other controllers, aftertouch, pitch bend and the
    // reset-all-controllers message, or the fallback set's values.
    // SetReceiveFlags takes everything afresh and resets; UpdateReceiveFlags
    // takes only what a changed flag selects.
    void SetReceiveFlags(bool damper, bool otherControllers, const ChannelValuesBase& fallback,
                         const ChannelValuesBase& live);
    void UpdateReceiveFlags(bool damper, bool otherControllers, const ChannelValuesBase& fallback,
                            const ChannelValuesBase& live);
    bool ReceivesDamper() const { return receiveDamper != 0; }
    bool ReceivesOtherControllers() const { return receiveOtherControllers != 0; }

    // Takes one MIDI message; the channel is not looked at (the owner
    // routes by channel).
    void ProcessMidiMessage(const MidiMessage& message);
    // The per-block step: smoothing and the flag countdowns.
    void UpdateBlock();

    int GetController(int controller) const { return controllerValues[controller & 127]; }
    bool IsDamperDown() const { return controllerValues[kDamperController] >= kDamperDownValue; }
    bool AreKeysHeld() const { return heldNoteCount > 0; }

    // ----- The fields, in the order the sources and owners read them. -----

    std::uint8_t receiveDamper = 1;
    std::uint8_t receiveOtherControllers = 1;
    std::array<std::uint8_t, kMaxHeldNotes> heldNotes{};  // in the order pressed
    int heldNoteCount = 0;
    std::int32_t lastNote = 60;
    std::int32_t lastVelocity = 100;
    std::int32_t lastReleaseVelocity = 100;
    std::array<std::uint8_t, kControllerCount> controllerValues{};
    // 1 once a message set the controller, 0 for a default.
    std::array<std::uint8_t, kControllerCount> controllerReceived{};
    std::array<std::uint8_t, 128> polyPressure{};
    // Lanes 0 .. 2: controllers 1, 16 and 17, 0 .. 127.
    std::array<SmoothedValue, kSmoothedLaneCount> controllerLanes{};
    SmoothedValue pitchBendValue;   // -1 .. 1
    SmoothedValue aftertouchValue;  // 0 .. 127
    // The current smoothed values as the modulation sources read them.
    std::array<double, 3> highResolution{};  // lanes 0 .. 2
    float pitchBend = 0.0f;
    float aftertouch = 0.0f;
    // Set at a note-on, cleared when the last key is released ("Gate").
    std::uint8_t gate = 0;
    // Set at a note-on; at the release of the last key it follows the
    // damper ("Gate + Damper").
    std::uint8_t gatePlusDamper = 0;
    // Cleared at a note-on, keys held 16 blocks later, cleared at the
    // release of the last key ("Note-On Trigger").
    std::uint8_t noteOnTrigger = 0;
    // Keys held or damper down, refreshed with noteOnTrigger ("Note-On
    // Trigger + Damper").
    std::uint8_t noteOnTriggerPlusDamper = 0;
    std::uint8_t heldFlagCountdown = 0;
    std::uint8_t gateRestartCountdown = 0;
    // The engine's block count at the last change of the gate by a release.
    std::uint32_t releaseBlock = 0;

    // The release update, after note-offs, damper releases, the reset
    // message and receive-flag changes: once no key is held the gate
    // follows the damper and the release block is stamped.
    void UpdateRelease();

protected:
    // Copies the smoothed current values into the fields the sources read.
    void PublishSmoothedValues();

private:
    void CopyControllersKeepingDamper(const ChannelValuesBase& source);
    void CopyDamperFrom(const ChannelValuesBase& source);
    void AddHeldNote(std::uint8_t note);
    void RemoveHeldNote(std::uint8_t note);
};

} // namespace Quorvane
