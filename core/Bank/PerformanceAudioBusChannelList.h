#pragma once

#include <string>
#include <typeinfo>
#include <vector>

#include <google/protobuf/repeated_ptr_field.h>

#include "Storage/DynamicSizeObjectGroup.h"
#include "SubRate/Mixer/AudioBus.h"

namespace Quorvane {

class MixerPerformance;

// Whether `port` is the port that a stored channel entry names: its name,
// compared without regard to letter case, or one of its other names.
bool AudioPortMatchesName(const AudioBus& port, const std::string& name);

// A performance's "Audio Inputs" or "Audio Outputs": one channel (Channel is
// AudioInputChannel or AudioOutputChannel) for every port of the mixer's
// list (Ports, Mixer::AudioBusList<AudioInput or AudioOutput, N>), in the
// mixer's order, each named after its port. The list is built once, then
// locked: neither clients nor undo can create or delete channels.
//
// Stored as one entry per channel in list order; read back by matching each
// entry's `target_port_name` against the ports (see AudioPortMatchesName),
// after every channel went back to its defaults. An entry that names no port
// is skipped; a channel without an entry keeps its defaults.
//
// Threads: control side, under the object-tree lock.
template <class Channel, class Ports>
class PerformanceAudioBusChannelList : public DynamicSizeObjectGroupBase {
public:
    using Entries = google::protobuf::RepeatedPtrField<typename Channel::Message>;

    explicit PerformanceAudioBusChannelList(const char* name) : DynamicSizeObjectGroupBase(name) {}

    // One channel per port of `ports` (null: none), bound to its port and to
    // `performance`; then the list is locked.
    void Build(Ports* ports, MixerPerformance* performance)
    {
        mPorts = ports;
        const int count = ports != nullptr ? ports->GetCount() : 0;
        if (count > 0)
            CreateChildObjectsDirectly(0, count);
        for (int i = 0; i < count; ++i) {
            if (Channel* channel = GetChannel(i))
                channel->Initialize(performance, *ports->Get(i));
        }
        mLocked = true;
    }

    bool IsLocked() const { return mLocked; }
    bool HasDynamicChildren() override { return !mLocked; }
    int LimitCreatableCount(int requested) override { return mLocked ? 0 : requested; }
    int GetMaximumChildCount() override { return 0; }
    Object* CreateChild(int index) override { return new Channel(GetDynamicChildName(index)); }
    const char* GetChildStorageTypeName() override { return Channel::Message::descriptor()->name().c_str(); }
    bool DeleteChildObject(int index, int count, ChangeType changeType) override
    {
        return !mLocked && DynamicSizeObjectGroupBase::DeleteChildObject(index, count, changeType);
    }
    // The channels keep their ports' names.
    void HandleChildrenAdded(int, int) override {}
    void HandleChildrenRemoved(int, int) override {}
    void HandleChildrenRearranged(const std::vector<int>&) override {}

    // Null for an index out of range.
    Channel* GetChannel(int index)
    {
        // Walked per block and per MIDI event: the children the list made
        // are found by their exact type, without the cast's search.
        Object* child = GetChildObject(index);
        if (child != nullptr && typeid(*child) == typeid(Channel))
            return static_cast<Channel*>(child);
        return dynamic_cast<Channel*>(child);
    }

    void Store(Entries& entries) const
    {
        auto& self = const_cast<PerformanceAudioBusChannelList&>(*this);
        for (int i = 0; i < self.GetNumChildren(); ++i) {
            if (Channel* channel = self.GetChannel(i))
                channel->Store(*entries.Add());
        }
    }

    // Every channel back to its defaults (an output channel's racks empty).
    void ResetChannels()
    {
        for (int i = 0; i < GetNumChildren(); ++i) {
            if (Channel* channel = GetChannel(i))
                channel->ResetToDefaults();
        }
    }

    void Recall(const Entries& entries)
    {
        ResetChannels();
        for (const auto& entry : entries) {
            if (Channel* channel = FindChannelForPort(entry.target_port_name()))
                channel->Recall(entry);
        }
    }

    // The channel whose port the stored name matches, or null.
    Channel* FindChannelForPort(const std::string& name)
    {
        for (int i = 0; i < GetNumChildren(); ++i) {
            Channel* channel = GetChannel(i);
            if (channel != nullptr && channel->GetBus() != nullptr && AudioPortMatchesName(*channel->GetBus(), name))
                return channel;
        }
        return nullptr;
    }

private:
    Ports* mPorts = nullptr;
    bool mLocked = false;
};

} // namespace Quorvane
