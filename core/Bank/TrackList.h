#pragma once

#include "Bank/DynamicTrack.h"
#include "SubRate/Mixer/PerformanceSignalList.h"

namespace Quorvane {

// A performance's "Tracks": at most four DynamicTracks named by position.
// After every addition, removal or rearrangement the tracks from the first
// that moved on are renamed by position, the listeners are told, and the
// tracks the user has not named get their default names again (ordinals
// follow the new order). Children are stored as "Track".
//
// Threads: control side under the object-tree lock; the signal accessors
// also on the audio side.
class TrackList : public PerformanceSignalList<DynamicTrack, 4> {
public:
    static constexpr int kMaxTracks = 4;

    // `performance` (may be null) is given to every track the list creates.
    explicit TrackList(MixerPerformance* performance, const char* name = "Tracks");

    Object* CreateChild(int index) override;
    const char* GetChildStorageTypeName() override { return "Track"; }

    void HandleChildrenAdded(int index, int count) override;
    void HandleChildrenRemoved(int index, int count) override;
    void HandleChildrenRearranged(const std::vector<int>& newPositions) override;

    // Every track from `first` on that the user has not named takes its
    // default name.
    void RefreshDefaultNames(int first);

    // Sums over all tracks of their insert effects and of their patches.
    int GetTotalInsertEffects() const;
    int GetTotalPatches() const;

    DynamicTrack* GetTrack(int index) const { return GetSignal(index); }
    MixerPerformance* GetMixerPerformance() const { return mPerformance; }

private:
    MixerPerformance* const mPerformance;
};

} // namespace Quorvane
