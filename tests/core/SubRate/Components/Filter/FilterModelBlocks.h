/*
 * Turns four notes and resonances into audio-rate blocks, and block coefficients into the complex
 * gain expected at a frequency. The block makers share one path from note to cutoff pitch to
 * section coefficients, and set start and target values equal, so a block describes a steady
 * filter. The response functions work in double precision on one lane at a time and evaluate
 * polynomials in the one-sample delay through RationalResponse. A test renders a block, measures a
 * lane's gain and compares it with the response for the same lane, mode and leak.
 */
#pragma once

// Test support for the cascade, resonant and multi filter DSPs: audio-rate
// blocks filled by the models' own coefficient functions from notes and
// resonances, and the transfer functions that follow from the recurrences
// with those coefficients.

#include <complex>
#include <vector>

#include "Engine/Context/Float4.h"
#include "FilterDspHarness.h"
#include "SubRate/Components/Filter/CascadeLowPassFilterAudioRateParams.h"
#include "SubRate/Components/Filter/CascadeLowPassFilterCoefficient.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/FourPoleResonantFilterAudioRateParams.h"
#include "SubRate/Components/Filter/MultiModeFilterCoefficients.h"
#include "SubRate/Components/Filter/MultiModeFilterSectionRamps.h"
#include "SubRate/Components/Filter/TwoPoleMultiFilterAudioRateParams.h"
#include "SubRate/Components/Filter/TwoPoleMultiFilterModes.h"
#include "SubRate/Components/Filter/TwoPoleResonantFilterAudioRateParams.h"

namespace Quorvane::FilterTest {

struct LaneSetup {
    float note[4];
    float resonance[4];
};

// Maps notes linearly to the normalized frequency that the coefficient functions take: note 69
// gives 0.5 and note 138 gives 1.
inline Float4 FrequencyOfNotes(const float* notes)
{
    return Float4(notes[0] / 138.0f, notes[1] / 138.0f, notes[2] / 138.0f, notes[3] / 138.0f);
}

inline void WriteSection(MultiModeFilterSectionAudioRateParams& section, const MultiModeSectionCoefficients& values)
{
    // Equal start and target values leave the ramp nothing to do, so the first rendered block
    // already has the final coefficients.
    section.startFrequency = section.targetFrequency = values.frequency;
    section.startDamping = section.targetDamping = values.damping;
    section.startGain = section.targetGain = values.gain;
    section.rampHoldMask = values.rampHoldMask;
}

// Resonance is passed apart from the lanes because the four-pole block uses the same cutoff with a
// different resonance in its second section.
inline MultiModeSectionCoefficients SectionFor(const LaneSetup& lanes, Float4 resonance,
                                               Float4 paired = Float4(0.0f))
{
    const FilterCutoffPitch pitch = ComputeFilterCutoffPitch(FrequencyOfNotes(lanes.note), paired);
    return ComputeMultiModeSection(NormalizeCutoffPitch(pitch), resonance, Float4(1.0f), FilterLanes::AllLanes());
}

inline TwoPoleResonantFilterAudioRateParams MakeTwoPoleBlock(MmfType mode, const LaneSetup& lanes, bool tight = false)
{
    TwoPoleResonantFilterAudioRateParams block(mode);
    block.inputTrim = Float4(1.0f);
    block.outputLevel = Float4(1.0f);
    // The block carries the tight setting just as a flag. The leak itself must be passed to
    // SectionResponse by the caller, 0.9995 for tight and 1 for full, or the expected gain won't
    // match.
    block.resonanceBass = tight ? 1 : 0;
    WriteSection(block.section, SectionFor(lanes, Float4::Load(lanes.resonance)));
    return block;
}

inline FourPoleResonantFilterAudioRateParams MakeFourPoleBlock(MmfType mode, const LaneSetup& lanes,
                                                              bool highResonanceType = false, bool tight = false)
{
    FourPoleResonantFilterAudioRateParams block(mode);
    block.inputTrim = Float4(1.0f);
    block.outputLevel = Float4(1.0f);
    block.resonanceBass = tight ? 1 : 0;
    const Float4 resonance = Float4::Load(lanes.resonance);
    WriteSection(block.section1, SectionFor(lanes, resonance));
    // Both sections share the cutoff; the second one's resonance is derived from the first's and
    // depends on the resonance type.
    WriteSection(block.section2, SectionFor(lanes, SecondSectionResonance(resonance, highResonanceType)));
    return block;
}

inline CascadeLowPassFilterAudioRateParams MakeCascadeBlock(int stages, const float* notes)
{
    CascadeLowPassFilterAudioRateParams block;
    block.inputTrim = Float4(1.0f);
    block.outputLevel = Float4(1.0f);
    // The stage count just selects the coefficient table and isn't written to the block, so the
    // block has to be rendered by a DSP with the same number of stages.
    const auto value = ComputeCascadeLowPassFilterCoefficient(FrequencyOfNotes(notes), Float4(0.0f),
                                                              FilterLanes::AllLanes(),
                                                              CascadeLowPassFilterTables::ForStages(stages));
    block.startCoefficient = block.targetCoefficient = value.coefficient;
    block.rampHoldMask = value.rampHoldMask;
    return block;
}

inline TwoPoleMultiFilterAudioRateParams MakeMultiBlock(const LaneSetup& lanes,
                                                        const TwoPoleMultiFilterModes::LaneWeights& weights,
                                                        bool tight = false)
{
    TwoPoleMultiFilterAudioRateParams block;
    block.inputTrim = Float4(1.0f);
    block.outputLevel = Float4(1.0f);
    block.resonanceBass = tight ? 1 : 0;
    WriteSection(block.section, SectionFor(lanes, Float4::Load(lanes.resonance)));
    // Weights are held per lane, so one block can give each lane a different mix of outputs.
    block.lowPassWeight = weights.lowPass;
    block.highPassWeight = weights.highPass;
    block.bandPassWeight = weights.bandPass;
    block.dryWeight = weights.dry;
    return block;
}

// The coefficients of one lane of a section, as doubles.
struct SectionLane {
    double frequency;
    double damping;
    double gain;

    static SectionLane Of(const MultiModeFilterSectionAudioRateParams& section, int lane)
    {
        // Reads the targets, so for a block that still ramps this describes the state after the
        // ramp has settled.
        return {section.targetFrequency.GetLane(lane), section.targetDamping.GetLane(lane),
                section.targetGain.GetLane(lane)};
    }
};

// The state-variable section's transfer function: hp = g x - s2 - D s1,
// s1 = l s1 + C hp, s2 = l s2 + C s1, for output `mode`. The first section
// adds the updated low-pass state for band reject, the second the previous
// one.
inline std::complex<double> SectionResponse(const SectionLane& s, double leak, int mode, bool secondSection,
                                            double frequency)
{
    const double c = s.frequency;
    const double d = s.damping;
    // Follows from the recurrences with p = 1 - l/z: the denominator is p squared + C squared/z +
    // D C p/z, listed by rising delay. With leak 1 its sum at DC is C squared, which cancels the
    // low-pass numerator and leaves the section gain whatever the damping. A leak below 1 makes
    // the sum larger, which lowers the bass.
    const std::vector<double> denominator = {1.0, -2.0 * leak + c * c + d * c, leak * leak - d * c * leak};
    const std::vector<double> leakSquared = {1.0, -2.0 * leak, leak * leak};
    std::vector<double> numerator;
    switch (mode) {
    case 0:
        // Band reject is high pass plus low pass. Using the previous low-pass state moves C
        // squared from the undelayed term to the one-sample term: with C = 0.5 and leak 1, the
        // first section has {1.25, -2, 1} and the second {1, -1.75, 1}.
        numerator = secondSection ? std::vector<double>{1.0, -2.0 * leak + c * c, leak * leak}
                                  : std::vector<double>{1.0 + c * c, -2.0 * leak, leak * leak};
        break;
    case 1:
        numerator = leakSquared;
        break;
    case 2:
        numerator = {c, -c * leak};
        break;
    default:
        numerator = {c * c};
        break;
    }
    // The gain scales just the section's input, so it factors out of every mode.
    return s.gain * RationalResponse(numerator, denominator, frequency);
}

// One lane of the multi filter: the mix of the section's outputs and the
// gained input.
inline std::complex<double> MultiResponse(const SectionLane& s, double leak, const double weights[4], double frequency)
{
    // The weights run low pass, high pass, band pass, dry, which is not the order of the mode
    // numbers. The dry part is taken after the input gain, so it is scaled by the gain too.
    return weights[0] * SectionResponse(s, leak, 3, false, frequency) +
           weights[1] * SectionResponse(s, leak, 1, false, frequency) +
           weights[2] * SectionResponse(s, leak, 2, false, frequency) + weights[3] * s.gain;
}

// N cascaded stages y = a y + (1 - a) / 2 (x + previous x).
inline std::complex<double> CascadeResponse(double a, int stages, double frequency)
{
    // This scaling gives each stage a DC gain of 1: with a = 0.6, h is 0.2 and (0.2 + 0.2) / (1 -
    // 0.6) = 1. The two equal taps cancel at half the sample rate.
    const double h = (1.0 - a) * 0.5;
    const std::complex<double> stage = RationalResponse({h, h}, {1.0, -a}, frequency);
    std::complex<double> total(1.0, 0.0);
    // Identical stages in series multiply, so the DC gain stays 1 for any stage count, and zero
    // stages give a response of 1.
    for (int s = 0; s < stages; ++s)
        total *= stage;
    return total;
}

} // namespace Quorvane::FilterTest
