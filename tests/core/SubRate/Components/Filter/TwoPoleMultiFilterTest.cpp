/*
 * Tests the multi-mode filter model as an object in a tree, from editing down to sound. A preset
 * and two modes influence each other, and undo has to restore all three together, so the fixture
 * puts the filter below a root with an undo manager and an object finder. Further tests check the
 * four mix weights that the model writes into its audio-rate block, the response rendered from
 * them, and how stored mode entries are read and written back.
 */
#include "SubRate/Components/Filter/TwoPoleMultiFilter.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FilterModelBlocks.h"
#include "LinearFilterModelTestSupport.h"
#include "Storage/UndoManager.h"
#include "Storage/UndoableAction.h"
#include "SubRate/Components/Filter/TwoPoleMultiFilterAudioRateParams.h"
#include "SubRate/Components/Filter/TwoPoleMultiFilterDsp.h"
#include "core/Storage/ObjectTestSupport.h"

namespace Quorvane {
namespace TwoPoleMultiFilterTests {

using namespace FilterTest;

// A multi filter below an active performance root with an undo manager.
class TwoPoleMultiFilterTest : public ModelTest {
protected:
    // The object finder is state shared through the UndoableAction class and not a member of this
    // fixture. It resolves paths from mRoot, so the filter has to hang below that root for undo to
    // find it.
    TwoPoleMultiFilterTest()
    {
        mRoot.mUndoManager = &mManager;
        mFilter.SetName("Filter");
        mRoot.AddChildObject(&mFilter);
        UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(&mRoot));
    }
    ~TwoPoleMultiFilterTest() override
    {
        // The finder refers to mRoot and would otherwise outlive it into the next test.
        UndoableAction::SetObjectFinder(nullptr);
        // Passing false detaches the filter without deleting it. It is a member of the fixture and
        // is destroyed with it.
        mRoot.RemoveChildObjects(0, mRoot.GetNumChildren(), false);
    }

    // Opens a transaction for each edit, so one Undo takes back exactly one call, together with
    // the changes that the edit caused in other parameters.
    void Edit(Object& parameter, int value)
    {
        mManager.BeginNewTransaction("edit");
        parameter.SetValue(IntValue(value), Object::EDIT);
    }
    // Mode 1, Mode 2, Preset.
    std::array<int, 3> State()
    {
        return {mFilter.GetModeGroup(0).mode.GetIntValue(), mFilter.GetModeGroup(1).mode.GetIntValue(),
                mFilter.GetPreset().GetIntValue()};
    }

    // Members are destroyed in reverse order, so the manager, declared first, outlives the root
    // that points to it.
    UndoManager mManager{1000, 0};
    Testing::FakePerformance mRoot{""};
    TwoPoleMultiFilter mFilter{nullptr};
};

TEST_F(TwoPoleMultiFilterTest, ChildrenFollowTheCommonOnes)
{
    std::vector<std::string> names;
    for (int i = 0; i < mFilter.GetNumChildren(); ++i)
        names.emplace_back(mFilter.GetChildObject(i)->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Input Trim", "Frequency", "Resonance", "Output Level", "Macro Control",
                         "Frequency Key Track Modulation", "Frequency LFO Modulation", "Frequency EG Modulation",
                         "Resonance Bass", "Preset", "Mode 1", "Mode 2", "Crossfade", "Manual 1 LP", "Manual 1 HP",
                         "Manual 1 BP", "Manual 1 Dry", "Manual 2 LP", "Manual 2 HP", "Manual 2 BP", "Manual 2 Dry"}));
    // Preset 9 is "Custom", which is also the value a new filter has, with both modes at 0.
    EXPECT_EQ(State(), (std::array<int, 3>{0, 0, 9}));
    EXPECT_EQ(mFilter.GetFixedCost(), 0);
    EXPECT_STREQ(mFilter.GetStorageTypeName(), "TwoPoleMultiFilter");
}

TEST_F(TwoPoleMultiFilterTest, PresetSetsTheModesAndAModeEditMakesItCustom)
{
    Edit(mFilter.GetPreset(), 1);  // "LP->BP"
    EXPECT_EQ(State(), (std::array<int, 3>{0, 2, 1}));
    // Only Mode 2 is edited. Mode 1 keeps the 0 from the preset, and the preset itself moves to 9.
    Edit(mFilter.GetModeGroup(1).mode, 7);
    EXPECT_EQ(State(), (std::array<int, 3>{0, 7, 9}));
    // "HP->BR" is the high-pass and band-reject pair.
    Edit(mFilter.GetPreset(), 3);
    EXPECT_EQ(State(), (std::array<int, 3>{1, 3, 3}));
    // Choosing "Custom" leaves the modes.
    Edit(mFilter.GetPreset(), 9);
    EXPECT_EQ(State(), (std::array<int, 3>{1, 3, 9}));
}

// The modes 5 and 7 match no chosen preset, so undoing preset 4 cannot work them out from a preset
// number. All three values have to come from what was saved before the edit.
TEST_F(TwoPoleMultiFilterTest, UndoOfAPresetRestoresModesAndPreset)
{
    Edit(mFilter.GetModeGroup(0).mode, 5);  // by hand
    Edit(mFilter.GetModeGroup(1).mode, 7);
    Edit(mFilter.GetPreset(), 4);           // "LP+BP->LP-HP"
    EXPECT_EQ(State(), (std::array<int, 3>{4, 6, 4}));
    ASSERT_TRUE(mManager.Undo());
    EXPECT_EQ(State(), (std::array<int, 3>{5, 7, 9}));
    ASSERT_TRUE(mManager.Redo());
    EXPECT_EQ(State(), (std::array<int, 3>{4, 6, 4}));

    // A recall keeps the preset while the modes change, so preset and modes
    // disagree; undoing a later preset still gives back exactly that state.
    ZarnProtocolMessage::TwoPoleMultiFilter message;
    // The message names two modes, 1 and 10, and no preset, so the filter ends up with those modes
    // beside preset 4, whose own modes are 4 and 6.
    message.add_mode_control()->set_mode(ZarnProtocolMessage::TwoPoleMultiFilter::HIGH_PASS);
    message.add_mode_control()->set_mode(ZarnProtocolMessage::TwoPoleMultiFilter::DRY_MINUS_LP);
    ASSERT_TRUE(mFilter.ReadModelMessage(message));
    EXPECT_EQ(State(), (std::array<int, 3>{1, 10, 4}));
    // Preset 0 sets modes 0 and 1. Its undo must return 1 and 10; applying preset 4 again would
    // give 4 and 6 instead.
    Edit(mFilter.GetPreset(), 0);
    EXPECT_EQ(State(), (std::array<int, 3>{0, 1, 0}));
    ASSERT_TRUE(mManager.Undo());
    EXPECT_EQ(State(), (std::array<int, 3>{1, 10, 4}));
}

// With the filter taken out of the root, the action's path leads nowhere. Undo must then report
// failure and change nothing, so the state is still that of preset 2. The filter is put back
// before the state is compared.
TEST_F(TwoPoleMultiFilterTest, PresetActionFailsWhenItsPathIsGone)
{
    Edit(mFilter.GetPreset(), 2);
    mRoot.RemoveChildObjects(0, 1, false);
    EXPECT_FALSE(mManager.Undo());
    mRoot.AddChildObject(&mFilter);
    EXPECT_EQ(State(), (std::array<int, 3>{1, 2, 2}));
}

// The manual levels belong to Mode 1 only; those of Mode 2 stay at their defaults. One set of
// expected weights serves all lanes because these parameters are not given per voice.
struct WeightsCase {
    const char* label;
    int mode1;
    int mode2;
    int crossfade;           // tenths of a percent
    int manual1[4];          // percent
    float expected[4];       // LP, HP, BP, Dry
};

// In "half way", mode 4 is LP+BP and mode 6 is LP-HP. At 0.5 the low pass stays at 1, the high
// pass becomes -0.5 and the band pass 0.5. Mode 21 is the manual one: levels of 50, -100 and 25
// percent become 0.5, -1 and 0.25.
TEST_F(TwoPoleMultiFilterTest, WeightsFollowModesCrossfadeAndManualLevels)
{
    const WeightsCase cases[] = {
        {"crossfade 0 is mode 1", 15, 17, 0, {0, 0, 0, 0}, {-1, 0, 1, 1}},
        {"crossfade 100 % is mode 2", 15, 17, 1000, {0, 0, 0, 0}, {-1, 1, 0, 1}},
        {"half way", 4, 6, 500, {0, 0, 0, 0}, {1, -0.5f, 0.5f, 0}},
        {"manual levels", 21, 0, 0, {50, -100, 25, 0}, {0.5f, -1, 0.25f, 0}},
        {"manual at 0 is silence", 21, 21, 300, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"all on", 20, 19, 0, {0, 0, 0, 0}, {1, 1, 1, 1}},
    };
    SoundingVector sounding(2);
    SoundingVoiceVector& vector = sounding.Get();
    for (const WeightsCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A new bench per case keeps modes and manual levels from carrying over into the next one.
        ModelBench<TwoPoleMultiFilter> bench;
        auto& filter = bench.model;
        filter.GetModeGroup(0).mode.SetValue(IntValue(c.mode1), Object::DIRECT);
        filter.GetModeGroup(1).mode.SetValue(IntValue(c.mode2), Object::DIRECT);
        filter.GetCrossfade().SetValue(IntValue(c.crossfade), Object::DIRECT);
        auto& group = filter.GetModeGroup(0);
        IntParameter* manual[4] = {&group.lowPass, &group.highPass, &group.bandPass, &group.dry};
        for (int i = 0; i < 4; ++i)
            manual[i]->SetValue(IntValue(c.manual1[i]), Object::DIRECT);

        auto& block = static_cast<TwoPoleMultiFilterAudioRateParams&>(*bench.block);
        // The block's own mode stays at low pass in each case. The chosen modes reach the DSP
        // through the four weights.
        EXPECT_EQ(block.mode, static_cast<std::uint8_t>(MmfType::LowPass));
        const Float4* weights[4] = {&block.lowPassWeight, &block.highPassWeight, &block.bandPassWeight,
                                    &block.dryWeight};
        // Each sub-rate operation writes the weights of all lanes.
        for (int operation = 0; operation < 3; ++operation) {
            // No case expects 9, so a lane that an operation leaves out is noticed even when the
            // operation before it had written the right value. The const_cast is valid because the
            // block itself is not const.
            for (const Float4* w : weights)
                const_cast<Float4&>(*w) = Float4(9.0f);
            // The second operation starts lane 0 only and the third lane 1 only, yet the weights
            // are expected in all four lanes each time.
            if (operation == 0)
                filter.UpdateSubRateLanes(vector, bench.subRate, block, true);
            else if (operation == 1)
                filter.StartVoiceLanes(vector, bench.subRate, block, FilterLanes::MaskFromBits(1u));
            else
                filter.StartVoiceLanesWithoutCommon(vector, bench.subRate, block, FilterLanes::MaskFromBits(2u));
            for (int w = 0; w < 4; ++w)
                for (int lane = 0; lane < 4; ++lane)
                    EXPECT_FLOAT_EQ(weights[w]->GetLane(lane), c.expected[w]) << operation << " " << w << " " << lane;
        }
        ExpectSubRateAllocatesNothing(filter, vector);
    }
}

TEST_F(TwoPoleMultiFilterTest, LanesStartedAtTheirOwnCutoffsRenderTheMix)
{
    SoundingVector sounding(4);
    ModelBench<TwoPoleMultiFilter> bench;
    bench.model.GetModeGroup(0).mode.SetValue(IntValue(5), Object::DIRECT);  // LP-BP
    bench.model.GetModeGroup(1).mode.SetValue(IntValue(7), Object::DIRECT);  // BP+HP
    bench.model.GetCrossfade().SetValue(IntValue(300), Object::DIRECT);
    const LaneParameters lanes[4] = {{4800, 1000}, {6600, 5000}, {8200, 8000}, {9900, 3000}};
    bench.StartLanes(sounding.Get(), lanes);
    const auto& block = static_cast<const TwoPoleMultiFilterAudioRateParams&>(*bench.block);
    // Lane 0 can stand for the other lanes, since modes and crossfade are common to them; only
    // cutoff and resonance differ here.
    const double weights[4] = {block.lowPassWeight.GetLane(0), block.highPassWeight.GetLane(0),
                               block.bandPassWeight.GetLane(0), block.dryWeight.GetLane(0)};
    // LP-BP at 0.7 plus BP+HP at 0.3: low pass 0.7, high pass 0.3, and band pass -0.7 + 0.3 =
    // -0.4.
    EXPECT_NEAR(weights[0], 0.7, 1e-6);
    EXPECT_NEAR(weights[1], 0.3, 1e-6);
    EXPECT_NEAR(weights[2], -0.4, 1e-6);
    for (int lane = 0; lane < 4; ++lane) {
        // Takes the start values, the same ones that RenderAtStartValues plays, as the section for
        // the computed response.
        const SectionLane section{block.section.startFrequency.GetLane(lane), block.section.startDamping.GetLane(lane),
                                  block.section.startGain.GetLane(lane)};
        const double cutoff = NoteFrequency(lanes[lane].frequency / 100.0);
        for (double ratio : {0.25, 1.0, 4.0}) {
            const double frequency = cutoff * ratio;
            SCOPED_TRACE(testing::Message() << "lane " << lane << " at " << frequency);
            const double expected = std::abs(MultiResponse(section, 1.0, weights, frequency));
            const Float4 measured = MeasureSineGain(
                [&](const std::vector<Float4>& input) {
                    return RenderAtStartValues<TwoPoleMultiFilterDsp>(block, input);
                },
                frequency, 48000, 24000);
            EXPECT_NEAR(measured.GetLane(lane), expected, 0.005 * expected + 2e-4);
        }
    }
}

// The second entry always holds mode 8 and a level of 40, so the expected values for Mode 2 are
// either these or, when that entry is absent, zeros.
struct StoredCase {
    const char* label;
    int entries;          // mode_control entries written
    int firstMode;        // stored number of the first entry
    int expectedMode1;
    int expectedMode2;
    int expectedManual2Lp;
};

TEST_F(TwoPoleMultiFilterTest, StoredModeControlsFillBothModes)
{
    const StoredCase cases[] = {
        {"two entries", 2, 16, 16, 8, 40},
        {"one entry resets mode 2", 1, 16, 16, 0, 0},
        {"none resets both", 0, 0, 0, 0, 0},
        {"a third entry is ignored", 3, 21, 21, 8, 40},
        {"an unknown mode reads as low pass", 2, 30, 0, 8, 40},
    };
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.label);
        TwoPoleMultiFilter filter(nullptr);
        // Mode 5 and level -70 are there to be overwritten: with fewer than two entries they must
        // become 0, which shows that a missing entry resets its group and does not leave it as it
        // was.
        filter.GetModeGroup(1).mode.SetValue(IntValue(5), Object::DIRECT);
        filter.GetModeGroup(1).lowPass.SetValue(IntValue(-70), Object::DIRECT);
        filter.GetPreset().SetValue(IntValue(6), Object::DIRECT);  // modes 5 and 10
        ZarnProtocolMessage::TwoPoleMultiFilter message;
        // 25.5 percent is read as 255, because the parameter counts tenths of a percent.
        message.mutable_mode_crossfade_percent()->set_value(25.5f);
        message.set_resonance_bass(ZarnProtocolMessage::MultiModeFilterCommon::RESONANCE_BASS_TIGHT);
        // The message does carry a preset, yet reading must leave the filter's own 6 in place.
        message.set_preset(ZarnProtocolMessage::TwoPoleMultiFilter::PRESET_LP_AND_HP);
        // Entry 0 has the mode of the case and level 10, entry 1 mode 8 and level 40, entry 2 mode
        // 2 and level 10. If the third entry were read into the second group, Mode 2 would show 2
        // and 10 instead of 8 and 40.
        for (int i = 0; i < c.entries; ++i) {
            auto* entry = message.add_mode_control();
            entry->set_mode(static_cast<ZarnProtocolMessage::TwoPoleMultiFilter_MultiFilterMode>(
                i == 0 ? c.firstMode : (i == 1 ? 8 : 2)));
            entry->mutable_manual_lp_percent()->set_value(i == 1 ? 40.0f : 10.0f);
        }
        std::string bytes;
        ASSERT_TRUE(message.SerializeToString(&bytes));
        ASSERT_TRUE(filter.ReadFromBuffer(bytes));
        EXPECT_EQ(filter.GetModeGroup(0).mode.GetIntValue(), c.expectedMode1);
        EXPECT_EQ(filter.GetModeGroup(1).mode.GetIntValue(), c.expectedMode2);
        EXPECT_EQ(filter.GetModeGroup(1).lowPass.GetIntValue(), c.expectedManual2Lp);
        EXPECT_EQ(filter.GetCrossfade().GetIntValue(), 255);
        EXPECT_EQ(filter.GetResonanceBass().GetIntValue(), 1);
        EXPECT_EQ(filter.GetPreset().GetIntValue(), 6);  // not stored: kept

        // Written back: exactly two entries, every manual level, no preset.
        ZarnProtocolMessage::TwoPoleMultiFilter written;
        filter.Store(written);
        // An ASSERT, because the lines below index entries 0 and 1 and must not run with fewer.
        ASSERT_EQ(written.mode_control_size(), 2);
        EXPECT_EQ(written.mode_control(0).mode(), c.expectedMode1);
        EXPECT_EQ(written.mode_control(1).mode(), c.expectedMode2);
        EXPECT_FLOAT_EQ(written.mode_control(1).manual_lp_percent().value(), c.expectedManual2Lp);
        EXPECT_TRUE(written.mode_control(0).has_manual_dry_percent());
        EXPECT_EQ(written.preset(), ZarnProtocolMessage::TwoPoleMultiFilter::PRESET_CUSTOM);
        EXPECT_FLOAT_EQ(written.mode_crossfade_percent().value(), 25.5f);
    }
}

} // namespace TwoPoleMultiFilterTests
} // namespace Quorvane
