/*
 * Checks the building blocks that delay effects share, each on its own and mostly against worked
 * numbers. The conversion tests call stateless functions that turn note length, tempo or percent
 * into lengths and coefficients. The ring tests attach a small word buffer and follow the
 * per-frame order of write, read, advance, because a tap of length 0 must find the sample just
 * written. The usage tests run in an effect rig's context: a report only queues an edit, and the
 * meter shows it after the sub-rate tasks are drained.
 */
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Modules/Effects/DelayLine/DampingFilterPair.h"
#include "Modules/Effects/DelayLine/DelayLineUsageMeter.h"
#include "Modules/Effects/DelayLine/DelayLineUsageReport.h"
#include "Modules/Effects/DelayLine/DelayNoteLengthTable.h"
#include "Modules/Effects/DelayLine/DelayRing.h"
#include "Modules/Effects/DelayLine/DelayTimeSmoothing.h"
#include "Modules/Effects/DelayLine/TempoSyncedDelayLength.h"
#include "Modules/Effects/LCRDelay/EffectAlgorithmLCRDelay.h"
#include "Modules/Effects/LCRDelay/LCRDelayDescriptors.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/RunOnAudioThread.h"

namespace Quorvane {
namespace {

using Testing::EffectRig;

TEST(DelayLineTest, NoteLengthTableGivesTheNotesPerWholeNote)
{
    // The table stores notes per whole note divided by 96, so entry 12 holds 4/96 and the product
    // with 96 gives 4 back.
    const struct {
        int entry;
        double notesPerWhole;
    } cases[] = {{0, 96}, {1, 48}, {3, 32}, {6, 16}, {9, 8}, {12, 4}, {14, 8.0 / 3.0}, {15, 2},
                 {18, 1}, {21, 0.5}, {24, 0.25}};
    for (const auto& c : cases)
        EXPECT_NEAR(DelayNoteLengthTable::GetValue(c.entry) * 96.0, c.notesPerWhole, 1e-12) << c.entry;
}

TEST(DelayLineTest, TempoSyncedLengthExamples)
{
    // The expected lengths fit 48000 x 240 / (tempo x notes per whole) x times. For entry 6, three
    // times at 120 BPM: 11520000 / (120 x 16) = 6000, times 3 = 18000.
    const struct {
        int entry, times;
        float tempo, samples;
    } cases[] = {
        {12, 1, 120.0f, 24000.0f},     // a quarter at 120 BPM
        {9, 1, 120.0f, 12000.0f},      // an eighth
        {6, 3, 120.0f, 18000.0f},      // three sixteenths
        {15, 1, 60.0f, 96000.0f},      // a half at 60 BPM
        {7, 1, 100.0f, 9600.0f},       // an eighth triplet at 100 BPM
        {24, 32, 40.0f, 36864000.0f},  // 32 double breves at 40 BPM: beyond any line
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(TempoSyncedDelayLength::ComputeLength(c.entry, c.times, c.tempo), c.samples) << c.entry;
    // A tempo of 0 yields an infinite length instead of a clamped one, so whoever uses the result
    // must cope with infinity, as TruncateUsage does below.
    EXPECT_TRUE(std::isinf(TempoSyncedDelayLength::ComputeLength(12, 1, 0.0f)));
}

TEST(DelayLineTest, SmoothingCoefficient)
{
    EXPECT_EQ(DelayTimeSmoothing::ComputeCoefficient(false, 0.3f), 1.0f);
    EXPECT_EQ(DelayTimeSmoothing::ComputeCoefficient(true, 0.0f), 0.000030517578125f);
    // The sum is 21/32768, so full smoothing percent moves 21 times as fast as 0 %, whose
    // coefficient is 1/32768.
    EXPECT_FLOAT_EQ(DelayTimeSmoothing::ComputeCoefficient(true, 1.0f), 5.0f / 8192.0f + 1.0f / 32768.0f);
    // Off: the state jumps in one frame; at 0 % it moves 2^-15 of the way.
    double state = 100.0;
    DelayTimeSmoothing::Follow(state, 500.0f, 1.0f);
    EXPECT_EQ(state, 500.0);
    // The gap is 32768 and the coefficient 1/32768, so one step moves the state by exactly 1, from
    // 500 to 501.
    DelayTimeSmoothing::Follow(state, 500.0f + 32768.0f, DelayTimeSmoothing::ComputeCoefficient(true, 0.0f));
    EXPECT_DOUBLE_EQ(state, 501.0);
}

TEST(DelayLineTest, RingNeverReadsBeforeItsFirstWriteAndInterpolates)
{
    // NaN makes a forbidden read visible: even a weight of 0 times NaN is NaN, so an unwritten
    // word has to be muted and cannot merely be weighted away.
    std::vector<std::uint32_t> memory(16, 0x7fc00000u);  // NaN everywhere
    DelayRing<16> ring{};
    ring.Attach(memory.data());
    std::vector<float> taps;
    // The impulse in frame 1: in frame 0 even a tap of length 0 is muted,
    // since the older of its two samples was never written.
    for (int n = 0; n < 40; ++n) {
        ring.Write(n == 1 ? 1.0f : 0.0f);
        taps.push_back(ring.Read(3.25f));
        EXPECT_EQ(ring.Read(0.0f), n == 1 ? 1.0f : 0.0f) << n;
        ring.Advance();
        // The flag rises with the 16th advance, when the counter reaches 16 and every word of the
        // line has been written once.
        EXPECT_EQ(ring.wrapped, n + 1 > 15) << n;
    }
    for (std::size_t n = 0; n < taps.size(); ++n) {
        ASSERT_FALSE(std::isnan(taps[n])) << n;
        // A length of 3.25 weighs the sample 3 frames back by 0.75 and the one 4 frames back by
        // 0.25. The impulse of frame 1 therefore appears in frames 4 and 5.
        const float expected = n == 4 ? 0.75f : (n == 5 ? 0.25f : 0.0f);
        EXPECT_FLOAT_EQ(taps[n], expected) << n;
    }
    // Lengths beyond the line wrap inside it; negative and NaN read at 0.
    EXPECT_EQ(ring.Read(-5.0f), ring.Read(0.0f));
    EXPECT_EQ(ring.Read(std::nanf("")), ring.Read(0.0f));
    EXPECT_EQ(ring.Read(1e30f), ring.Read(0.0f));
}

TEST(DelayLineTest, RingCounterWrapsAtTwoToThe32KeepingTheFlag)
{
    std::vector<std::uint32_t> memory(8, 0);
    DelayRing<8> ring{};
    ring.Attach(memory.data());
    // The flag is set by hand because a counter that has wrapped to 0 looks like that of a fresh
    // ring; only the flag still tells that the line is full.
    ring.writeCounter = 0xffffffffu;
    ring.wrapped = true;
    ring.Write(2.0f);
    ring.Advance();
    EXPECT_EQ(ring.writeCounter, 0u);
    EXPECT_TRUE(ring.wrapped);
    ring.Write(3.0f);
    // The 2 was written at counter 0xffffffff, which is word 7, and the 3 at counter 0, word 0.
    // One frame back from word 0 must reach word 7, which works because the line size divides
    // 2^32.
    EXPECT_EQ(ring.ReadWhole(1), 2.0f);
}

// Advance by n is n single advances (counter and flag), from a fresh ring,
// from one just short of its end and across 2^32; a split length reads as
// the length it came from.
TEST(DelayLineTest, RingAdvancesByManyFramesAsByOneAtATime)
{
    struct Case {
        std::uint32_t counter;
        bool wrapped;
        std::uint32_t frames;
    };
    // For 16 words the flag's limit lies between 15 and 16: 3 + 12 = 15 leaves it clear, 3 + 13 =
    // 16 sets it. The last case runs from 0xfffffff0 over 2^32 to 48 and has to keep the flag.
    for (const Case& c : {Case{0, false, 64}, Case{0, false, 15}, Case{3, false, 12}, Case{3, false, 13},
                          Case{0xfffffff0u, true, 64}}) {
        DelayRing<16> many{};
        many.writeCounter = c.counter;
        many.wrapped = c.wrapped;
        DelayRing<16> single = many;
        many.Advance(c.frames);
        for (std::uint32_t i = 0; i < c.frames; ++i)
            single.Advance();
        EXPECT_EQ(many.writeCounter, single.writeCounter) << c.counter << " " << c.frames;
        EXPECT_EQ(many.wrapped, single.wrapped) << c.counter << " " << c.frames;
    }

    std::vector<std::uint32_t> memory(16, 0);
    DelayRing<16> ring{};
    ring.Attach(memory.data());
    for (int n = 0; n < 20; ++n) {
        // Squares rise by a different step each frame, so a wrong whole part or fraction changes
        // the value read. Twenty frames cover both the partly written and the wrapped line.
        ring.Write(static_cast<float>(n * n));
        for (float length : {0.0f, 2.5f, 7.75f, -1.0f, std::nanf(""), 1e30f})
            EXPECT_EQ(ring.Read(DelayRing<16>::Split(length)), ring.Read(length)) << n << " " << length;
        ring.Advance();
    }
    EXPECT_EQ(DelayRing<16>::Split(7.75f).whole, 7u);
    EXPECT_EQ(DelayRing<16>::Split(7.75f).fraction, 0.75f);
}

TEST(DelayLineTest, LowDampingLaws)
{
    // 1 and 50 % lie on -1 + percent / 1000, 51 and 100 % on -0.95 + 0.009 x (percent - 50). At 0
    // % the first line would reach -1; the expected value stops short of it at -0.99999.
    const struct {
        float percent, k;
    } lcr[] = {{0.0f, -0.99999f}, {1.0f, -0.999f}, {50.0f, -0.95f}, {51.0f, -0.941f}, {100.0f, -0.5f}};
    for (const auto& c : lcr)
        EXPECT_NEAR(LowDamping::CoefficientFromPercent(c.percent), c.k, 1e-6f) << c.percent;
    // These values match the percent law at 1 + 99 x fraction: 0.495 gives 50.005, just past the
    // bend, which the tolerance of 1e-4 absorbs.
    const struct {
        float fraction, k;
    } tape[] = {{0.0f, -0.999f}, {0.495f, -0.95f}, {1.0f, -0.5f}};
    for (const auto& c : tape)
        EXPECT_NEAR(LowDamping::TapeEchoCoefficient(c.fraction), c.k, 1e-4f) << c.fraction;
}

TEST(DelayLineTest, FullHighDampingStopsNewSignalAndTheRestDecaysByMinusK)
{
    DampingFilterPair pair{};
    // Some history first, undamped.
    for (int i = 0; i < 10; ++i)
        pair.Process(1.0f, 1.0f, -0.9f);
    // With a high-damping argument of 0 the low-pass state must stay frozen whatever comes in. The
    // high-pass then sees no change at its input, and its output shrinks by the factor 0.9 per
    // frame.
    const float low = pair.low;
    float previous = pair.high;
    for (int i = 0; i < 50; ++i) {
        const float out = pair.Process(i % 2 == 0 ? 5.0f : -5.0f, 0.0f, -0.9f);
        EXPECT_EQ(pair.low, low);
        EXPECT_FLOAT_EQ(out, previous * 0.9f);
        previous = out;
    }
    // No damping at all: DC passes the low-pass unchanged.
    DampingFilterPair open{};
    // From a zero state the high-pass scales its first input by (1 - k) / 2 = 0.95, so 0.25 comes
    // out as 0.2375.
    EXPECT_EQ(open.Process(0.25f, 1.0f, -0.9f), 0.25f * 0.5f - 0.25f * 0.5f * -0.9f);
    EXPECT_EQ(open.low, 0.25f);
}

// A stand-alone meter with the L/C/R Delay's full scale, in the rig's
// context (its edits run when the test drains the sub-rate tasks).
class UsageReportTest : public testing::Test {
protected:
    UsageReportTest() : mRig(EffectRig::Make<EffectAlgorithmLCRDelay>())
    {
        mMeter.Initialize("Delay Line Usage",
                          const_cast<DelayLineUsageMeterParameterDescriptor*>(
                              &GetLCRDelayDescriptors().delayLineUsageMeter),
                          ParameterValue(std::int32_t{0}), 1);
    }
    // Returns how many tasks ran, which lets a test prove that a report queued exactly one edit.
    std::size_t Drain() { return mRig->GetContext().DrainSubrateTasks(); }

    std::unique_ptr<EffectRig> mRig;
    DelayLineUsageMeter mMeter;
};

TEST_F(UsageReportTest, OnlyAChangedTruncatedUsageIsEdited)
{
    // The caller keeps the last usage sent; Report compares the truncated value with it and
    // updates it once the edit is queued.
    std::int32_t last = 0;
    EXPECT_TRUE(DelayLineUsageReport::Report(mMeter, 24000.7f, last));
    EXPECT_EQ(last, 24000);
    EXPECT_FALSE(DelayLineUsageReport::Report(mMeter, 24000.2f, last));
    // One task, not two: 24000.2 truncates to the 24000 already sent, so the second call posted
    // nothing.
    EXPECT_EQ(Drain(), 1u);
    EXPECT_EQ(mMeter.GetValue().GetAsInt(), 24000);
    // Beyond the full scale the meter shows it, the block keeps the usage.
    EXPECT_TRUE(DelayLineUsageReport::Report(mMeter, 46080000.0f, last));
    EXPECT_EQ(last, 46080000);
    Drain();
    EXPECT_EQ(mMeter.GetValue().GetAsInt(), 262144);
    EXPECT_EQ(mMeter.GetName(), std::string("Delay Line Usage"));
    EXPECT_EQ(mMeter.GetIntervalMs(), 1000);
    EXPECT_FALSE(mMeter.IsActive());
}

TEST_F(UsageReportTest, TruncationSaturates)
{
    EXPECT_EQ(DelayLineUsageReport::TruncateUsage(24000.99f), 24000);
    // Converting infinity, NaN or an oversized float to an integer is undefined in C++, so these
    // inputs need their own results.
    EXPECT_EQ(DelayLineUsageReport::TruncateUsage(INFINITY), INT32_MAX);
    EXPECT_EQ(DelayLineUsageReport::TruncateUsage(std::nanf("")), 0);
}

TEST_F(UsageReportTest, AReportRefusedByAFullAudioRingIsRetriedWithTheNextBlock)
{
    SubrateTaskQueue& queue = mRig->GetContext().GetSubrateTaskQueue();
    std::int32_t last = 0;
    bool refused = true;
    Testing::RunOnAudioThread(mRig->GetContext(), [&] {
        // Fill the audio thread's ring.
        while (queue.PostFromAudio(kNoObjectId, [] {})) {
        }
        refused = !DelayLineUsageReport::Report(mMeter, 1000.0f, last);
    });
    EXPECT_TRUE(refused);
    // The refused report must leave the remembered usage alone; otherwise the next block would
    // take 1000 as already sent and the meter would never get it.
    EXPECT_EQ(last, 0);
    // At least two refusals: the post that ended the filling loop and the report itself.
    EXPECT_GE(queue.GetAudioRefusedCount(), 2u);
    // Running the filler tasks empties the ring and makes room for the retry.
    Drain();
    EXPECT_EQ(mMeter.GetValue().GetAsInt(), 0);

    bool queued = false;
    Testing::RunOnAudioThread(mRig->GetContext(), [&] { queued = DelayLineUsageReport::Report(mMeter, 1000.0f, last); });
    EXPECT_TRUE(queued);
    EXPECT_EQ(last, 1000);
    EXPECT_EQ(Drain(), 1u);
    EXPECT_EQ(mMeter.GetValue().GetAsInt(), 1000);
}

} // namespace
} // namespace Quorvane
