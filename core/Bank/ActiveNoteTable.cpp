/*
 * Keeps a bounded list of entries sorted by note, so that FindFirst can locate a note by binary
 * search.
 */
#include "Bank/ActiveNoteTable.h"

#include <algorithm>

namespace Quorvane {

ActiveNoteTable::ActiveNoteTable()
{
    // Insert never exceeds this capacity, so the vector does not reallocate afterwards.
    mEntries.reserve(kCapacity);
}

bool ActiveNoteTable::Insert(const Entry& entry)
{
    if (mEntries.size() >= kCapacity) {
        ++mRefused;
        return false;
    }
    // The upper bound places an entry behind those of the same note, which keeps them in order of
    // arrival.
    const auto after = std::upper_bound(mEntries.begin(), mEntries.end(), entry.note,
                                        [](int note, const Entry& existing) { return note < existing.note; });
    mEntries.insert(after, entry);
    return true;
}

void ActiveNoteTable::RemoveAt(std::size_t index)
{
    if (index < mEntries.size())
        mEntries.erase(mEntries.begin() + static_cast<std::ptrdiff_t>(index));
}

std::size_t ActiveNoteTable::RemoveTrack(const Track* track)
{
    const std::size_t before = mEntries.size();
    std::erase_if(mEntries, [track](const Entry& entry) { return entry.track == track; });
    return before - mEntries.size();
}

// Gives the position where the note would start, whether or not it is present: with notes 60, 60,
// 64, asking for 60 gives 0, 62 gives 2 and 65 gives 3, the size. Callers must check the index and
// the note found.
std::size_t ActiveNoteTable::FindFirst(int note) const
{
    const auto first = std::lower_bound(mEntries.begin(), mEntries.end(), note,
                                        [](const Entry& existing, int value) { return existing.note < value; });
    return static_cast<std::size_t>(first - mEntries.begin());
}

} // namespace Quorvane
