#pragma once

// Lane data for the key-following models: a ModulationSourceData whose four
// note numbers and key pitches the test sets (everything else reads as
// nothing).

#include <array>
#include <cstdint>

#include "Parameter/ModulationSourceData.h"

namespace Quorvane::Testing {

class KeyLaneData : public ModulationSourceData {
public:
    // Lanes playing these notes, each pitch on its note.
    void SetNotes(std::array<int, 4> values)
    {
        for (int lane = 0; lane < 4; ++lane) {
            notes[lane] = values[lane];
            pitches[lane] = (values[lane] - 69) * 65536;
        }
    }
    // The pitches only, in 16.16 semitones from note 69.
    void SetPitches(std::array<std::int32_t, 4> values) { pitches = values; }

    std::int8_t GetTrackChannel() const override { return 0; }
    const ProgramMacroModifiers* const* GetProgramMacroModifiers() const override { return nullptr; }
    SoundingVoiceVector* GetVoiceVector() const override { return nullptr; }
    Int4 GetNoteNumbers() const override { return Int4(notes[0], notes[1], notes[2], notes[3]); }
    Int4 GetKeyPitches() const override { return Int4(pitches[0], pitches[1], pitches[2], pitches[3]); }
    bool IsPreviousBlock() const override { return false; }
    const ChannelValues* GetChannelValues() const override { return nullptr; }
    int GetChannelVoiceCount() const override { return 0; }
    int GetPatchVoiceCount() const override { return 0; }
    const ChannelOwnerData* GetOwnerData() const override { return nullptr; }
    Int4 GetVelocities() const override { return Int4(); }
    Int4 GetReleaseVelocities() const override { return Int4(); }
    Int4 GetLegatoMask() const override { return Int4(); }
    bool IsVoiceVector() const override { return true; }
    bool GetPerChannelFlag() const override { return false; }
    double GetTempo() const override { return 0.0; }

    std::array<std::int32_t, 4> notes{60, 60, 60, 60};
    std::array<std::int32_t, 4> pitches{-9 * 65536, -9 * 65536, -9 * 65536, -9 * 65536};
};

} // namespace Quorvane::Testing
