#pragma once

// The voices of a wave-sequence note with pitch terms, for the pitch lanes.

#include <cstdint>

#include "ValueLaneTestSupport.h"

namespace Quorvane::Testing {

// One pitch-lane offset term for the current voice and one per voice lane;
// `withPitchBlock` false stands for a patch without a pitch block.
class FakePitchVoices : public FakeNoteVoices {
public:
    static constexpr std::int32_t kUntouched = 0x7eadbeef;

    RhythmicStepGeneratorPitchTerm GetCurrentVoicePitchTerm() override
    {
        return withPitchBlock ? RhythmicStepGeneratorPitchTerm{&current, key} : RhythmicStepGeneratorPitchTerm{};
    }
    RhythmicStepGeneratorPitchTerm GetLanePitchTerm(const ModulationSourceData*, int lane) override
    {
        return withPitchBlock ? RhythmicStepGeneratorPitchTerm{&lanes[lane & 3], key} : RhythmicStepGeneratorPitchTerm{};
    }

    bool withPitchBlock = true;
    int key = 60;
    std::int32_t current = kUntouched;
    std::int32_t lanes[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
};

} // namespace Quorvane::Testing
