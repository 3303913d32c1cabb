#pragma once

#include <cstdint>

#include "SubRate/Components/Modulator/ModulatorBaseSubRateParams.h"

namespace Quorvane {

class ModulationSourceData;
class Voice;

// The pitch-lane offset term of one voice (16.16 semitones, in its program
// patch's pitch block) with the key of the voice's note; `offset` is null
// when there is no such voice or its patch has no pitch block.
struct RhythmicStepGeneratorPitchTerm {
    std::int32_t* offset = nullptr;
    int key = 0;
};

// The voices of a wave-sequence note as the Gate and Volume lanes reach
// them: the step level of a voice is its voice lane's float among the
// amplitude parameters its program patch provides (0 silences the voice).
// The note state of a wave sequence implements it; the states of the other
// generator models carry no voices and name none.
//
// Audio side: answered without lock, allocation or system call.
class RhythmicStepGeneratorNoteVoices {
public:
    virtual ~RhythmicStepGeneratorNoteVoices() = default;

    // The step level of the voice that plays the note's current step; null
    // when there is no such voice or its patch provides no amplitude
    // parameters.
    virtual float* GetCurrentVoiceStepLevel() = 0;
    // The step level of `voice` (its own voice lane); null when its patch
    // provides no amplitude parameters.
    virtual float* GetStepLevel(Voice& voice) = 0;
    // The pitch term of the voice that plays the note's current step (the
    // Pitch lane); none by default.
    virtual RhythmicStepGeneratorPitchTerm GetCurrentVoicePitchTerm() { return {}; }
    // The pitch term of the voice at `lane` of the voice vector `voices`
    // (the Fixed Mod Pitch lane); none by default.
    virtual RhythmicStepGeneratorPitchTerm GetLanePitchTerm(const ModulationSourceData* voices, int lane)
    {
        return {};
    }
};

// What the value lanes share through a per-voice state: the values one
// lane writes and others read (the shape factor, the shape lane's start
// angle, the held step factor), the rows the Fixed Mod step-sequence lane
// writes and its per-voice-lane draws, whether the timing step is a rest,
// and the voices of a wave-sequence note. The progress through the step and
// its gate is the timing lane's (TimingLaneState).
//
// Audio side: read and written by the thread that runs the voice's sub-rate
// pass only.
struct RhythmicStepGeneratorLaneValues {
    static constexpr int kLaneCount = 4;
    static constexpr int kRowCount = 4;

    // Set while the values hold for the state (set when built).
    std::uint8_t valid = 1;
    // Written by the Shape lane; every lane with "Use Shape" multiplies by it.
    float shapeFactor = 1.0f;
    // Degrees 0 .. 360 where the current shape step starts on its curve.
    float shapeStartAngle = 0.0f;
    // The Step Seq lane's random factor or held value of the current step.
    float heldStepFactor = 0.0f;

    // Lane-value rows, one float per voice lane (the Fixed Mod lanes).
    alignas(16) float rows[kRowCount][kLaneCount] = {};
    // The Fixed Mod Step Seq lane per voice lane: the held value of the
    // current step, the random factor drawn ahead for the next step, and
    // whether it has been drawn.
    float heldValue[kLaneCount] = {};
    float drawnAheadFactor[kLaneCount] = {};
    std::uint8_t drawnAhead[kLaneCount] = {};

    // Whether the timing lane's current step is a "Rest" step: set by the
    // generator from the timing lane (TimingLane::IsRestStep) whenever the
    // timing step changes, before the value lanes advance.
    std::uint8_t restStep = 0;

    // The note's voices (wave-sequence notes only); null for none.
    RhythmicStepGeneratorNoteVoices* noteVoices = nullptr;

    // Every value as when built; the note's voices stay.
    void Clear()
    {
        RhythmicStepGeneratorNoteVoices* own = noteVoices;
        *this = RhythmicStepGeneratorLaneValues();
        noteVoices = own;
    }
    // What a state copied from its master takes over: the flag, the shape
    // factor and start angle, and the held step factor (never the voices).
    void CopySharedValuesFrom(const RhythmicStepGeneratorLaneValues& master)
    {
        valid = master.valid;
        shapeFactor = master.shapeFactor;
        shapeStartAngle = master.shapeStartAngle;
        heldStepFactor = master.heldStepFactor;
    }
};

// Output values of a triggered modulator as the lanes number them: value n
// is output n ÷ 2, its value vector for even n, its companion for odd n.
inline float& OutputValue(ModulatorBaseSubRateParams& block, int value, int lane)
{
    ModulatorBaseSubRateParams::Output& output = block.outputs[(value >> 1) & 3];
    return (value & 1) ? output.companion[lane & 3] : output.value[lane & 3];
}

} // namespace Quorvane
