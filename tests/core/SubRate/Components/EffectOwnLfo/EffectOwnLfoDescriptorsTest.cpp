/*
 * Pins down the descriptors that the effect LFO parameters are built on: ranges, units, display
 * texts, and the conversions between raw, stored and normalized values. The frequencies are
 * checked for scaling and taper, the lists for how stored numbers are read and written.
 */
#include <gtest/gtest.h>

#include "SubRate/Components/EffectOwnLfo/EffectOwnLfoDescriptors.h"
#include "TestSupport/DescriptorChecks.h"

namespace Quorvane {
namespace {

using namespace TestSupport;

TEST(EffectOwnLfoDescriptorsTest, Frequencies)
{
    const EffectOwnLfoDescriptors& d = GetEffectOwnLfoDescriptors();
    ExpectDefinition(d.frequency, "Effect Own LFO Frequency", 20, 20000, 1000, true, "Hz");
    ExpectTexts(d.frequency, {{700, "0.700"}, {20000, "20.000"}});
    // Raw values are thousandths of a hertz, so 12345 is stored as 12.345.
    ExpectFloatStores(d.frequency, {{500, 0.5f}, {20, 0.02f}, {12345, 12.345f}});
    // The taper is not linear: the middle position gives 3628, far below the range's midpoint of
    // 10010, which leaves more travel for slow rates.
    ExpectTaper(d.frequency, {{0.0f, 20}, {0.25f, 1173}, {0.5f, 3628}, {0.75f, 8859}, {1.0f, 20000}});

    ExpectDefinition(d.stepFrequency, "Effect Own LFO Step Frequency", 50, 50000, 1000, true, "Hz");
    ExpectFloatStores(d.stepFrequency, {{5000, 5.0f}, {50000, 50.0f}});
    ExpectTaper(d.stepFrequency, {{0.0f, 50}, {0.25f, 1772}, {0.5f, 6318}, {0.75f, 18319}, {1.0f, 50000}});
}

TEST(EffectOwnLfoDescriptorsTest, Lists)
{
    const EffectOwnLfoDescriptors& d = GetEffectOwnLfoDescriptors();
    ExpectDefinition(d.waveTriangleOrSine, "Effect Own LFO Wave Triangle or Sin", 0, 1, 1, false, "");
    ExpectTexts(d.waveTriangleOrSine, {{0, "Triangle"}, {1, "Sine"}});
    // Two entries shown, the five-entry table for conversion: a stored 3
    // converts to 3, which the range then clips to "Sine".
    ExpectIntReads(d.waveTriangleOrSine, {{0, 0}, {1, 1}, {3, 1}, {5, 0}, {-1, 0}});

    ExpectDefinition(d.waveWithStepAndRandom, "Effect Own LFO Wave with Step and Random", 0, 4, 1, false, "");
    ExpectTexts(d.waveWithStepAndRandom,
                {{0, "Triangle"}, {1, "Sine"}, {2, "Step-Tri"}, {3, "Step-Sin"}, {4, "Random"}});
    ExpectParses(d.waveWithStepAndRandom, {{"Step-Sin", 3}, {"Random", 4}});
    // A stored 8 has no entry in the table and reads as the first choice; it is not clipped to 4.
    ExpectIntReads(d.waveWithStepAndRandom, {{0, 0}, {2, 2}, {4, 4}, {8, 0}}, true);
    ExpectIntStores(d.waveWithStepAndRandom, {{0, 0}, {3, 3}, {4, 4}});

    ExpectDefinition(d.lfoType, "Effect LFO Type", 0, 2, 1, false, "");
    ExpectTexts(d.lfoType, {{0, "Off"}, {1, "Common1"}, {2, "Common2"}});
    ExpectIntReads(d.lfoType, {{0, 0}, {1, 1}, {2, 2}, {3, 0}}, true);
}

} // namespace
} // namespace Quorvane
