#include "SubRate/Components/Filter/FilterDspHolder.h"

#include <gtest/gtest.h>

#include <new>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "FilterDspHarness.h"
#include "FilterModelBlocks.h"
#include "FilterVoiceDriver.h"

namespace Quorvane::FilterTest {
namespace FilterDspHolderTests {

static_assert(std::is_trivially_destructible_v<FilterAudioRateRecord>);
static_assert(std::is_trivially_destructible_v<FilterDspHolder>);

constexpr LaneSetup kLanesA{{60.0f, 72.0f, 84.0f, 96.0f}, {0.2f, 0.5f, 0.7f, 0.9f}};
constexpr LaneSetup kLanesB{{50.0f, 65.0f, 90.0f, 100.0f}, {0.1f, 0.3f, 0.6f, 0.8f}};

// Builds `block` in the record's storage as the block of `type`.
template <class Block>
Block& HoldBlock(FilterAudioRateRecord& record, std::int32_t type, const Block& block)
{
    auto* held = new (record.GetStorage()) Block(block);
    record.Hold(type, held);
    return *held;
}

struct DspCase {
    std::int32_t type;
    const std::type_info* dsp;
};

TEST(FilterDspHolderTest, EachTypeBuildsItsDspAndOtherIdsNone)
{
    const DspCase cases[] = {
        {0, nullptr},
        {1, &typeid(CascadeLowPassFilterDsp<2>)},
        {2, &typeid(CascadeLowPassFilterDsp<4>)},
        {3, &typeid(TwoPoleResonantFilterDsp)},
        {4, &typeid(FourPoleResonantFilterDsp)},
        {5, &typeid(ZR90LowPassFilterDsp)},
        {6, &typeid(DravnikFilterDsp)},
        {7, &typeid(VantrelRev3FilterDsp)},
        {8, &typeid(TwoPoleResonantFilterDsp)},
        {9, &typeid(FourPoleResonantFilterDsp)},
        {10, &typeid(ZR90HighPassFilterDsp)},
        {11, &typeid(TwoPoleResonantFilterDsp)},
        {12, &typeid(FourPoleResonantFilterDsp)},
        {13, &typeid(TwoPoleResonantFilterDsp)},
        {14, &typeid(FourPoleResonantFilterDsp)},
        {15, &typeid(TwoPoleMultiFilterDsp)},
        {16, nullptr},
        {-1, nullptr},
    };
    alignas(kFilterDspStorageAlignment) static unsigned char storage[kFilterDspStorageSize];
    for (const DspCase& c : cases) {
        FilterDspBase* dsp = ConstructFilterDsp(c.type, storage, 0.5f);
        if (c.dsp == nullptr) {
            EXPECT_EQ(dsp, nullptr) << "type " << c.type;
            continue;
        }
        ASSERT_NE(dsp, nullptr) << "type " << c.type;
        EXPECT_EQ(typeid(*dsp), *c.dsp) << "type " << c.type;
        EXPECT_EQ(dsp->GetGainSplit(), 0.5f);
        EXPECT_EQ(FilterLanes::MaskBits(dsp->GetRampHoldLanes()), 0u);
    }
}

TEST(FilterDspHolderTest, StorageHoldsEveryBlockAndDsp)
{
    EXPECT_GE(kFilterBlockStorageSize, sizeof(FourPoleResonantFilterAudioRateParams));
    EXPECT_GE(kFilterBlockStorageSize, sizeof(VantrelFilterAudioRateParams));
    EXPECT_GE(kFilterDspStorageSize, sizeof(VantrelRev3FilterDsp));
    EXPECT_GE(kFilterDspStorageSize, sizeof(ZR90LowPassFilterDsp));
    EXPECT_EQ(kFilterBlockStorageAlignment % 16, 0u);
    EXPECT_GE(kFilterAudioRateRecordSize, kFilterBlockStorageSize);
    EXPECT_GE(kFilterDspHolderSize, kFilterDspStorageSize);
}

// The holder follows its record: a new block (new type, or the same type
// built again) gives a fresh DSP with every lane at the block's start
// values and no ramp-hold lanes; an empty record drops the DSP.
TEST(FilterDspHolderTest, SyncFollowsTheRecord)
{
    FilterAudioRateRecord record;
    FilterDspHolder holder;
    holder.SetGainSplit(2.0f);
    EXPECT_FALSE(holder.Sync(record));
    EXPECT_EQ(holder.GetDsp(), nullptr);

    TwoPoleResonantFilterAudioRateParams block = MakeTwoPoleBlock(MmfType::LowPass, kLanesA);
    block.inputTrim = Float4(0.25f, 0.5f, 0.75f, 1.0f);
    HoldBlock(record, 3, block);
    ASSERT_TRUE(holder.Sync(record));
    ASSERT_NE(holder.GetDsp(), nullptr);
    EXPECT_EQ(holder.GetType(), 3);
    EXPECT_EQ(FilterLanes::MaskBits(holder.GetDsp()->GetRampHoldLanes()), 0u);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_FLOAT_EQ(holder.GetDsp()->GetInputGain().value.GetLane(lane), 2.0f * 0.25f * (lane + 1));
    EXPECT_FALSE(holder.Sync(record));

    // Ramp the DSP away from its start, then rebuild the same type: the new
    // DSP starts from the block's start values again.
    block.inputTrim = Float4(1.0f);
    HoldBlock(record, 3, block);
    ASSERT_TRUE(holder.Sync(record));
    EXPECT_FLOAT_EQ(holder.GetDsp()->GetInputGain().value.GetLane(0), 2.0f);
    EXPECT_EQ(FilterLanes::MaskBits(holder.GetDsp()->GetInputGain().increment), 0u);

    HoldBlock(record, 1, MakeCascadeBlock(2, kLanesA.note));
    ASSERT_TRUE(holder.Sync(record));
    EXPECT_EQ(typeid(*holder.GetDsp()), typeid(CascadeLowPassFilterDsp<2>));

    record.Clear();
    EXPECT_TRUE(holder.Sync(record));
    EXPECT_EQ(holder.GetDsp(), nullptr);
    EXPECT_EQ(holder.GetType(), 0);
    EXPECT_FALSE(holder.Sync(record));
}

// A lane handed to another vector of the same type in the middle of a note
// continues sample for sample like the uninterrupted render.
TEST(FilterDspHolderTest, LaneCopyBetweenEqualTypesContinues)
{
    FilterAudioRateRecord recordA;
    FilterAudioRateRecord recordB;
    HoldBlock(recordA, 4, MakeFourPoleBlock(MmfType::LowPass, kLanesA));
    HoldBlock(recordB, 4, MakeFourPoleBlock(MmfType::LowPass, kLanesB));
    FilterVoiceDriver a;
    FilterVoiceDriver b;
    const std::vector<Float4> noise = WhiteNoise(kFrames * 30, 7u);
    Float4 framesA[kFrames * 2];
    Float4 framesB[kFrames * 2];
    constexpr int kSourceLane = 1;
    constexpr int kDestinationLane = 3;
    for (int block = 0; block < 30; ++block) {
        for (int f = 0; f < kFrames; ++f) {
            framesA[2 * f] = framesB[2 * f] = noise[block * kFrames + f];
            framesA[2 * f + 1] = framesB[2 * f + 1] = noise[block * kFrames + f] * Float4(0.5f);
        }
        if (block == 15) {
            ASSERT_TRUE(recordB.CopyLane(kDestinationLane, kSourceLane, recordA));
            b.holder.CopyLane(kDestinationLane, kSourceLane, a.holder, recordB);
        }
        if (block >= 15) {
            for (int i = 0; i < kFrames * 2; ++i)
                framesB[i] = FilterLanes::WithLane(framesB[i], kDestinationLane, framesA[i].GetLane(kSourceLane));
        }
        a.RenderBlock(recordA, framesA, true, block % 3 != 2);
        b.RenderBlock(recordB, framesB, true, block % 3 != 2);
        if (block >= 15) {
            for (int i = 0; i < kFrames * 2; ++i)
                ASSERT_EQ(framesB[i].GetLane(kDestinationLane), framesA[i].GetLane(kSourceLane)) << block;
        }
    }
}

// Across types neither the block nor the DSP lane is copied: the
// destination lane starts from its own block's start values; a holder that
// has not followed its record yet leaves the lane to its next Sync.
TEST(FilterDspHolderTest, LaneCopyAcrossTypesStartsTheLane)
{
    FilterAudioRateRecord source;
    FilterAudioRateRecord destination;
    HoldBlock(source, 3, MakeTwoPoleBlock(MmfType::LowPass, kLanesA));
    CascadeLowPassFilterAudioRateParams cascade = MakeCascadeBlock(2, kLanesB.note);
    cascade.inputTrim = Float4(0.5f);
    CascadeLowPassFilterAudioRateParams& held = HoldBlock(destination, 1, cascade);
    FilterVoiceDriver a;
    FilterVoiceDriver b;
    Float4 frames[kFrames * 2] = {};
    a.RenderBlock(source, frames, false);
    b.RenderBlock(destination, frames, false);
    // Move lane 0's ramp away from the start and hold lane 2.
    held.inputTrim = Float4(1.0f);
    b.RenderBlock(destination, frames, false);
    b.holder.GetDsp()->SetRampHoldLanes(FilterLanes::MaskFromBits(0x5u));
    held.inputTrim = Float4(0.25f);

    EXPECT_FALSE(destination.CopyLane(2, 0, source));
    EXPECT_FLOAT_EQ(held.inputTrim.GetLane(2), 0.25f);
    b.holder.CopyLane(2, 0, a.holder, destination);
    const FilterDspBase& dsp = *b.holder.GetDsp();
    EXPECT_FLOAT_EQ(dsp.GetInputGain().value.GetLane(2), 0.25f);
    EXPECT_EQ(dsp.GetInputGain().increment.GetLane(2), 0.0f);
    EXPECT_NE(dsp.GetInputGain().value.GetLane(1), 0.25f);
    EXPECT_EQ(FilterLanes::MaskBits(dsp.GetRampHoldLanes()), 0x1u);

    // A holder behind its record: nothing now, every lane at the next Sync.
    HoldBlock(destination, 3, MakeTwoPoleBlock(MmfType::HighPass, kLanesB));
    b.holder.CopyLane(1, 0, a.holder, destination);
    EXPECT_EQ(b.holder.GetType(), 1);
    EXPECT_TRUE(b.holder.Sync(destination));
    EXPECT_EQ(b.holder.GetType(), 3);
}

} // namespace FilterDspHolderTests
} // namespace Quorvane::FilterTest
