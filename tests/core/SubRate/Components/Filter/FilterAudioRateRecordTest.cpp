/*
 * Checks how an audio-rate record is cloned and how single lanes move between records. Each record
 * holds a type, a generation and a block that lives inside the record's own storage, so blocks are
 * constructed there before Hold announces them.
 */
#include "SubRate/Components/Filter/FilterAudioRateRecord.h"

#include <gtest/gtest.h>

#include <new>

#include "FilterModelBlocks.h"

namespace Quorvane::FilterTest {
namespace {

template <class Block>
Block& HoldBlock(FilterAudioRateRecord& record, std::int32_t type, const Block& block)
{
    // Builds the copy in the record's storage, which must suit Block in size and alignment.
    auto* held = new (record.GetStorage()) Block(block);
    record.Hold(type, held);
    return *held;
}

TEST(FilterAudioRateRecordTest, CloneCopiesTypeAndBlockIntoOwnStorage)
{
    FilterAudioRateRecord source;
    HoldBlock(source, 6, DravnikFilterAudioRateParams{});
    static_cast<DravnikFilterAudioRateParams*>(source.GetBlock())->gainSelect = 3;
    FilterAudioRateRecord copy;
    copy.CloneFrom(source);
    EXPECT_EQ(copy.GetType(), 6);
    EXPECT_EQ(copy.GetGeneration(), source.GetGeneration());
    ASSERT_NE(copy.GetBlock(), nullptr);
    // The clone must point into its own storage, or it would dangle once the source is gone.
    EXPECT_EQ(static_cast<void*>(copy.GetBlock()), copy.GetStorage());
    EXPECT_EQ(static_cast<DravnikFilterAudioRateParams*>(copy.GetBlock())->gainSelect, 3);

    FilterAudioRateRecord empty;
    // Cloning an empty record also drops the block held before.
    copy.CloneFrom(empty);
    EXPECT_EQ(copy.GetType(), 0);
    EXPECT_EQ(copy.GetBlock(), nullptr);
}

// A lane moves only between blocks of the same type.
TEST(FilterAudioRateRecordTest, CopiesALaneOnlyBetweenEqualTypes)
{
    const float notesA[4] = {40.0f, 50.0f, 60.0f, 70.0f};
    const float notesB[4] = {80.0f, 90.0f, 100.0f, 110.0f};
    FilterAudioRateRecord source;
    FilterAudioRateRecord destination;
    FilterAudioRateRecord empty;
    const CascadeLowPassFilterAudioRateParams& from = HoldBlock(source, 1, MakeCascadeBlock(2, notesA));
    CascadeLowPassFilterAudioRateParams& to = HoldBlock(destination, 1, MakeCascadeBlock(2, notesB));
    ASSERT_TRUE(destination.CopyLane(3, 0, source));
    EXPECT_EQ(to.targetCoefficient.GetLane(3), from.targetCoefficient.GetLane(0));
    // The neighbouring lane must keep its value.
    EXPECT_NE(to.targetCoefficient.GetLane(2), from.targetCoefficient.GetLane(0));

    // Replaces the block behind `from`, which must not be read after this. `to` stays valid.
    HoldBlock(source, 2, MakeCascadeBlock(4, notesA));
    const float before = to.targetCoefficient.GetLane(1);
    // Unequal types or an empty side return false and change nothing.
    EXPECT_FALSE(destination.CopyLane(1, 0, source));
    EXPECT_FALSE(destination.CopyLane(1, 0, empty));
    EXPECT_FALSE(empty.CopyLane(1, 0, destination));
    EXPECT_EQ(to.targetCoefficient.GetLane(1), before);
}

} // namespace
} // namespace Quorvane::FilterTest
