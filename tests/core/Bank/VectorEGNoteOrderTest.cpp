#include "Bank/VectorEGNoteOrder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "TestSupport/AllocationCounter.h"

namespace Quorvane::Testing {
namespace {

std::vector<std::uint32_t> Active(const VectorEGNoteOrder& order)
{
    std::vector<std::uint32_t> indexes;
    for (std::uint32_t index : order.GetActive())
        indexes.push_back(index);
    return indexes;
}

// The note's unreleased envelopes, most recent first.
std::vector<std::uint32_t> Unreleased(const VectorEGNoteOrder& order, int note)
{
    std::vector<std::uint32_t> indexes;
    for (std::uint32_t i = order.LastUnreleased(note); i != VectorEGNoteOrder::kNone;
         i = order.PreviousUnreleased(i))
        indexes.push_back(i);
    return indexes;
}

TEST(VectorEGNoteOrderTest, ActiveAndUnreleasedOrdersFollowNotesGoingOnReleasingAndFreeing)
{
    VectorEGNoteOrder order;
    order.Reserve(8);
    order.Grow(6);
    // Envelopes go on out of index order; two notes share note 60.
    order.Activate(4, 60);
    order.Activate(1, 62);
    order.Activate(5, 60);
    order.Activate(0, 64);
    EXPECT_EQ(Active(order), (std::vector<std::uint32_t>{4, 1, 5, 0}));
    EXPECT_EQ(Unreleased(order, 60), (std::vector<std::uint32_t>{5, 4}));
    EXPECT_EQ(order.GetActiveCount(), 4u);

    // A release leaves its note's list only, and a second release changes
    // nothing.
    order.Release(5);
    order.Release(5);
    EXPECT_EQ(Unreleased(order, 60), (std::vector<std::uint32_t>{4}));
    EXPECT_EQ(Active(order), (std::vector<std::uint32_t>{4, 1, 5, 0}));
    EXPECT_TRUE(order.IsActive(5));
    EXPECT_FALSE(order.IsUnreleased(5));

    // Freeing from the middle, the front and the back keeps the order of
    // the rest; an unreleased envelope freed leaves its note's list too.
    order.Deactivate(1);
    EXPECT_EQ(Active(order), (std::vector<std::uint32_t>{4, 5, 0}));
    EXPECT_TRUE(Unreleased(order, 62).empty());
    order.Deactivate(4);
    order.Deactivate(0);
    EXPECT_EQ(Active(order), (std::vector<std::uint32_t>{5}));
    EXPECT_TRUE(Unreleased(order, 60).empty());
    EXPECT_EQ(order.FirstActive(), 5u);
    EXPECT_EQ(order.LastActive(), 5u);
    order.Deactivate(0); // already free
    order.Deactivate(5);
    EXPECT_TRUE(order.IsEmpty());
    EXPECT_EQ(order.FirstActive(), VectorEGNoteOrder::kNone);

    // A freed index comes back last, for another note.
    order.Activate(2, 70);
    order.Activate(4, 71);
    EXPECT_EQ(Active(order), (std::vector<std::uint32_t>{2, 4}));
    EXPECT_EQ(Unreleased(order, 71), (std::vector<std::uint32_t>{4}));
    EXPECT_TRUE(Unreleased(order, 60).empty());
}

TEST(VectorEGNoteOrderTest, GrowingWithinTheReservedRoomAllocatesNothing)
{
    VectorEGNoteOrder order;
    order.Reserve(64);
    order.Grow(8);
    AllocationCountingScope counting;
    order.Grow(64);
    for (std::uint32_t i = 0; i < 64; ++i)
        order.Activate(i, static_cast<int>(i));
    for (std::uint32_t i = 0; i < 64; i += 2)
        order.Deactivate(i);
    EXPECT_EQ(counting.GetCount(), 0u);
    EXPECT_EQ(order.GetActiveCount(), 32u);
}

} // namespace
} // namespace Quorvane::Testing
