/*
 * Keeps the list of aux tracks that a track output or send can choose, and keeps the selected
 * value on the same track while the performance changes. Rebuild scans the performance into a
 * sorted array of track indices, and the name, route and identifier lookups read that array. Each
 * track event compares the list before or after a rebuild to find which entries came or went, then
 * shifts the selection and notifies listeners. The order matters, since a rebuild discards the old
 * indices. The array is atomic because route lookups also run in the sub-rate pass.
 */
#include "SubRate/Mixer/OutputBusSelector.h"

#include <algorithm>

#include "SubRate/Mixer/MixerSignalIdentifier.pb.h"

namespace Quorvane {

namespace {

using ZarnProtocolMessage::MixerSignalIdentifier;

int TrackType(MixerTrack& track)
{
    Object* type = track.GetTypeParameter();
    // A track without a type parameter, or with a non-integer one, counts as type 0, which is not
    // kAuxTrackType, so it stays unlisted.
    if (type == nullptr)
        return 0;
    const ParameterValue value = type->GetValue();
    return value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
}

} // namespace

// ----- The aux-track group. -----

MixerRouteCode OutputBusSelector::AuxTrackSourceGroup::GetRouteCode(const SignalPosition& position) const
{
    MixerPerformance* performance = mSelector.GetPerformance();
    const int trackIndex = GetTrackIndex(position.index);
    MixerTrack* track = performance != nullptr && trackIndex >= 0 ? performance->GetTrack(trackIndex) : nullptr;
    if (track == nullptr)
        return MixerRouteCode{};
    const int slot = track->GetSoundingChannelSlot();
    if (slot < 0)
        return MixerRouteCode{};
    return MixerRouteCode::Make(MixerRouteCode::kAuxTrack, static_cast<std::uint8_t>(slot));
}

std::string OutputBusSelector::AuxTrackSourceGroup::GetEntryName(const SignalPosition& position) const
{
    MixerPerformance* performance = mSelector.GetPerformance();
    const int trackIndex = GetTrackIndex(position.index);
    MixerTrack* track = performance != nullptr && trackIndex >= 0 ? performance->GetTrack(trackIndex) : nullptr;
    if (track == nullptr)
        return "";
    if (Object* nameParameter = track->GetNameParameter()) {
        const ParameterValue name = nameParameter->GetValue();
        // An empty name falls through to the generated text, so the entry of an existing track is
        // not blank.
        if (name.IsString() && name.GetString()[0] != '\0')
            return name.GetString();
    }
    return std::string("(Track ") + track->GetTrackObjectName() + ")";
}

void OutputBusSelector::AuxTrackSourceGroup::StoreIdentifier(Identifier& identifier,
                                                             const SignalPosition& position) const
{
    identifier.set_type(MixerSignalIdentifier::SIGNAL_TYPE_AUX_TRACK);
    // Stores the track index, not the list position, so other tracks entering or leaving the aux
    // list do not change its meaning.
    identifier.set_index(GetTrackIndex(position.index));
}

bool OutputBusSelector::AuxTrackSourceGroup::MatchIdentifier(const Identifier& identifier,
                                                             SignalPosition& position) const
{
    if (identifier.type() != MixerSignalIdentifier::SIGNAL_TYPE_AUX_TRACK)
        return false;
    // The selector's own track and tracks of another type are not in the list, so an identifier
    // naming one fails here.
    const int found = FindPosition(identifier.index());
    if (found < 0)
        return false;
    position = SignalPosition{kAuxTrackGroup, found, 0};
    return true;
}

void OutputBusSelector::AuxTrackSourceGroup::Rebuild()
{
    int count = 0;
    if (MixerPerformance* performance = mSelector.GetPerformance()) {
        const int tracks = performance->GetNumTracks();
        for (int i = 0; i < tracks && count < kCapacity; ++i) {
            MixerTrack* track = performance->GetTrack(i);
            if (track == nullptr || TrackType(*track) != kAuxTrackType)
                continue;
            // Leaving out the owner keeps a track from being offered as its own destination.
            Object* own = mSelector.GetOwnTrack();
            if (own != nullptr && track->GetConcreteTrack() == own)
                continue;
            mTracks[static_cast<std::size_t>(count++)].store(i, std::memory_order_relaxed);
        }
    }
    // The release store comes after the entries are written, so a reader that acquires this count
    // also sees them.
    SetCount(count);
}

std::pair<int, int> OutputBusSelector::AuxTrackSourceGroup::FindRange(int first, int count) const
{
    // The list is sorted: two bisections.
    const int size = GetCount();
    auto lowerBound = [&](int wanted) {
        int low = 0;
        int high = size;
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (mTracks[static_cast<std::size_t>(middle)].load(std::memory_order_relaxed) < wanted)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    };
    const int begin = lowerBound(first);
    // The end is the first position at or past first + count. With the list {1, 3}, the range (2,
    // 2) gives begin 1 and end 2, so one entry at position 1.
    const int end = lowerBound(first + count);
    return {begin, end - begin};
}

int OutputBusSelector::AuxTrackSourceGroup::FindPosition(int trackIndex) const
{
    const int size = GetCount();
    for (int i = 0; i < size; ++i) {
        if (mTracks[static_cast<std::size_t>(i)].load(std::memory_order_relaxed) == trackIndex)
            return i;
    }
    return -1;
}

int OutputBusSelector::AuxTrackSourceGroup::GetTrackIndex(int position) const
{
    if (position < 0 || position >= GetCount())
        return -1;
    return mTracks[static_cast<std::size_t>(position)].load(std::memory_order_relaxed);
}

// ----- The selector. -----

OutputBusSelector::OutputBusSelector(const char* parameterName, MixerPerformance* performance, int mode,
                                     Object* ownTrack)
    : MixerSignalSelector("Output Bus Selector", parameterName, performance, mode, "None"),
      mOwnTrack(ownTrack),
      mOutputGroup(kOutputGroup, GetPorts()),
      mBusGroup(*this, kBusGroup),
      mAuxGroup(*this)
{
    // A group's number is its place in the vector and the off group is already 0, so this order
    // must match kOutputGroup, kBusGroup and kAuxTrackGroup.
    AddSourceGroup(&mOutputGroup);
    AddSourceGroup(&mBusGroup);
    AddSourceGroup(&mAuxGroup);
    // The base constructor may have attached to the performance before these groups existed, so
    // both are filled here, ahead of registering with the selected target.
    mBusGroup.UpdateCount();
    mAuxGroup.Rebuild();
    RegisterWithTarget();
}

OutputBusSelector::~OutputBusSelector()
{
    // The groups are members and die before the base class, which holds pointers to them, so
    // following the performance must stop first.
    DetachForDestruction();
}

int OutputBusSelector::GetAuxTrackIndex(const SignalPosition& position) const
{
    if (position.group != kAuxTrackGroup)
        return -1;
    return mAuxGroup.GetTrackIndex(position.index);
}

void OutputBusSelector::TracksAdded(int index, int count)
{
    // The new tracks are already in the performance, so the rebuilt list is searched. If {0, 2}
    // becomes {0, 1, 3} after an aux track is inserted at 1, FindRange(1, 1) gives position 1 and
    // one added entry, and a selection on the old track 2 moves up by one.
    mAuxGroup.Rebuild();
    const auto [position, added] = mAuxGroup.FindRange(index, count);
    if (added > 0)
        EntriesInserted(ComposeValue(SignalPosition{kAuxTrackGroup, position, 0}), added * mAuxGroup.GetWidth());
    NotifyEntriesChanged();
}

void OutputBusSelector::TracksRemoved(int index, int count)
{
    // The removed indices exist only in the old list, so the range is taken before the rebuild
    // renumbers the tracks behind them.
    const auto [position, removed] = mAuxGroup.FindRange(index, count);
    if (removed > 0) {
        const int at = ComposeValue(SignalPosition{kAuxTrackGroup, position, 0});
        mAuxGroup.Rebuild();
        EntriesRemoved(at, removed * mAuxGroup.GetWidth());
    } else {
        mAuxGroup.Rebuild();
    }
    NotifyEntriesChanged();
}

void OutputBusSelector::TracksRearranged(const std::vector<int>& oldToNew)
{
    const SignalPosition selected = DecomposeValue(GetSelectedValue());
    // Read before the rebuild, while the list still holds old indices; -1 leaves selections in
    // other groups untouched. If {1, 3} has track 3 selected and the tracks move 1 to 2 and 3 to
    // 0, the new list is {0, 2} and the selection goes from position 1 to 0.
    const int oldTrack = selected.group == kAuxTrackGroup ? mAuxGroup.GetTrackIndex(selected.index) : -1;
    mAuxGroup.Rebuild();
    if (oldTrack >= 0) {
        const int newTrack =
            oldTrack < static_cast<int>(oldToNew.size()) ? oldToNew[static_cast<std::size_t>(oldTrack)] : -1;
        const int position = mAuxGroup.FindPosition(newTrack);
        // A track that is no longer listed drops the selection to value 0, the off entry.
        SetSelectedValue(position >= 0 ? ComposeValue(SignalPosition{kAuxTrackGroup, position, 0}) : 0);
    }
    NotifyEntriesChanged();
}

void OutputBusSelector::TrackTypeChanged(int trackIndex)
{
    MixerPerformance* performance = GetPerformance();
    MixerTrack* track = performance != nullptr ? performance->GetTrack(trackIndex) : nullptr;
    const bool isAux = track != nullptr && TrackType(*track) == kAuxTrackType;
    // The list still reflects the old type, so comparing it with the new one tells whether an
    // entry appears, disappears or stays.
    const int listed = mAuxGroup.FindPosition(trackIndex);
    if (isAux && listed < 0) {
        mAuxGroup.Rebuild();
        // The selector's own track stays out of the list.
        const int position = mAuxGroup.FindPosition(trackIndex);
        if (position >= 0)
            EntriesInserted(ComposeValue(SignalPosition{kAuxTrackGroup, position, 0}), mAuxGroup.GetWidth());
    } else if (!isAux && listed >= 0) {
        const int at = ComposeValue(SignalPosition{kAuxTrackGroup, listed, 0});
        mAuxGroup.Rebuild();
        EntriesRemoved(at, mAuxGroup.GetWidth());
    }
    NotifyEntriesChanged();
}

} // namespace Quorvane
