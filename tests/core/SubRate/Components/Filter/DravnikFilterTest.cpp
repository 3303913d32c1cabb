/*
 * Exercises the filter model from its parameters and stored messages down to the rendered samples.
 * A test initialises a block, starts lanes from the current parameters, lets sub-rate updates move
 * the cutoff target, and hands the block to the DSP harness where sound is needed. The cutoff's
 * slew state is a note per lane in the voice storage, apart from the block, so block, storage and
 * DSP state have to stay in step for each lane.
 */
#include "SubRate/Components/Filter/DravnikFilter.h"

#include <string>
#include <vector>

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "FilterDspHarness.h"
#include "FilterModelTestVoices.h"
#include "SubRate/Components/Filter/DravnikFilterCoefficients.h"
#include "SubRate/Components/Filter/DravnikFilterDsp.h"
#include "SubRate/Components/Filter/FilterLanes.h"

namespace Quorvane {
namespace {

using namespace FilterTest;

// Frequency and Resonance take hundredths here: 6000 is note 60 and 10000 is 100 percent
// resonance.
void SetInt(IntParameter& parameter, int value)
{
    parameter.SetValue(ParameterValue(std::int32_t{value}), Object::DIRECT);
}

// The expected values are computed with the same note in all four lanes, so lane 0 of them serves
// for whichever lane is checked. Only the stage and all-pass coefficients are compared; feedback
// and compensation are left to the caller.
void ExpectValuesAtNote(const DravnikFilterLaneValues& values, int lane, float note, const char* what)
{
    const DravnikFilterLaneValues expected =
        DravnikFilterCoefficients::ComputeAtNote(Float4(note), Float4(0.0f), FilterLanes::AllLanes());
    EXPECT_FLOAT_EQ(values.stage.GetLane(lane), expected.stage.GetLane(0)) << what << " lane " << lane;
    EXPECT_FLOAT_EQ(values.allPass.GetLane(lane), expected.allPass.GetLane(0)) << what << " lane " << lane;
}

// A stereo block of `input` (channel 1 at half level); with `lane` >= 0
// that lane hears lane 0 of the input.
void StereoFrames(const Float4* input, Float4* frames, int lane)
{
    // The output is interleaved, with channel 0 at even and channel 1 at odd indices, so the
    // caller must provide 2 * kFrames entries.
    for (int f = 0; f < kFrames; ++f) {
        const Float4 x = lane >= 0 ? FilterLanes::WithLane(input[f], lane, input[f].GetLane(0)) : input[f];
        frames[2 * f] = x;
        frames[2 * f + 1] = x * Float4(0.5f);
    }
}

class DravnikFilterTest : public FilterModelTest {};

TEST_F(DravnikFilterTest, ChildrenRangeAndDefaults)
{
    DravnikFilter model(nullptr);
    const std::vector<std::string> expected = {"Input Trim",
                                               "Frequency",
                                               "Resonance",
                                               "Output Level",
                                               "Macro Control",
                                               "Frequency Key Track Modulation",
                                               "Frequency LFO Modulation",
                                               "Frequency EG Modulation",
                                               "Gain"};
    // Stops the test on a wrong count, since the loop below indexes the expected names by child
    // number. The order of the children is checked as well as their names.
    ASSERT_EQ(model.GetNumChildren(), static_cast<int>(expected.size()));
    for (int i = 0; i < model.GetNumChildren(); ++i)
        EXPECT_EQ(model.GetChildObject(i)->GetName(), expected[static_cast<std::size_t>(i)]);
    EXPECT_EQ(model.GetGain().GetIntValue(), 2);
    EXPECT_EQ(model.GetFrequencyDescriptor().GetMinimumInt(), 800);
    EXPECT_EQ(model.GetFrequencyDescriptor().GetMaximumInt(), 13600);
    EXPECT_EQ(model.GetFixedCost(), 10000);
    EXPECT_STREQ(model.GetStorageTypeName(), "DravnikFilter");
}

TEST_F(DravnikFilterTest, StoredMessages)
{
    // An empty message gives gain 0, not the 2 of a newly built model, and the lowest frequency,
    // 800. Gain 9 lies outside the selects 0 to 3 and comes back as 2. Stored values are in whole
    // units, so 98.5 semitones becomes 9850 and 100 percent becomes 10000.
    const struct {
        const char* text;
        int gain;
        int frequency;
        int resonance;
    } cases[] = {
        {"", 0, 800, 0},
        {"internal_gain: 9", 2, 800, 0},
        {"internal_gain: FILTER_INTERNAL_GAIN_UNITY common { frequency_semitones { value: 98.5 } "
         "resonance_percent { value: 100 } }",
         1, 9850, 10000},
    };
    for (const auto& c : cases) {
        ZarnProtocolMessage::DravnikFilter message;
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, &message)) << c.text;
        DravnikFilter model(nullptr);
        ASSERT_TRUE(model.ReadFromBuffer(message.SerializeAsString())) << c.text;
        EXPECT_EQ(model.GetGain().GetIntValue(), c.gain) << c.text;
        EXPECT_EQ(model.GetFrequency().GetIntValue(), c.frequency) << c.text;
        EXPECT_EQ(model.GetResonance().GetIntValue(), c.resonance) << c.text;

        // Round trip through a second model. The copy is built with gain 2, so getting 0 back in
        // the first case shows that the gain was really read from the message and not left at its
        // default.
        ZarnProtocolMessage::DravnikFilter written;
        model.WriteToMessage(written);
        DravnikFilter copy(nullptr);
        copy.ReadFromMessage(written);
        EXPECT_EQ(copy.GetGain().GetIntValue(), c.gain) << c.text;
        EXPECT_EQ(copy.GetFrequency().GetIntValue(), c.frequency) << c.text;
        EXPECT_EQ(copy.GetResonance().GetIntValue(), c.resonance) << c.text;
    }
}

// Each lane started with its own Frequency and Resonance: the feedback
// amount K and the output compensation G at the ends of their curves.
TEST_F(DravnikFilterTest, LanesStartedWithTheirOwnSettings)
{
    // Full resonance gives feedback 6.0 at note 98 but 4.01 at note 119, so the amount depends on
    // the cutoff too. Compensation is 1.0 without resonance and has already reached 2.02 at 17
    // percent.
    const struct {
        int frequency;
        int resonance;
        float feedback;
        float compensation;
    } lanes[4] = {{6000, 0, 0.00001f, 1.0f}, {9800, 10000, 6.0f, 2.02f}, {11900, 10000, 4.01f, 2.02f},
                  {6000, 1700, 1.02f, 2.02f}};
    FilterModelTestVoices voices({60, 61, 62, 63});
    DravnikFilter model(nullptr);
    auto& block = voices.Initialize<DravnikFilterAudioRateParams>(model);
    // One model serves all lanes: its parameters change before each start, and the mask picks a
    // single lane, for example 0b0100 for lane 2. The checks wait until all four have started, so
    // a start that overwrote its neighbours' values would show.
    for (int lane = 0; lane < 4; ++lane) {
        SetInt(model.GetFrequency(), lanes[lane].frequency);
        SetInt(model.GetResonance(), lanes[lane].resonance);
        model.StartVoiceLanes(voices.GetVector(), voices.GetStorage(), block, FilterLanes::MaskFromBits(1u << lane));
    }
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_NEAR(block.start.feedback.GetLane(lane), lanes[lane].feedback, 1e-5) << lane;
        EXPECT_NEAR(block.start.compensation.GetLane(lane), lanes[lane].compensation, 1e-6) << lane;
        ExpectValuesAtNote(block.start, lane, lanes[lane].frequency / 100.0f, "start");
        EXPECT_FLOAT_EQ(DravnikFilter::ReadNoteMemory(voices.GetStorage()).note.GetLane(lane),
                        lanes[lane].frequency / 100.0f)
            << lane;
    }
}

// A jump of 30 semitones reaches its target in three blocks (12, 12, 6); a
// lane started meanwhile starts at the target at once; a block that was
// just (re)initialised starts every active lane at its own note.
TEST_F(DravnikFilterTest, CutoffSlewsThroughTheNoteMemory)
{
    FilterModelTestVoices voices({60, 61, 62, 63});
    SoundingVoiceVector& vector = voices.GetVector();
    FilterSubRateStorage& storage = voices.GetStorage();
    DravnikFilter model(nullptr);
    SetInt(model.GetFrequency(), 6000);
    auto& block = voices.Initialize<DravnikFilterAudioRateParams>(model);
    // Lane 3 stays out of this start so that it can join during the slew.
    model.StartVoiceLanes(vector, storage, block, FilterLanes::MaskFromBits(0b0111));
    ExpectValuesAtNote(block.start, 0, 60.0f, "start");
    EXPECT_FLOAT_EQ(DravnikFilter::ReadNoteMemory(storage).note.GetLane(2), 60.0f);

    SetInt(model.GetFrequency(), 9000);
    // From 60 the note moves by at most 12 per update: 72, 84, then the remaining 6 to 90. The
    // fourth entry checks that it stays there without overshooting.
    const float expected[] = {72.0f, 84.0f, 90.0f, 90.0f};
    for (int step = 0; step < 4; ++step) {
        // At this point the running lanes are at 84. Lane 3 has no earlier note to slew from, so
        // it has to begin at 90.
        if (step == 2)
            model.StartVoiceLanes(vector, storage, block, FilterLanes::MaskFromBits(0b1000));
        // Each call advances the note memory by one step and puts the coefficients for the new
        // note into the block's target. With the last argument false, the start values are left
        // alone, which is why lane 0 still starts at note 60 after four updates.
        model.UpdateSubRateLanes(vector, storage, block, false);
        EXPECT_FLOAT_EQ(DravnikFilter::ReadNoteMemory(storage).note.GetLane(0), expected[step]) << step;
        ExpectValuesAtNote(block.target, 0, expected[step], "target");
    }
    ExpectValuesAtNote(block.start, 3, 90.0f, "started lane");
    ExpectValuesAtNote(block.start, 0, 60.0f, "running lane");

    // A stale memory (here another note) does not hold back a reinitialised
    // block.
    FilterSubRateStorage stale{};
    // With the last argument true, the update writes the start values and the memory from the
    // current parameter. If it slewed instead, the lanes could get no more than 12 semitones away
    // from the stale note.
    model.UpdateSubRateLanes(vector, stale, block, true);
    for (int lane = 0; lane < 4; ++lane) {
        ExpectValuesAtNote(block.start, lane, 90.0f, "reinitialised");
        EXPECT_FLOAT_EQ(DravnikFilter::ReadNoteMemory(stale).note.GetLane(lane), 90.0f) << lane;
    }
}

// A lane moved into another vector while its cutoff slews, with its block
// lane, its DSP lane and its note memory, continues sample for sample; the
// other lanes of the destination keep their memory.
TEST_F(DravnikFilterTest, NoteMemoryMovesWithItsLane)
{
    DravnikFilter model(nullptr);
    SetInt(model.GetResonance(), 3000);
    SetInt(model.GetFrequency(), 12000);
    FilterModelTestVoices source({60, 62, 64, 65});
    FilterModelTestVoices destination({70, 72, 74, 76});
    auto& sourceBlock = source.Initialize<DravnikFilterAudioRateParams>(model);
    auto& destinationBlock = destination.Initialize<DravnikFilterAudioRateParams>(model);
    // Puts all source lanes at note 120, so that the later drop to 40 is long enough to be still
    // under way when the lane moves.
    model.StartVoiceLanes(source.GetVector(), source.GetStorage(), sourceBlock, FilterLanes::AllLanes());
    FilterDspHarness<DravnikFilterDsp> sourceDsp;
    FilterDspHarness<DravnikFilterDsp> destinationDsp;
    sourceDsp.Start(sourceBlock);
    // One run of noise covers all 16 blocks, and both vectors take the same slice in a given
    // block.
    const std::vector<Float4> noise = WhiteNoise(kFrames * 16, 5u, 0.5f);
    Float4 a[kFrames * 2];
    Float4 b[kFrames * 2];
    for (int block = 0; block < 16; ++block) {
        // Blocks 0 to 3 run the source alone at a steady cutoff. From block 4 both vectors run,
        // and their note memories differ until the source's slew ends.
        if (block == 4) {
            // The cutoff falls: the source slews down from 120 semitones,
            // the destination's lanes start at 40.
            SetInt(model.GetFrequency(), 4000);
            model.StartVoiceLanes(destination.GetVector(), destination.GetStorage(), destinationBlock,
                                  FilterLanes::AllLanes());
            destinationDsp.Start(destinationBlock);
        }
        // The move has to come before this block's updates. The source is then at 96, and both
        // sides step to 84 together; copying after the source's update would leave the moved lane
        // one step ahead once its own update ran. The slew goes on to 40 in block 10, so the
        // comparison covers both the moving and the settled cutoff.
        if (block == 6) {
            destinationBlock.CopyLane(2, 0, sourceBlock);
            // Without this copy lane 2 would keep the destination's note 40 and its target would
            // jump there, while the source was only at 84. The argument order differs from the two
            // CopyLane calls: here each storage is followed by its lane.
            model.CopySubRateLane(destination.GetStorage(), 2, source.GetStorage(), 0);
            destinationDsp.GetDsp().CopyLane(2, 0, sourceDsp.GetDsp());
            const Float4 notes = DravnikFilter::ReadNoteMemory(destination.GetStorage()).note;
            EXPECT_NEAR(notes.GetLane(2), 96.0f, 1e-4);  // 120, then two blocks of slew
            // Lane 3 was not moved and must still hold the destination's own note.
            EXPECT_NEAR(notes.GetLane(3), 40.0f, 1e-4);
        }
        model.UpdateSubRateLanes(source.GetVector(), source.GetStorage(), sourceBlock, false);
        if (block >= 4)
            model.UpdateSubRateLanes(destination.GetVector(), destination.GetStorage(), destinationBlock, false);
        StereoFrames(&noise[kFrames * block], a, -1);
        sourceDsp.RenderBlock(sourceBlock, a, true);
        if (block < 4)
            continue;
        // From the move on, lane 2 must hear what source lane 0 hears, or the outputs could not
        // match. Before it, the destination's lanes take their own noise.
        StereoFrames(&noise[kFrames * block], b, block >= 6 ? 2 : -1);
        destinationDsp.RenderBlock(destinationBlock, b, true);
        // The block test in the condition skips the comparison before the move. The samples of
        // both channels must be exactly equal, with no tolerance, because the same state,
        // coefficients and input should give the same result.
        for (int i = 0; block >= 6 && i < kFrames * 2; ++i)
            ASSERT_EQ(b[i].GetLane(2), a[i].GetLane(0)) << "block " << block << " sample " << i;
    }
}

// "Gain" reaches the DSP: selects 0 and 1 give the same small-signal gain,
// 2 gives 0.7071 and 3 gives 0.5 of it, measured well below the cutoff.
TEST_F(DravnikFilterTest, GainSelectsScaleTheSmallSignalGain)
{
    // Expected gains relative to select 1, not absolute levels, so the filter's own gain at the
    // test frequency cancels out.
    const float products[4] = {1.0f, 1.0f, 0.7071068f, 0.5f};
    double gains[4] = {};
    for (int select = 0; select < 4; ++select) {
        // Voices, model and DSP are built afresh for each select, so no filter state carries over
        // from one measurement to the next.
        FilterModelTestVoices voices({60, 61, 62, 63});
        DravnikFilter model(nullptr);
        SetInt(model.GetFrequency(), 12000);
        SetInt(model.GetGain(), select);
        auto& block = voices.Initialize<DravnikFilterAudioRateParams>(model);
        model.StartVoiceLanes(voices.GetVector(), voices.GetStorage(), block, FilterLanes::AllLanes());
        // Sets the block's target before rendering. The frequency has not changed since the start,
        // so there is no slew during the measurement.
        model.UpdateSubRateLanes(voices.GetVector(), voices.GetStorage(), block, false);
        FilterDspHarness<DravnikFilterDsp> harness;
        harness.Start(block);
        const Float4 gain = MeasureSineGain([&](const std::vector<Float4>& in) { return harness.RenderMono(block, in); },
                                            200.0, 4800, 4800, 0.001f);
        // All lanes were started with the same settings, so one lane is enough.
        gains[select] = gain.GetLane(0);
    }
    // Runs after all measurements because the reference, select 1, is only measured in the second
    // pass.
    for (int select = 0; select < 4; ++select)
        EXPECT_NEAR(gains[select] / gains[1], products[select], 0.002) << "select " << select;
}

TEST_F(DravnikFilterTest, SubRateOperationsAllocateNothing)
{
    // The model is built before the check starts, so its own construction stays outside what is
    // checked.
    DravnikFilter model(nullptr);
    ExpectSubRateAllocatesNothing<DravnikFilterAudioRateParams>(model);
}

} // namespace
} // namespace Quorvane
