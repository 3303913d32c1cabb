/*
 * Checks the conversion of a level in tenths of a decibel, plus its modulation, to a linear gain.
 * Each test builds an IntParameter on the fixture's descriptor, hangs modulations with a fixed
 * contribution under it, and reads the gain both for all four lanes and for the first lane alone.
 * Modulation is a fraction of full scale added to the level, and the sum is clamped before it
 * becomes a gain.
 */
#include <gtest/gtest.h>

#include "Engine/Context/Context.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Parameter/ModulatedLinearGain.h"
#include "Parameter/ParameterModulation.h"

namespace Quorvane {
namespace {

using namespace ModulatedLinearGain;

// A level from silence (-850) to 0 dB whose modulation range starts at
// -100.0 dB, as a "Volume Decibel" descriptor has it: full scale 1000.
class VolumeLikeDescriptor : public BasicParameterDescriptor {
public:
    VolumeLikeDescriptor()
        : BasicParameterDescriptor("Volume Like", -850, 0, nullptr, NUMERIC_INT, nullptr, false)
    {
        // Called in this constructor's body because a virtual call made while the base class is
        // being constructed would not reach the override below.
        CreateModulationIntensityDescriptor();
    }
    int GetModulationRangeMinimum() const override { return kModulationFloor; }
};

class FixedModulation : public ParameterModulation {
public:
    explicit FixedModulation(Float4 contribution) : ParameterModulation(""), contribution(contribution) {}
    void WriteToMessage(ZarnProtocolMessage::Modulation&) override {}
    void ReadFromMessage(const ZarnProtocolMessage::Modulation&) override {}
    Float4 GetModulationValue(ParameterBase&, const ModulationSourceData*) override { return contribution; }
    Float4 contribution;
};

const ModulationSourceData* Voices()
{
    // Only the address matters, as a non-null voice vector; the object is an int and must not be
    // read through the returned pointer.
    static int dummy;
    return reinterpret_cast<const ModulationSourceData*>(&dummy);
}

class ModulatedLinearGainTest : public testing::Test {
protected:
    // The expected gains below assume this scale: a contribution of 0.1 is 100 steps, or 10.0 dB.
    void SetUp() override { ASSERT_EQ(mVolume.GetModulationIntensityDescriptor()->GetMagnitude(), 1000); }
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    VolumeLikeDescriptor mVolume;
};

TEST_F(ModulatedLinearGainTest, AllLanesAndFirstLane)
{
    const struct {
        int value;
        float modulation;  // 0: no modulation
        float gain;
    } cases[] = {
        {0, 0.0f, 1.0f},
        {-60, 0.0f, 0.50118723f},
        {-850, 0.0f, 0.0f},
        {-850, 0.5f, 0.0031622776f},  // from -100.0 dB up by 50.0 dB
        {0, -1.0f, 0.0f},             // -100.0 dB clamps to silence
        {-200, 0.1f, 0.31622777f},    // -20.0 dB up by 10.0 dB
        {-800, -0.1f, 0.0f},          // -90.0 dB clamps to silence
        {-100, 0.5f, 1.0f},           // +40.0 dB clamps to the maximum
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " modulated by " << c.modulation);
        IntParameter parameter;
        parameter.Initialize("Volume", &mVolume, ParameterValue(std::int32_t{c.value}), 1);
        // A case with 0 gets no child at all, so it covers the unmodulated path and not a sum of
        // zero.
        if (c.modulation != 0.0f)
            parameter.AddChildObject(new FixedModulation(Float4(c.modulation)));
        const Float4 four = GetModulatedLinearGain(parameter, Voices());
        // The tolerance is relative to the gain, so where silence is expected it is 0 and the
        // result must be exactly 0.
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_NEAR(four.GetLane(lane), c.gain, 2e-6f * c.gain) << "lane " << lane;
        EXPECT_NEAR(GetModulatedLinearGainOfFirstLane(parameter, Voices()), c.gain, 2e-6f * c.gain);
    }
}

TEST_F(ModulatedLinearGainTest, LanesAreModulatedSeparately)
{
    IntParameter parameter;
    parameter.Initialize("Volume", &mVolume, ParameterValue(std::int32_t{-850}), 1);
    // In tenths of a decibel, lane 1 is -1000 + 500 = -500, lane 2 falls below the range, and lane
    // 3 is -1000 + 1000 = 0, which is full gain.
    parameter.AddChildObject(new FixedModulation(Float4(0.0f, 0.5f, -0.5f, 1.0f)));
    const Float4 gain = GetModulatedLinearGain(parameter, Voices());
    EXPECT_EQ(gain.GetLane(0), 0.0f);  // no modulation in this lane: still silent
    EXPECT_NEAR(gain.GetLane(1), 0.0031622776f, 1e-8f);
    EXPECT_EQ(gain.GetLane(2), 0.0f);
    EXPECT_NEAR(gain.GetLane(3), 1.0f, 2e-6f);
    // Lanes 1 and 3 are audible here, so a result of 0 shows that the answer comes from lane 0
    // alone.
    EXPECT_EQ(GetModulatedLinearGainOfFirstLane(parameter, Voices()), 0.0f);
}

} // namespace
} // namespace Quorvane
