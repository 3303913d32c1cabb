/*
 * Exercises the table of sounding notes: entries ordered by note, lookup by note, removal by
 * position or by track, and a fixed capacity. The helpers build entries from just a note, a track
 * number and a transpose value. The transpose serves as a label that tells entries of the same
 * note apart.
 */
#include "Bank/ActiveNoteTable.h"

#include <gtest/gtest.h>

#include <vector>

#include "TestSupport/AllocationCounter.h"

namespace Quorvane {
namespace {

Track* TrackNumber(int n)
{
    // Only compared, never followed.
    return reinterpret_cast<Track*>(static_cast<std::uintptr_t>(0x1000 * (n + 1)));
}

ActiveNoteTable::Entry EntryOf(int note, int track, int transpose = 0)
{
    return {note, nullptr, 0, TrackNumber(track), 0, transpose};
}

std::vector<std::pair<int, int>> NotesAndTransposes(const ActiveNoteTable& table)
{
    std::vector<std::pair<int, int>> out;
    for (std::size_t i = 0; i < table.GetSize(); ++i)
        out.emplace_back(table[i].note, table[i].transpose);
    return out;
}

TEST(ActiveNoteTableTest, EntriesStaySortedAndANewOneGoesAfterItsEquals)
{
    ActiveNoteTable table;
    for (const auto& [note, transpose] : std::vector<std::pair<int, int>>{{64, 0}, {60, 1}, {64, 2}, {62, 3}, {60, 4}})
        ASSERT_TRUE(table.Insert(EntryOf(note, 0, transpose)));
    EXPECT_EQ(NotesAndTransposes(table),
              (std::vector<std::pair<int, int>>{{60, 1}, {60, 4}, {62, 3}, {64, 0}, {64, 2}}));
    EXPECT_EQ(table.FindFirst(64), 3u);
    // No entry has note 61, so the result is the first one above it: after the two 60s, the 62 at
    // index 2.
    EXPECT_EQ(table.FindFirst(61), 2u);
    EXPECT_EQ(table.FindFirst(100), table.GetSize());
    // Removes {60, 1}; the later 60 with transpose 4 moves up into its place.
    table.RemoveAt(0);
    EXPECT_EQ(table[0].transpose, 4);
}

TEST(ActiveNoteTableTest, RemovingATrackLeavesTheOthers)
{
    ActiveNoteTable table;
    // Tracks alternate, so 61, 63 and 65 belong to track 1 and are the three removed.
    for (int i = 0; i < 6; ++i)
        table.Insert(EntryOf(60 + i, i % 2));
    EXPECT_EQ(table.RemoveTrack(TrackNumber(1)), 3u);
    ASSERT_EQ(table.GetSize(), 3u);
    for (std::size_t i = 0; i < table.GetSize(); ++i)
        EXPECT_EQ(table[i].track, TrackNumber(0));
}

TEST(ActiveNoteTableTest, BeyondItsRoomANoteIsRefusedAndCountedWithoutAllocating)
{
    ActiveNoteTable table;
    EXPECT_EQ(table.GetCapacity(), ActiveNoteTable::kCapacity);
    // Opened after the table exists, so only allocations by later calls count.
    Testing::AllocationCountingScope allocations;
    for (std::size_t i = 0; i < ActiveNoteTable::kCapacity; ++i)
        ASSERT_TRUE(table.Insert(EntryOf(static_cast<int>(i % 128), static_cast<int>(i / 128))));
    EXPECT_FALSE(table.Insert(EntryOf(1, 0)));
    EXPECT_FALSE(table.Insert(EntryOf(2, 0)));
    EXPECT_EQ(table.GetRefusedCount(), 2u);
    EXPECT_EQ(table.GetSize(), ActiveNoteTable::kCapacity);
    table.Clear();
    EXPECT_TRUE(table.Insert(EntryOf(1, 0)));
    EXPECT_EQ(allocations.GetCount(), 0u);
}

} // namespace
} // namespace Quorvane
