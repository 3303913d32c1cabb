#pragma once

#include <array>
#include <cstddef>

namespace Quorvane {

class SoundingTrackData;

// A fixed-room list of a track's sounding data, oldest first: the older data
// a track keeps ringing, and what the sub-rate side hands the control side
// when it takes data away (deactivation, pruning). Appending, removing and
// splicing never allocate, so the audio side may do them; the data a list
// owns are deleted on the control side (Clear, destructor).
//
// Room: every data one performance's four tracks can hold at once (each its
// current data and kMaxOlderData older ones).
//
// Threads: filled in the sub-rate pass or a sub-rate transaction; the owning
// list's data are deleted by whoever holds it on the control side.
class TrackDataList {
public:
    // Older data one track keeps at most: the retirement keeps three ringing
    // unhurried and forces the rest out, which pruning removes every 20 ms.
    static constexpr int kMaxOlderData = 16;
    static constexpr int kCapacity = 4 * (1 + kMaxOlderData);

    TrackDataList() = default;
    // Deletes every data it still holds (control side).
    ~TrackDataList();
    TrackDataList(const TrackDataList&) = delete;
    TrackDataList& operator=(const TrackDataList&) = delete;

    int GetCount() const { return mCount; }
    bool IsEmpty() const { return mCount == 0; }
    bool IsFull() const { return mCount >= kCapacity; }
    // Entry `index` (0 oldest); null outside the list.
    SoundingTrackData* Get(int index) const
    {
        return index >= 0 && index < mCount ? mItems[static_cast<std::size_t>(index)] : nullptr;
    }

    // Appends `data` (the list owns it from now on); false, with nothing
    // taken, for a null data or a full list.
    bool Append(SoundingTrackData* data);
    // Takes entry `index` out (the later ones move up) and hands it to the
    // caller; null outside the list.
    SoundingTrackData* Take(int index);
    // Moves every entry to the end of `target`, in order, as far as it has
    // room; false when some stayed behind.
    bool MoveAllTo(TrackDataList& target);
    // Deletes every data (control side).
    void Clear();

private:
    std::array<SoundingTrackData*, kCapacity> mItems{};
    int mCount = 0;
};

} // namespace Quorvane
