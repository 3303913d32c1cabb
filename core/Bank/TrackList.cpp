/*
 * Creates a performance's tracks, keeps their default names in step with their positions and sums
 * effect and patch counts over them. Each change handler lets the base class finish before it
 * refreshes names.
 */
#include "Bank/TrackList.h"

namespace Quorvane {

TrackList::TrackList(MixerPerformance* performance, const char* name)
    : PerformanceSignalList(name), mPerformance(performance)
{
}

Object* TrackList::CreateChild(int index)
{
    return new DynamicTrack(GetDynamicChildName(index), mPerformance);
}

void TrackList::HandleChildrenAdded(int index, int count)
{
    PerformanceSignalList::HandleChildrenAdded(index, count);
    RefreshDefaultNames(index);
}

void TrackList::HandleChildrenRemoved(int index, int count)
{
    PerformanceSignalList::HandleChildrenRemoved(index, count);
    // The track that followed the removed ones now sits at `index`: with four tracks and entry 1
    // removed, entries 1 and 2 are refreshed.
    RefreshDefaultNames(index);
}

void TrackList::HandleChildrenRearranged(const std::vector<int>& newPositions)
{
    PerformanceSignalList::HandleChildrenRearranged(newPositions);
    // A rearrangement can move any entry, so the refresh starts at 0.
    RefreshDefaultNames(0);
}

void TrackList::RefreshDefaultNames(int first)
{
    const int count = GetSignalCount();
    for (int i = first < 0 ? 0 : first; i < count; ++i)
        if (DynamicTrack* track = GetSignal(i))
            track->UpdateName();
}

int TrackList::GetTotalInsertEffects() const
{
    int total = 0;
    const int count = GetSignalCount();
    // An empty position, or a dynamic track that holds no track, adds nothing to the sum.
    for (int i = 0; i < count; ++i)
        if (Track* track = GetSignal(i) != nullptr ? GetSignal(i)->GetTrack() : nullptr)
            total += track->GetNumInsertEffects();
    return total;
}

int TrackList::GetTotalPatches() const
{
    int total = 0;
    const int count = GetSignalCount();
    for (int i = 0; i < count; ++i)
        if (Track* track = GetSignal(i) != nullptr ? GetSignal(i)->GetTrack() : nullptr)
            total += track->GetNumPatches();
    return total;
}

} // namespace Quorvane
