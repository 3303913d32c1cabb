#pragma once

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/MultiModeFilterSectionAudioRateParams.h"
#include "SubRate/Components/Filter/RampRule.h"

namespace Quorvane {

// The ramped coefficients of one state-variable section in a DSP: the
// frequency coefficient, the damping coefficient and the input gain.
struct MultiModeFilterSectionRamps {
    LaneRamp frequency;
    LaneRamp damping;
    LaneRamp gain;

    void Start(const MultiModeFilterSectionAudioRateParams& section, Float4 mask)
    {
        frequency.Start(mask, section.startFrequency);
        damping.Start(mask, section.startDamping);
        gain.Start(mask, section.startGain);
    }
    // Frequency and damping ramp over one block in the section's held
    // lanes, else with `fraction`; the gain always with `fraction`.
    void Compute(const MultiModeFilterSectionAudioRateParams& section, Float4 fraction)
    {
        const Float4 held = Select(section.rampHoldMask, Float4(1.0f / 64.0f), fraction);
        frequency.Compute(section.targetFrequency, held);
        damping.Compute(section.targetDamping, held);
        gain.Compute(section.targetGain, fraction);
    }
    void Clear(const MultiModeFilterSectionAudioRateParams& section)
    {
        frequency.ClearIncrement(section.rampHoldMask);
        damping.ClearIncrement(section.rampHoldMask);
    }
    void Reset()
    {
        frequency.increment = Float4(0.0f);
        damping.increment = Float4(0.0f);
        gain.increment = Float4(0.0f);
    }
    void Step()
    {
        frequency.Step();
        damping.Step();
        gain.Step();
    }
    void CopyLane(int destinationLane, int sourceLane, const MultiModeFilterSectionRamps& source)
    {
        frequency.CopyLane(destinationLane, sourceLane, source.frequency);
        damping.CopyLane(destinationLane, sourceLane, source.damping);
        gain.CopyLane(destinationLane, sourceLane, source.gain);
    }
};

// The two integrator states of a section for one channel.
struct MultiModeFilterSectionState {
    Float4 bandPass;
    Float4 lowPass;

    void Clear(Float4 mask)
    {
        bandPass = AndNot(mask, bandPass);
        lowPass = AndNot(mask, lowPass);
    }
    void CopyLane(int destinationLane, int sourceLane, const MultiModeFilterSectionState& source)
    {
        FilterLanes::CopyLane(bandPass, destinationLane, source.bandPass, sourceLane);
        FilterLanes::CopyLane(lowPass, destinationLane, source.lowPass, sourceLane);
    }
};

// The integrators' leak per frame with "Resonance Bass" Tight.
inline constexpr float kTightResonanceBassLeak = 0.9995f;

} // namespace Quorvane
