#pragma once

#include <array>
#include <cstdint>

#include "Parameter/ModulationSourceData.h"
#include "SubRate/Modulation/ChannelValuesBase.h"

namespace Quorvane {

class ChannelOwnerData;
struct ProgramMacroModifiers;

// The values of one MIDI channel that the modulation sources read, as a
// track or performance keeps them: its controllers, pitch bend, pressure,
// notes, gate and trigger flags (ChannelValuesBase) and the owner's voice
// counts. Every lane of a source reads the same value (the last note's
// number and velocities). Each consumer (performance, track, audio bus
// channel, ...) derives its own set and names its owner.
//
// The owning track writes the fields on the sub-rate pass ("Main Audio");
// sources read them there and on the "Synthesis" threads, which run after
// the pass in each block. Plain fields: no lock guards them.
class ChannelValues : public ModulationSourceData, public ChannelValuesBase {
public:
    ChannelValues() : ModulationSourceData(Layout::kChannelValues)
    {
        // A bare set starts as a channel that has received nothing; the
        // consumers' sets start from the default prototype instead.
        lastVelocity = 0;
        lastReleaseVelocity = 0;
    }
    ChannelValues(const ChannelValues&) = delete;
    ChannelValues& operator=(const ChannelValues&) = delete;

    // Clears everything back to the state of a channel that has received
    // nothing (owner, macro modifiers and track channel stay), controllers
    // included; Reset keeps the controllers.
    void Clear();

    // Takes a controller change: the 7-bit value and the received mark; for
    // CC 1, 16 and 17 also the high-resolution value (the same number).
    void SetController(int controller, int value);
    // The high-resolution value of CC 1, 16 or 17: 0 .. 127 with a fraction
    // (a 14-bit pair gives msb + lsb / 128), and the received mark; ignored
    // for other controllers.
    void SetHighResolutionController(int controller, double value);

    // Held-note list: a note-on adds (or moves to the end), a note-off
    // removes; the last note follows the note-ons.
    void NoteOn(int note, int velocity);
    void NoteOff(int note, int releaseVelocity);

    // The set's index where an owner keeps two sets (0 or 1).
    virtual std::uint8_t GetSetIndex() const { return 0; }

    // ----- ModulationSourceData -----
    std::int8_t GetTrackChannel() const override { return trackChannel; }
    const ProgramMacroModifiers* const* GetProgramMacroModifiers() const override { return &macroModifiers; }
    SoundingVoiceVector* GetVoiceVector() const override { return nullptr; }
    Int4 GetNoteNumbers() const override { return Int4(lastNote); }
    Int4 GetKeyPitches() const override { return Int4((lastNote - 69) * 65536); }
    bool IsPreviousBlock() const override { return previousBlock; }
    const ChannelValues* GetChannelValues() const override { return this; }
    int GetChannelVoiceCount() const override { return channelVoiceCount; }
    int GetPatchVoiceCount() const override { return patchVoiceCount; }
    const ChannelOwnerData* GetOwnerData() const override { return owner; }
    Int4 GetVelocities() const override { return Int4(lastVelocity); }
    Int4 GetReleaseVelocities() const override { return Int4(lastReleaseVelocity); }
    Int4 GetLegatoMask() const override { return Int4(0); }
    bool IsVoiceVector() const override { return false; }
    bool GetPerChannelFlag() const override { return perChannelFlag; }
    double GetTempo() const override { return tempo; }

    // ----- The owner's fields (the values are ChannelValuesBase's). -----
    int channelVoiceCount = 0;
    int patchVoiceCount = 0;
    const ChannelOwnerData* owner = nullptr;
    const ProgramMacroModifiers* macroModifiers = nullptr;
    bool perChannelFlag = false;
    bool previousBlock = false;
    std::int8_t trackChannel = 0;
    // Beats per minute of the channel's tempo clock (the table the
    // per-channel flag chooses).
    double tempo = 0.0;
};

} // namespace Quorvane
