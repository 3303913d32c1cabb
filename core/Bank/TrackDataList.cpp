/*
 * Keeps owned pointers packed at the front of a fixed array, so index 0 stays the oldest entry and
 * the slots from mCount on are null.
 */
#include "Bank/TrackDataList.h"

#include "Bank/SoundingTrackData.h"

namespace Quorvane {

TrackDataList::~TrackDataList()
{
    Clear();
}

bool TrackDataList::Append(SoundingTrackData* data)
{
    if (data == nullptr || IsFull())
        return false;
    mItems[static_cast<std::size_t>(mCount++)] = data;
    return true;
}

SoundingTrackData* TrackDataList::Take(int index)
{
    if (index < 0 || index >= mCount)
        return nullptr;
    SoundingTrackData* data = mItems[static_cast<std::size_t>(index)];
    for (int i = index + 1; i < mCount; ++i)
        mItems[static_cast<std::size_t>(i - 1)] = mItems[static_cast<std::size_t>(i)];
    mItems[static_cast<std::size_t>(--mCount)] = nullptr;
    return data;
}

bool TrackDataList::MoveAllTo(TrackDataList& target)
{
    // Room is checked before Take, since an entry refused by Append would already have left this
    // list and leak.
    while (mCount > 0 && !target.IsFull())
        target.Append(Take(0));
    return mCount == 0;
}

void TrackDataList::Clear()
{
    // Taking from the back shifts no entries.
    while (mCount > 0)
        delete Take(mCount - 1);
}

} // namespace Quorvane
