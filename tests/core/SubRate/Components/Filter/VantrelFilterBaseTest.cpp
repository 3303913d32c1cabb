/*
 * Checks how the filter model turns its integer parameters into the per-lane block read by the
 * audio code. The tests set parameters on a VantrelRev3Filter, let the voices helper initialise a
 * block, and call UpdateSubRateLanes to fill in targets and start values. StartVoiceLanes and its
 * variant then rewrite the start values of masked lanes only. Frequency is stored in hundredths of
 * a semitone, while resonance and output level use 10000 for 1.0.
 */
#include "SubRate/Components/Filter/VantrelFilterBase.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FilterModelTestVoices.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/VantrelRev3Filter.h"

namespace Quorvane {
namespace {

using namespace FilterTest;

void SetInt(IntParameter& parameter, int value)
{
    parameter.SetValue(ParameterValue(std::int32_t{value}), Object::DIRECT);
}

class VantrelFilterBaseTest : public FilterModelTest {};

TEST_F(VantrelFilterBaseTest, ChildrenRangeAndDefaults)
{
    VantrelRev3Filter model(nullptr);
    // Order counts as well as names, because children are looked up by index. The size is asserted
    // first so that the loop cannot read past the end of this list.
    const std::vector<std::string> expected = {"Input Trim",
                                               "Frequency",
                                               "Resonance",
                                               "Output Level",
                                               "Macro Control",
                                               "Frequency Key Track Modulation",
                                               "Frequency LFO Modulation",
                                               "Frequency EG Modulation"};
    ASSERT_EQ(model.GetNumChildren(), static_cast<int>(expected.size()));
    for (int i = 0; i < model.GetNumChildren(); ++i)
        EXPECT_EQ(model.GetChildObject(i)->GetName(), expected[static_cast<std::size_t>(i)]);
    EXPECT_EQ(model.GetFrequencyDescriptor().GetMinimumInt(), -400);
    EXPECT_EQ(model.GetFrequencyDescriptor().GetMaximumInt(), 13500);
    EXPECT_EQ(model.GetFixedCost(), 0);
    EXPECT_STREQ(model.GetStorageTypeName(), "VantrelFilter");
}

// The cutoff note follows "Frequency" without a further clamp: a fresh model
// keeps the default 138 semitones, which a save and reload clip to 135.
TEST_F(VantrelFilterBaseTest, CutoffNoteAndItsStoredForm)
{
    // Frequency 0 marks the special case here, so it cannot also be tested as an ordinary setting.
    // The limits -400 and 13500 come out as notes -4 and 135.
    const struct {
        int frequency;  // 0: a fresh model, stored and read back
        float note;
    } cases[] = {{6900, 69.0f}, {-400, -4.0f}, {13500, 135.0f}, {0, 135.0f}};
    for (const auto& c : cases) {
        FilterModelTestVoices voices({60, 61});  // lanes 2 and 3 stay inactive
        VantrelRev3Filter model(nullptr);
        SetInt(model.GetResonance(), 2500);
        if (c.frequency != 0) {
            SetInt(model.GetFrequency(), c.frequency);
        } else {
            // The first update runs on the untouched default and yields 138. Storing and reading
            // back then brings the parameter to 13500, and the shared checks below see 135 in a
            // second block.
            auto& fresh = voices.Initialize<VantrelFilterAudioRateParams>(model);
            model.UpdateSubRateLanes(voices.GetVector(), voices.GetStorage(), fresh, true);
            EXPECT_FLOAT_EQ(fresh.targetNote.GetLane(0), 138.0f);
            std::string stored;
            ASSERT_TRUE(model.WriteToBuffer(stored));
            ASSERT_TRUE(model.ReadFromBuffer(stored));
            EXPECT_EQ(model.GetFrequency().GetIntValue(), 13500);
        }
        auto& block = voices.Initialize<VantrelFilterAudioRateParams>(model);
        model.UpdateSubRateLanes(voices.GetVector(), voices.GetStorage(), block, true);
        for (int lane = 0; lane < 4; ++lane) {
            // Targets are filled in for all four lanes, but start values only for lanes with a
            // voice. Lanes 2 and 3 therefore show the target note beside a start note of 0.
            const bool active = lane < 2;
            EXPECT_NEAR(block.targetNote.GetLane(lane), c.note, 1.0f / 65536) << c.frequency;
            EXPECT_FLOAT_EQ(block.targetResonance.GetLane(lane), 0.25f) << c.frequency;
            EXPECT_NEAR(block.startNote.GetLane(lane), active ? c.note : 0.0f, 1.0f / 65536) << c.frequency;
        }
        EXPECT_EQ(FilterLanes::MaskBits(block.rampHoldMask), 0u);
    }
}

TEST_F(VantrelFilterBaseTest, StartValuesOfTheMaskedLanes)
{
    FilterModelTestVoices voices({60, 61, 62, 63});
    VantrelRev3Filter model(nullptr);
    SetInt(model.GetFrequency(), 6000);
    SetInt(model.GetOutputLevel(), 2500);
    auto& block = voices.Initialize<VantrelFilterAudioRateParams>(model);
    model.UpdateSubRateLanes(voices.GetVector(), voices.GetStorage(), block, true);
    // The parameters change after the block was filled, so a new value in any lane can only have
    // come from one of the two start calls below.
    SetInt(model.GetFrequency(), 7200);
    SetInt(model.GetResonance(), 10000);
    SetInt(model.GetOutputLevel(), 10000);
    // Lane 0 is started without the common part: it takes the new note and resonance, yet its
    // output level stays at the earlier 0.25.
    model.StartVoiceLanesWithoutCommon(voices.GetVector(), voices.GetStorage(), block,
                                       FilterLanes::MaskFromBits(0b0001));
    // Lane 2 gets the full start, which also brings its output level to 1.0. Lanes 1 and 3 are in
    // neither mask and keep their old values.
    model.StartVoiceLanes(voices.GetVector(), voices.GetStorage(), block, FilterLanes::MaskFromBits(0b0100));
    const float notes[4] = {72.0f, 60.0f, 72.0f, 60.0f};
    const float resonances[4] = {1.0f, 0.0f, 1.0f, 0.0f};
    const float levels[4] = {0.25f, 0.25f, 1.0f, 0.25f};
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_NEAR(block.startNote.GetLane(lane), notes[lane], 1.0f / 65536) << lane;
        EXPECT_FLOAT_EQ(block.startResonance.GetLane(lane), resonances[lane]) << lane;
        EXPECT_FLOAT_EQ(block.outputLevel.GetLane(lane), levels[lane]) << lane;
        // Starting a lane leaves the targets alone: they still hold 60 from the update, even in
        // lanes that now start at 72.
        EXPECT_NEAR(block.targetNote.GetLane(lane), 60.0f, 1.0f / 65536) << lane;
    }
}

// Heap allocation can block for an unbounded time, which code that runs alongside audio rendering
// cannot afford.
TEST_F(VantrelFilterBaseTest, SubRateOperationsAllocateNothing)
{
    VantrelRev3Filter model(nullptr);
    ExpectSubRateAllocatesNothing<VantrelFilterAudioRateParams>(model);
}

} // namespace
} // namespace Quorvane
