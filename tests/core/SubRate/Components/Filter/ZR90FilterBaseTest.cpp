/*
 * Runs the same checks on the low-pass and the high-pass filter model: their parameters, their
 * stored form, and the block of audio-rate values they fill for the DSP. Parameters hold integers
 * in hundredths, so 6900 is 69 semitones and 5000 is 50 percent. A test sets parameters first,
 * then calls UpdateSubRateLanes for a whole vector or StartVoiceLanes for chosen lanes, and reads
 * start and target values lane by lane. The gain test goes further and renders audio from the
 * filled block. In lane masks, bit n stands for lane n.
 */
#include "SubRate/Components/Filter/ZR90FilterBase.h"

#include <string>
#include <type_traits>
#include <vector>

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "FilterDspHarness.h"
#include "FilterModelTestVoices.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/ZR90FilterDsp.h"
#include "SubRate/Components/Filter/ZR90FilterTables.h"
#include "SubRate/Components/Filter/ZR90HighPassFilter.h"
#include "SubRate/Components/Filter/ZR90LowPassFilter.h"

namespace Quorvane {
namespace {

using namespace FilterTest;

// Takes the value in the parameter's own stored unit, with no conversion from semitones or
// percent, so callers pass 13600 for 136 semitones.
void SetInt(IntParameter& parameter, int value)
{
    parameter.SetValue(ParameterValue(std::int32_t{value}), Object::DIRECT);
}

// Ties a model to the DSP that plays its blocks and to the fixed cost it must report. A further
// filter type joins the typed tests through the Variants list, but the gain test treats whatever
// is not the high pass as the low pass and would need expected values for it.
template <class Model, class Dsp, int Cost>
struct Variant {
    using ModelType = Model;
    using DspType = Dsp;
    static constexpr int kCost = Cost;
};

template <class V>
class ZR90FilterBaseTest : public FilterModelTest {};
using Variants = ::testing::Types<Variant<ZR90LowPassFilter, ZR90LowPassFilterDsp, 15800>,
                                  Variant<ZR90HighPassFilter, ZR90HighPassFilterDsp, 15700>>;
TYPED_TEST_SUITE(ZR90FilterBaseTest, Variants);

TYPED_TEST(ZR90FilterBaseTest, ChildrenRangeAndDefaults)
{
    typename TypeParam::ModelType model(nullptr);
    const std::vector<std::string> expected = {"Input Trim",
                                               "Frequency",
                                               "Resonance",
                                               "Output Level",
                                               "Macro Control",
                                               "Frequency Key Track Modulation",
                                               "Frequency LFO Modulation",
                                               "Frequency EG Modulation",
                                               "Gain"};
    // The test stops here on a wrong count, because the loop below would index past the end of the
    // expected names if the model had more children.
    ASSERT_EQ(model.GetNumChildren(), static_cast<int>(expected.size()));
    for (int i = 0; i < model.GetNumChildren(); ++i)
        EXPECT_EQ(model.GetChildObject(i)->GetName(), expected[static_cast<std::size_t>(i)]);
    EXPECT_EQ(model.GetGain().GetIntValue(), 2);
    EXPECT_EQ(model.GetFrequency().GetIntValue(), 13800);  // kept unclipped until a recall
    EXPECT_EQ(model.GetFrequencyDescriptor().GetMinimumInt(), 800);
    EXPECT_EQ(model.GetFrequencyDescriptor().GetMaximumInt(), 13600);
    EXPECT_EQ(model.GetFixedCost(), TypeParam::kCost);
    EXPECT_STREQ(model.GetStorageTypeName(), "ZR90Filter");
}

// Stored forms as a table: what each message recalls, and that writing the
// recalled model gives the same settings back.
TYPED_TEST(ZR90FilterBaseTest, StoredMessages)
{
    // Expected values are in parameter units: 69 semitones become 6900 and 12.5 percent becomes
    // 1250, while 140 semitones become 14000 and are clipped to 13600. An unknown gain of 9 falls
    // back to the default 2, not to 0 as an absent field does.
    const struct {
        const char* text;
        int gain;
        int trim;
        int frequency;
        int resonance;
    } cases[] = {
        {"", 0, 0, 800, 0},  // absent fields read as stored 0, clipped to the range
        {"internal_gain: 9", 2, 0, 800, 0},  // outside the enumeration: the default
        {"internal_gain: FILTER_INTERNAL_GAIN_QUARTER common { input_trim_percent { value: 50 } "
         "frequency_semitones { value: 69 } resonance_percent { value: 12.5 } }",
         3, 5000, 6900, 1250},
        {"internal_gain: FILTER_INTERNAL_GAIN_UNITY common { frequency_semitones { value: 140 } }", 1, 0, 13600, 0},
    };
    for (const auto& c : cases) {
        ZarnProtocolMessage::ZR90Filter message;
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, &message)) << c.text;
        typename TypeParam::ModelType model(nullptr);
        ASSERT_TRUE(model.ReadFromBuffer(message.SerializeAsString())) << c.text;
        EXPECT_EQ(model.GetGain().GetIntValue(), c.gain) << c.text;
        EXPECT_EQ(model.GetInputTrim().GetIntValue(), c.trim) << c.text;
        EXPECT_EQ(model.GetFrequency().GetIntValue(), c.frequency) << c.text;
        EXPECT_EQ(model.GetResonance().GetIntValue(), c.resonance) << c.text;

        // Writing starts from the recalled settings, not from the message, so clipping and the
        // gain fallback show in the result: the case with gain 9 stores 2, and the one with 140
        // semitones stores 136.
        std::string written;
        ASSERT_TRUE(model.WriteToBuffer(written));
        ZarnProtocolMessage::ZR90Filter stored;
        ASSERT_TRUE(stored.ParseFromString(written));
        EXPECT_EQ(static_cast<int>(stored.internal_gain()), c.gain) << c.text;
        EXPECT_FLOAT_EQ(stored.common().frequency_semitones().value(), c.frequency / 100.0f) << c.text;
    }
    // A buffer that does not parse leaves the model as it was.
    typename TypeParam::ModelType model(nullptr);
    // 1 differs from the default 2, so a failed read that reset the model to its defaults would
    // show too.
    SetInt(model.GetGain(), 1);
    EXPECT_FALSE(model.ReadFromBuffer(std::string("\x12\xff\xff", 3)));
    EXPECT_EQ(model.GetGain().GetIntValue(), 1);
}

// Start values, targets and the reinitialised copy, from the parameters.
TYPED_TEST(ZR90FilterBaseTest, SubRateOperationsFillTheBlock)
{
    FilterModelTestVoices voices({60, 62, 64});  // lane 3 stays inactive
    SoundingVoiceVector& vector = voices.GetVector();
    ASSERT_EQ(vector.GetActiveMask(), 0b0111u);
    typename TypeParam::ModelType model(nullptr);
    SetInt(model.GetFrequency(), 6900);
    SetInt(model.GetResonance(), 5000);
    SetInt(model.GetInputTrim(), 5000);
    SetInt(model.GetGain(), 3);
    auto& block = voices.Initialize<ZR90FilterCommonAudioRateParams>(model);

    // With true, the call sets start values as well as targets. Pitch starts are written for the
    // sounding lanes, while target pitch and trim reach all four. The silent lane counts as
    // resonance 0, hence 0.00001; the others use 50 percent, entry 64 of the resonance curve.
    model.UpdateSubRateLanes(vector, voices.GetStorage(), block, true);
    for (int lane = 0; lane < 4; ++lane) {
        const bool active = lane < 3;
        EXPECT_FLOAT_EQ(block.targetPitchIndex.GetLane(lane), 61.0f) << lane;  // note 69 - 8
        EXPECT_NEAR(block.targetFeedback.GetLane(lane), active ? 0.889277f : 0.00001f, 1e-6) << lane;
        EXPECT_FLOAT_EQ(block.startPitchIndex.GetLane(lane), active ? 61.0f : 0.0f) << lane;
        EXPECT_FLOAT_EQ(block.inputTrim.GetLane(lane), 0.5f) << lane;
    }
    EXPECT_EQ(block.gainSelect, 3);
    EXPECT_EQ(FilterLanes::MaskBits(block.rampHoldMask), 0u);

    // A later block changes the targets only.
    SetInt(model.GetFrequency(), 10000);
    model.UpdateSubRateLanes(vector, voices.GetStorage(), block, false);
    EXPECT_FLOAT_EQ(block.targetPitchIndex.GetLane(0), 92.0f);
    EXPECT_FLOAT_EQ(block.startPitchIndex.GetLane(0), 61.0f);

    // A starting lane takes its start values; without the common part its
    // trim stays as it was.
    SetInt(model.GetInputTrim(), 10000);
    // Mask 0b0010 is lane 1. Its start becomes 100 - 8 = 92, but its trim keeps 0.5 although the
    // parameter now says 100 percent. The full start of lane 2 below also brings the trim to 1.0,
    // and lane 0, in neither mask, keeps its start of 61.
    model.StartVoiceLanesWithoutCommon(vector, voices.GetStorage(), block, FilterLanes::MaskFromBits(0b0010));
    EXPECT_FLOAT_EQ(block.startPitchIndex.GetLane(1), 92.0f);
    EXPECT_FLOAT_EQ(block.inputTrim.GetLane(1), 0.5f);
    model.StartVoiceLanes(vector, voices.GetStorage(), block, FilterLanes::MaskFromBits(0b0100));
    EXPECT_FLOAT_EQ(block.startPitchIndex.GetLane(2), 92.0f);
    EXPECT_FLOAT_EQ(block.inputTrim.GetLane(2), 1.0f);
    EXPECT_FLOAT_EQ(block.startPitchIndex.GetLane(0), 61.0f);
}

// Each lane started with its own Frequency and Resonance: the index clamps
// at the range ends (and for the unclipped default) and the resonance
// curve's ends.
TYPED_TEST(ZR90FilterBaseTest, LanesStartedWithTheirOwnSettings)
{
    const struct {
        int frequency;
        int resonance;
        float pitchIndex;
        float feedback;
    } lanes[4] = {{800, 0, 0.0f, 0.00001f}, {13600, 10000, 128.0f, 1.161f}, {6900, 5000, 61.0f, 0.889277f},
                  {13800, 0, 128.0f, 0.00001f}};
    FilterModelTestVoices voices({60, 61, 62, 63});
    typename TypeParam::ModelType model(nullptr);
    auto& block = voices.Initialize<ZR90FilterCommonAudioRateParams>(model);
    // One model starts one lane at a time with changed settings, so a start must write the lanes
    // of its mask and no others. The checks wait until the last start, which reveals a start that
    // overwrote an earlier lane.
    for (int lane = 0; lane < 4; ++lane) {
        SetInt(model.GetFrequency(), lanes[lane].frequency);
        SetInt(model.GetResonance(), lanes[lane].resonance);
        model.StartVoiceLanes(voices.GetVector(), voices.GetStorage(), block, FilterLanes::MaskFromBits(1u << lane));
    }
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_NEAR(block.startPitchIndex.GetLane(lane), lanes[lane].pitchIndex, 1e-4) << lane;
        EXPECT_NEAR(block.startFeedback.GetLane(lane), lanes[lane].feedback, 1e-6) << lane;
    }
}

// "Gain" reaches the DSP: the small-signal pass-band gain of each select
// relative to select 1, measured through the DSP from the block the model
// filled (low pass well below its cutoff, high pass well above it).
TYPED_TEST(ZR90FilterBaseTest, GainSelectsScaleTheSmallSignalGain)
{
    constexpr bool kHighPass = std::is_same_v<typename TypeParam::ModelType, ZR90HighPassFilter>;
    // Input gain x output gain for each select. At select 1 the high pass has half the low pass's
    // figure, because its pre-filter (1 + g)(1 - z^-1) / (1 - g z^-1) reaches gain 2 towards half
    // the sample rate, while the low pass has gain 1 at 0 Hz.
    const float products[4] = {kHighPass ? 0.5f : 1.2848651f, kHighPass ? 0.5f : 1.0f, kHighPass ? 0.3535534f : 0.7071068f,
                               kHighPass ? 0.25f : 0.5f};
    const double frequency = kHighPass ? 4000.0 : 200.0;
    double gains[4] = {};
    for (int select = 0; select < 4; ++select) {
        FilterModelTestVoices voices({60, 61, 62, 63});
        typename TypeParam::ModelType model(nullptr);
        // The cutoffs lie far from the test tone: note 20, about 26 Hz, against 4000 Hz for the
        // high pass, and note 120, about 8372 Hz, against 200 Hz for the low pass. The filter's
        // slope then hardly enters the measured gain.
        SetInt(model.GetFrequency(), kHighPass ? 2000 : 12000);
        SetInt(model.GetGain(), select);
        auto& block = voices.Initialize<ZR90FilterCommonAudioRateParams>(model);
        model.UpdateSubRateLanes(voices.GetVector(), voices.GetStorage(), block, true);
        FilterDspHarness<typename TypeParam::DspType> harness;
        harness.Start(block);
        const Float4 gain = MeasureSineGain([&](const std::vector<Float4>& in) { return harness.RenderMono(block, in); },
                                            frequency, 4800, 4800, 0.001f);
        gains[select] = gain.GetLane(0);
        EXPECT_NEAR(gain.GetLane(3), gain.GetLane(0), 1e-4 * gain.GetLane(0));
    }
    for (int select = 0; select < 4; ++select)
        EXPECT_NEAR(gains[select] / gains[1], products[select] / products[1], 0.002) << "select " << select;
}

TYPED_TEST(ZR90FilterBaseTest, SubRateOperationsAllocateNothing)
{
    typename TypeParam::ModelType model(nullptr);
    ExpectSubRateAllocatesNothing<ZR90FilterCommonAudioRateParams>(model);
}

} // namespace
} // namespace Quorvane
