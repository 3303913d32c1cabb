#pragma once

#include <cstdint>

namespace ZarnProtocolMessage {
class Scale;
} // namespace ZarnProtocolMessage

namespace Quorvane {

// The table of one kind of scale: pitch offsets in semitones, each held as a
// signed 16.16 fixed-point number.
//
// Threads: ReadFromMessage and WriteToMessage run on the control side;
// GetPitchOffset is a plain read that the voices call on the sub-rate pass.
class ScaleImplementationBase {
public:
    // What GetType answers.
    enum Type : int {
        TYPE_OCTAVE = 0,
        TYPE_OCTAVE_WITH_KEY_OFFSETS = 1,
        TYPE_ARBITRARY = 2,
    };

    virtual ~ScaleImplementationBase() = default;

    // The 16.16 offset in semitones for a MIDI key (0 to 127) laid on a
    // base key (0 = C to 11 = B); 0 for a key or base key outside those
    // ranges.
    virtual std::int32_t GetPitchOffset(int key, int baseKey) const = 0;
    virtual Type GetType() const = 0;
    // Sets the message's member of this kind (replacing what it held) to
    // every value of the table.
    virtual void WriteToMessage(ZarnProtocolMessage::Scale& message) const = 0;
    // Reads the table from the message's member of this kind: as many
    // leading values as the member holds, at most the table's size; the
    // entries it does not supply are 0.
    virtual void ReadFromMessage(const ZarnProtocolMessage::Scale& message) = 0;

    // A stored offset in semitones as 16.16, truncated toward zero; values
    // beyond the 32-bit range stop at its ends and NaN gives 0.
    static std::int32_t ToFixed(float semitones);
    // The 16.16 value back in semitones (value × 2^-16).
    static float ToSemitones(std::int32_t fixed);

protected:
    static bool IsKeyInRange(int key, int baseKey) { return key >= 0 && key <= 127 && baseKey >= 0 && baseKey <= 11; }
};

} // namespace Quorvane
