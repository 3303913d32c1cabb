#pragma once

#include "Bank/TrackList.h"

namespace Quorvane {

// The performance's "Tracks": the track list whose deletions, as edits, are
// ChildSignalDeleteActions, so that undoing them also puts back the routing
// of every selector that fed the deleted tracks.
class PerformanceTrackList : public TrackList {
public:
    using TrackList::TrackList;

    UndoableAction* CreateChildDeleteAction(int index, int count) override;
};

} // namespace Quorvane
