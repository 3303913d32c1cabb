/*
 * Keeps one integer parameter that selects a mixer signal from a list joined out of several source
 * groups, the off entry first. DecomposeValue turns the integer into a group and index,
 * ComposeValue does the reverse, and the group found supplies the text, route code or stored
 * identifier. As the integer is a running position, the list listeners shift it when buses are
 * added, removed or reordered. SetContext binds the selector to a performance; an identifier
 * recalled before that waits in mPendingIdentifier. The selector also enters itself in the user
 * list of the selected bus or track.
 */
#include "SubRate/Mixer/MixerSignalSelector.h"

#include <algorithm>

#include "SubRate/Mixer/Bus.h"
#include "SubRate/Mixer/DirtyFlag.h"
#include "SubRate/Mixer/MixerSignalIdentifier.pb.h"
#include "SubRate/Mixer/MixerSignalPorts.h"
#include "SubRate/Mixer/MixerSignalName.h"

namespace Quorvane {

namespace {

using ZarnProtocolMessage::MixerSignalIdentifier;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// A value of another type reads as 0, which is the off entry.
int IntOf(const ParameterValue& value)
{
    return value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
}

} // namespace

// ----- Source groups. -----

void MixerSignalSelector::OffSourceGroup::StoreIdentifier(Identifier& identifier, const SignalPosition&) const
{
    identifier.set_type(MixerSignalIdentifier::SIGNAL_TYPE_OFF);
}

bool MixerSignalSelector::OffSourceGroup::MatchIdentifier(const Identifier& identifier,
                                                          SignalPosition& position) const
{
    if (identifier.type() != MixerSignalIdentifier::SIGNAL_TYPE_OFF)
        return false;
    position = SignalPosition{};
    return true;
}

// The number of outputs is read once, here. Without ports the group is empty and takes up no
// values in the list.
MixerSignalSelector::OutputSourceGroup::OutputSourceGroup(int groupNumber, const MixerSignalPorts* ports)
    : SourceGroup(1, ports != nullptr ? ports->GetNumAudioOutputs() : 0), mGroupNumber(groupNumber), mPorts(ports)
{
}

MixerRouteCode MixerSignalSelector::OutputSourceGroup::GetRouteCode(const SignalPosition& position) const
{
    return MixerRouteCode::Make(MixerRouteCode::kAudioOutput, static_cast<std::uint8_t>(position.index));
}

std::string MixerSignalSelector::OutputSourceGroup::GetEntryName(const SignalPosition& position) const
{
    if (mPorts == nullptr || position.index < 0 || position.index >= GetCount())
        return "";
    return mPorts->GetAudioOutputDisplayName(position.index);
}

// An output is stored by name, so a recall finds it even at another index. A position outside the
// group stores the type alone and leaves the name unset.
void MixerSignalSelector::OutputSourceGroup::StoreIdentifier(Identifier& identifier,
                                                             const SignalPosition& position) const
{
    identifier.set_type(MixerSignalIdentifier::SIGNAL_TYPE_OUTPUT);
    if (mPorts != nullptr && position.index >= 0 && position.index < GetCount())
        identifier.set_name(mPorts->GetAudioOutputName(position.index));
}

bool MixerSignalSelector::OutputSourceGroup::MatchIdentifier(const Identifier& identifier,
                                                             SignalPosition& position) const
{
    if (identifier.type() != MixerSignalIdentifier::SIGNAL_TYPE_OUTPUT || mPorts == nullptr)
        return false;
    // Upper-cased once before the loop, because AudioOutputHasAlias expects its argument in that
    // form. A stored "main" thus finds "Main", and the lowest matching index wins.
    const std::string wanted = ToUpperSignalName(identifier.name());
    const int count = GetCount();
    for (int i = 0; i < count; ++i) {
        if (ToUpperSignalName(mPorts->GetAudioOutputName(i)) == wanted || mPorts->AudioOutputHasAlias(i, wanted)) {
            position = SignalPosition{mGroupNumber, i, 0};
            return true;
        }
    }
    return false;
}

MixerSignalSelector::BusSourceGroup::BusSourceGroup(MixerSignalSelector& selector, int groupNumber)
    : SourceGroup(1, 0), mSelector(selector), mGroupNumber(groupNumber)
{
}

// The code carries the bus's own number, not its position in the list, because the audio side
// looks the buffer up by number. A missing bus gives the default code 0, kind off, for which
// LookUpMixerRoute returns the effect's own input.
MixerRouteCode MixerSignalSelector::BusSourceGroup::GetRouteCode(const SignalPosition& position) const
{
    MixerPerformance* performance = mSelector.GetPerformance();
    Bus* bus = performance != nullptr ? performance->GetBus(position.index) : nullptr;
    if (bus == nullptr)
        return MixerRouteCode{};
    return MixerRouteCode::Make(MixerRouteCode::kBus, static_cast<std::uint8_t>(bus->GetBusNumber()),
                                static_cast<std::uint8_t>(mSelector.GetBusRouteFlag()));
}

// A name set on the bus wins; otherwise the text is built from GetName(), so "A" would show as
// "(Bus A)".
std::string MixerSignalSelector::BusSourceGroup::GetEntryName(const SignalPosition& position) const
{
    MixerPerformance* performance = mSelector.GetPerformance();
    Bus* bus = performance != nullptr ? performance->GetBus(position.index) : nullptr;
    if (bus == nullptr)
        return "";
    const std::string& name = bus->GetNameParameter().GetRawValue();
    if (!name.empty())
        return name;
    return std::string("(Bus ") + bus->GetName() + ")";
}

// Unlike an output, a bus is stored by its position in the list, not by its name.
void MixerSignalSelector::BusSourceGroup::StoreIdentifier(Identifier& identifier,
                                                          const SignalPosition& position) const
{
    identifier.set_type(MixerSignalIdentifier::SIGNAL_TYPE_BUS);
    identifier.set_index(position.index);
}

bool MixerSignalSelector::BusSourceGroup::MatchIdentifier(const Identifier& identifier,
                                                          SignalPosition& position) const
{
    if (identifier.type() != MixerSignalIdentifier::SIGNAL_TYPE_BUS)
        return false;
    // The count is 0 while there is no performance, so a bus identifier cannot match then;
    // RecallSelectedSignal keeps it pending for that reason.
    if (identifier.index() < 0 || identifier.index() >= GetCount())
        return false;
    position = SignalPosition{mGroupNumber, identifier.index(), 0};
    return true;
}

// The count is a cached copy of the performance's number of buses. It has to be refreshed when the
// performance or its bus list changes, because decoding a value depends on the group sizes.
void MixerSignalSelector::BusSourceGroup::UpdateCount()
{
    MixerPerformance* performance = mSelector.GetPerformance();
    SetCount(performance != nullptr ? performance->GetNumBuses() : 0);
}

// ----- The selector. -----

MixerSignalSelector::MixerSignalSelector(const char* descriptorName, const char* parameterName,
                                         MixerPerformance* performance, int mode, const char* offText)
    : IntParameter(""),
      IntParameterDescriptor(descriptorName, nullptr, nullptr),
      mMode(mode),
      mTrackListListener(*this),
      mBusListListener(*this),
      mTrackTypeListener(*this),
      mOffGroup(offText),
      mPorts(MixerSignalPorts::Find(GetContext()))
{
    // The object is both the parameter and its descriptor, so it passes itself as the descriptor
    // here.
    ParameterBase::Initialize(parameterName, static_cast<IntParameterDescriptor*>(this), Int(0), 1);
    // The off group must stay first: value 0 is the fallback wherever a selection cannot be kept
    // or found.
    mGroups.push_back(&mOffGroup);
    // The selector listens to its own value, so that each change updates the user list it is
    // entered in.
    IntParameter::AddListener(static_cast<ObjectListener*>(this));
    // Only listeners are attached here. The list holds just the off group at this point, so there
    // are no bus entries to count or shift as in SetContext.
    if (performance != nullptr) {
        mPerformance.store(performance, std::memory_order_release);
        AttachToContext();
    }
}

MixerSignalSelector::~MixerSignalSelector()
{
    // Comes first because removing the listeners needs the performance pointer, which this call
    // then clears.
    DetachForDestruction();
    IntParameter::RemoveListener(static_cast<ObjectListener*>(this));
    // Taking the entry out keeps the bus or track from holding a pointer to a destroyed selector.
    if (mTargetUserList != nullptr) {
        auto it = std::find(mTargetUserList->begin(), mTargetUserList->end(), this);
        if (it != mTargetUserList->end())
            mTargetUserList->erase(it);
        mTargetUserList = nullptr;
    }
    mPendingIdentifier.reset();
    // The descriptor goes before the parameter: the rest of the
    // destruction sees the dummy descriptor.
    ParameterBase::Initialize(IntParameter::GetName(), nullptr, IntParameter::GetValue(), IsEnabled() ? 1 : 0);
}

// Runs once; a later call, such as the destructor's, returns at the flag. Unlike
// SetContext(nullptr) it leaves the selected value as it is and reports no removed tracks or
// buses.
void MixerSignalSelector::DetachForDestruction()
{
    if (mDetached)
        return;
    mDetached = true;
    if (GetPerformance() != nullptr)
        DetachFromContext();
    mPerformance.store(nullptr, std::memory_order_release);
}

void MixerSignalSelector::SetContext(MixerPerformance* performance)
{
    MixerPerformance* old = GetPerformance();
    // Moving to the performance it already follows changes nothing (it would
    // drop a bus or aux-track selection for no reason).
    if (old == performance)
        return;
    if (old != nullptr) {
        // Must run before the pointer is cleared, since DetachFromContext reaches the old
        // performance through GetPerformance.
        DetachFromContext();
        const int tracks = old->GetNumTracks();
        const int buses = old->GetNumBuses();
        // Cleared before the removals are reported, so that UpdateCount finds no performance and
        // sets the bus count to 0. A selected bus then falls back to off.
        mPerformance.store(nullptr, std::memory_order_release);
        TracksRemoved(0, tracks);
        BusesRemoved(0, buses);
    }
    if (performance != nullptr) {
        // Stored before the additions are reported, because UpdateCount reads the number of buses
        // from the performance set here.
        mPerformance.store(performance, std::memory_order_release);
        TracksAdded(0, performance->GetNumTracks());
        BusesAdded(0, performance->GetNumBuses());
        AttachToContext();
        // With the bus group filled, an identifier recalled earlier can be matched again. The
        // position is worked out before the value is set, because a value change leads to
        // SelectorValueChanged, which drops the pending identifier.
        if (mPendingIdentifier != nullptr) {
            const SignalPosition position = MatchPosition(*mPendingIdentifier);
            SetSelectedValue(ComposeValue(position));
            mPendingIdentifier.reset();
        }
    }
}

// The groups are asked in list order and the first match wins. An identifier no group knows gives
// the default position.
SignalPosition MixerSignalSelector::MatchPosition(const Identifier& identifier) const
{
    SignalPosition position;
    for (const SourceGroup* group : mGroups) {
        if (group->MatchIdentifier(identifier, position))
            return position;
    }
    return SignalPosition{};
}

void MixerSignalSelector::RecallSelectedSignal(const Identifier& identifier)
{
    // The value is set before the identifier is kept. In the other order the value change would
    // reach SelectorValueChanged and discard the identifier just stored.
    SetSelectedValue(ComposeValue(MatchPosition(identifier)));
    if (GetPerformance() != nullptr)
        mPendingIdentifier.reset();
    else
        mPendingIdentifier = std::make_unique<Identifier>(identifier);
}

void MixerSignalSelector::GetSelectedSignal(Identifier& identifier) const
{
    const SignalPosition position = DecomposeValue(GetIntValue());
    mGroups[static_cast<std::size_t>(position.group)]->StoreIdentifier(identifier, position);
}

std::uint32_t MixerSignalSelector::GetSelectedRouting() const
{
    const SignalPosition position = DecomposeValue(GetIntValue());
    return mGroups[static_cast<std::size_t>(position.group)]->GetRouteCode(position).value & MixerRouteCode::kMask;
}

// Relies on the outputs being group 1, right after the off group. With the off group alone the
// selection stays as it is.
void MixerSignalSelector::SelectFirstOutput()
{
    if (GetGroupCount() > 1)
        SetSelectedValue(ComposeValue(SignalPosition{1, 0, 0}));
}

// Walks the groups and subtracts each size until the rest falls inside one. With groups of size 1,
// 4 and 3 and width 1, value 6 becomes 5, then 1, which is below 3: group 2, index 1, sub-entry 0.
// An empty group is passed over, and a value below 0 or past the end gives the default position.
SignalPosition MixerSignalSelector::DecomposeValue(int value) const
{
    if (value < 0)
        return SignalPosition{};
    for (std::size_t g = 0; g < mGroups.size(); ++g) {
        const int width = mGroups[g]->GetWidth();
        const int size = mGroups[g]->GetSize();
        if (value < size)
            return SignalPosition{static_cast<std::int32_t>(g), value / width, value % width};
        value -= size;
    }
    return SignalPosition{};
}

// The inverse of DecomposeValue: in the same layout group 2, index 1 gives 1 + 4 + 1 = 6. Only the
// sizes of the groups before the position count, and only the group is range-checked; an unknown
// group gives 0.
int MixerSignalSelector::ComposeValue(const SignalPosition& position) const
{
    if (position.group < 0 || position.group >= GetGroupCount())
        return 0;
    int value = 0;
    for (int g = 0; g < position.group; ++g)
        value += mGroups[static_cast<std::size_t>(g)]->GetSize();
    return value + position.index * mGroups[static_cast<std::size_t>(position.group)]->GetWidth() +
           position.subEntry;
}

// This version knows no aux tracks; the -1 makes FindTargetUserList go on to the bus check.
int MixerSignalSelector::GetAuxTrackIndex(const SignalPosition&) const
{
    return -1;
}

// Depends on the current group sizes, so the upper limit moves as buses come and go.
int MixerSignalSelector::GetMaximumInt() const
{
    int total = 0;
    for (const SourceGroup* group : mGroups)
        total += group->GetSize();
    return total - 1;
}

std::string MixerSignalSelector::ConvertValueToText(const ParameterValue& value) const
{
    const SignalPosition position = DecomposeValue(IntOf(value));
    return mGroups[static_cast<std::size_t>(position.group)]->GetEntryName(position);
}

// Tries the entries in order and compares the text exactly, including case. If two entries show
// the same text the lower one is chosen, and unknown text selects off.
ParameterValue MixerSignalSelector::ConvertTextToValue(const std::string& text) const
{
    const int maximum = GetMaximumInt();
    for (int v = 0; v <= maximum; ++v) {
        if (ConvertValueToText(Int(v)) == text)
            return Int(v);
    }
    return Int(0);
}

void MixerSignalSelector::SelectorValueChanged(Object* object)
{
    // The cast goes through IntParameter so that the address compared is that of the parameter's
    // Object part, the one its own notifications refer to.
    if (object == static_cast<Object*>(static_cast<IntParameter*>(this))) {
        RegisterWithTarget();
        // A newer selection replaces a recall still waiting for a performance; otherwise
        // SetContext would later overwrite it.
        mPendingIdentifier.reset();
        return;
    }
    // A watched track or bus name changed.
    NotifyEntriesChanged();
}

void MixerSignalSelector::SetSelectedValue(int value)
{
    IntParameter::SetValue(Int(value), DIRECT);
}

// Entries put in at or before the selected one push it up. With 2 entries inserted at 5, value 6
// becomes 8, 5 becomes 7, and 4 stays.
void MixerSignalSelector::EntriesInserted(int at, int count)
{
    const int value = GetIntValue();
    if (at <= value)
        SetSelectedValue(value + count);
}

// With 2 entries removed at 5, value 7 lies behind the gap and becomes 5, values 5 and 6 were
// removed themselves and become 0 (off), and 4 stays.
void MixerSignalSelector::EntriesRemoved(int at, int count)
{
    const int value = GetIntValue();
    if (at + count <= value)
        SetSelectedValue(value - count);
    else if (at <= value)
        SetSelectedValue(0);
}

// Tells the descriptor's listeners that the entry texts or the number of entries may differ, even
// where the selected value is unchanged.
void MixerSignalSelector::NotifyEntriesChanged()
{
    IntParameterDescriptor::NotifyListeners(&ParameterDescriptorListener::ParameterDescriptorChanged);
}

void MixerSignalSelector::BusesAdded(int index, int count)
{
    if (BusSourceGroup* group = GetBusSourceGroup()) {
        // The count is refreshed before the value moves, so that a decode set off by the value
        // change already sees the new sizes.
        group->UpdateCount();
        EntriesInserted(ComposeValue(SignalPosition{group->GetGroupNumber(), index, 0}),
                        count * group->GetWidth());
    }
    NotifyEntriesChanged();
}

void MixerSignalSelector::BusesRemoved(int index, int count)
{
    if (BusSourceGroup* group = GetBusSourceGroup()) {
        const int at = ComposeValue(SignalPosition{group->GetGroupNumber(), index, 0});
        group->UpdateCount();
        EntriesRemoved(at, count * group->GetWidth());
    }
    NotifyEntriesChanged();
}

// The number of buses stays the same, so values in other groups keep their meaning and only a
// selected bus needs its new place. With oldToNew {2, 0, 1}, a selection of bus index 0 moves to
// index 2.
void MixerSignalSelector::BusesRearranged(const std::vector<int>& oldToNew)
{
    if (BusSourceGroup* group = GetBusSourceGroup()) {
        const SignalPosition position = DecomposeValue(GetIntValue());
        if (position.group == group->GetGroupNumber() && position.index >= 0 &&
            position.index < static_cast<int>(oldToNew.size())) {
            SetSelectedValue(ComposeValue(
                SignalPosition{group->GetGroupNumber(), oldToNew[static_cast<std::size_t>(position.index)], 0}));
        }
    }
    NotifyEntriesChanged();
}

// Returns the list kept by the selected aux track or bus, which still belongs to that object.
// Other kinds of signal keep no such list, so they give null, as does a missing performance.
MixerSignalUserList* MixerSignalSelector::FindTargetUserList() const
{
    MixerPerformance* performance = GetPerformance();
    if (performance == nullptr)
        return nullptr;
    const SignalPosition position = DecomposeValue(GetIntValue());
    const int trackIndex = GetAuxTrackIndex(position);
    if (trackIndex >= 0) {
        MixerTrack* track = performance->GetTrack(trackIndex);
        return track != nullptr ? &track->GetSelectorUserList() : nullptr;
    }
    const BusSourceGroup* group = GetBusSourceGroup();
    if (group != nullptr && position.group == group->GetGroupNumber()) {
        Bus* bus = performance->GetBus(position.index);
        return bus != nullptr ? &bus->GetUserList() : nullptr;
    }
    return nullptr;
}

// Keeps the selector in at most one user list, the one mTargetUserList points to. The old entry is
// erased first, and the search before the insertion prevents a double entry.
void MixerSignalSelector::RegisterWithTarget()
{
    MixerSignalUserList* list = FindTargetUserList();
    if (mTargetUserList != nullptr) {
        auto it = std::find(mTargetUserList->begin(), mTargetUserList->end(), this);
        if (it != mTargetUserList->end())
            mTargetUserList->erase(it);
    }
    mTargetUserList = list;
    if (list != nullptr && std::find(list->begin(), list->end(), this) == list->end())
        list->push_back(this);
}

// Needs mPerformance to be set already. Each listener added here is removed again by
// DetachFromContext, so the two must be changed together.
void MixerSignalSelector::AttachToContext()
{
    MixerPerformance* performance = GetPerformance();
    performance->AddTrackListListener(&mTrackListListener);
    performance->AddBusListListener(&mBusListListener);
    ListenToTracks(0, performance->GetNumTracks(), true);
    ListenToBuses(0, performance->GetNumBuses(), true);
    // In this mode the value feeds the performance's routing: the flag listens to the parameter,
    // and it is set at once because attaching counts as a change too.
    if (mMode == kTrackLevelMode) {
        DirtyFlag& flag = performance->GetRoutingDirtyFlag();
        IntParameter::AddListener(&flag);
        flag.Set();
    }
}

// Must run while mPerformance still points to the performance being left. In track level mode the
// flag is set here as well, since this selector's part in the routing ends.
void MixerSignalSelector::DetachFromContext()
{
    MixerPerformance* performance = GetPerformance();
    if (mMode == kTrackLevelMode) {
        DirtyFlag& flag = performance->GetRoutingDirtyFlag();
        IntParameter::RemoveListener(&flag);
        flag.Set();
    }
    ListenToTracks(0, performance->GetNumTracks(), false);
    ListenToBuses(0, performance->GetNumBuses(), false);
    performance->RemoveTrackListListener(&mTrackListListener);
    performance->RemoveBusListListener(&mBusListListener);
}

// Adds or removes the listeners for tracks index to index + count - 1. Names report to the
// selector itself, which only refreshes the entries, while types go to a listener of their own
// because they lead to TrackTypeChanged.
void MixerSignalSelector::ListenToTracks(int index, int count, bool listen)
{
    MixerPerformance* performance = GetPerformance();
    for (int i = index; i < index + count; ++i) {
        MixerTrack* track = performance->GetTrack(i);
        if (track == nullptr)
            continue;
        Object* name = track->GetNameParameter();
        Object* type = track->GetTypeParameter();
        if (listen) {
            if (name != nullptr)
                name->AddListener(static_cast<ObjectListener*>(this));
            if (type != nullptr)
                type->AddListener(&mTrackTypeListener);
        } else {
            if (name != nullptr)
                name->RemoveListener(static_cast<ObjectListener*>(this));
            if (type != nullptr)
                type->RemoveListener(&mTrackTypeListener);
        }
    }
}

// The counterpart for buses, where only the name is watched.
void MixerSignalSelector::ListenToBuses(int index, int count, bool listen)
{
    MixerPerformance* performance = GetPerformance();
    for (int i = index; i < index + count; ++i) {
        Bus* bus = performance->GetBus(i);
        if (bus == nullptr)
            continue;
        if (listen)
            bus->GetNameParameter().AddListener(static_cast<ObjectListener*>(this));
        else
            bus->GetNameParameter().RemoveListener(static_cast<ObjectListener*>(this));
    }
}

// ----- List and type listeners. -----

void MixerSignalSelector::TrackListListener::ChildrenAdded(int index, int count)
{
    mSelector.TracksAdded(index, count);
    // New tracks are watched only after TracksAdded has handled them.
    if (mSelector.GetPerformance() != nullptr)
        mSelector.ListenToTracks(index, count, true);
}

// The listeners have to come off while GetTrack can still reach the tracks; the selected value is
// adjusted later, in ChildrenRemoved.
void MixerSignalSelector::TrackListListener::ChildrenAboutToBeRemoved(int index, int count)
{
    if (mSelector.GetPerformance() != nullptr)
        mSelector.ListenToTracks(index, count, false);
}

void MixerSignalSelector::TrackListListener::ChildrenRemoved(int index, int count)
{
    mSelector.TracksRemoved(index, count);
}

void MixerSignalSelector::TrackListListener::ChildrenRearranged(const std::vector<int>& oldToNew)
{
    mSelector.TracksRearranged(oldToNew);
}

void MixerSignalSelector::BusListListener::ChildrenAdded(int index, int count)
{
    mSelector.BusesAdded(index, count);
    if (mSelector.GetPerformance() != nullptr)
        mSelector.ListenToBuses(index, count, true);
}

// As with tracks, the names are released while the buses can still be looked up by index.
void MixerSignalSelector::BusListListener::ChildrenAboutToBeRemoved(int index, int count)
{
    if (mSelector.GetPerformance() != nullptr)
        mSelector.ListenToBuses(index, count, false);
}

// The value is adjusted only now because BusesRemoved takes the new count from the performance,
// which must no longer include the removed buses.
void MixerSignalSelector::BusListListener::ChildrenRemoved(int index, int count)
{
    mSelector.BusesRemoved(index, count);
}

void MixerSignalSelector::BusListListener::ChildrenRearranged(const std::vector<int>& oldToNew)
{
    mSelector.BusesRearranged(oldToNew);
}

// The notification names only the changed object, so the tracks are searched for the one whose
// type parameter it is, and its index is passed on. An object that belongs to no current track is
// ignored.
void MixerSignalSelector::TrackTypeListener::ObjectValueChanged(Object* object)
{
    MixerPerformance* performance = mSelector.GetPerformance();
    if (performance == nullptr)
        return;
    const int count = performance->GetNumTracks();
    for (int i = 0; i < count; ++i) {
        MixerTrack* track = performance->GetTrack(i);
        if (track != nullptr && track->GetTypeParameter() == object) {
            mSelector.TrackTypeChanged(i);
            return;
        }
    }
}

} // namespace Quorvane
