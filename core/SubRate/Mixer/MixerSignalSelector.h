#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Parameter/Descriptors/IntParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Storage/ObjectListener.h"
#include "SubRate/Mixer/MixerPerformance.h"
#include "SubRate/Mixer/MixerRouteCode.h"

namespace ZarnProtocolMessage {
class MixerSignalIdentifier;
}

namespace Quorvane {

class MixerSignalPorts;

// One entry of a selector's list: the group's place in the selector's group
// vector, the item within the group and the sub-entry within the item.
struct SignalPosition {
    std::int32_t group = 0;
    std::int32_t index = 0;
    std::int32_t subEntry = 0;

    friend bool operator==(const SignalPosition& a, const SignalPosition& b)
    {
        return a.group == b.group && a.index == b.index && a.subEntry == b.subEntry;
    }
};

// An integer parameter whose value picks one entry of a flat list of signal
// sources, made of source groups (off, audio inputs, audio outputs, buses,
// aux tracks). The selector is its own descriptor ("STRING_LIST", 0 to the
// number of entries - 1, each entry's text its name) and keeps its value on
// the same entry while the performance's tracks, track types and buses
// change. It stores its choice as a MixerSignalIdentifier and recalls a
// choice from one (keeping the identifier pending while it has no
// performance), and gives the audio side a 24-bit route code.
//
// The selector listens to itself, to every track's and bus's "Name" and to
// every track's "Type"; as a listener of the performance's track and bus
// lists it follows their changes. A track-level selector (mode 1) carries the
// performance's routing dirty flag as a listener, so that every change of
// its value, attaching and detaching make the performance rebuild its
// channel order.
//
// Every value change the selector makes itself is DIRECT (no undo step).
//
// Threads: control side under the object-tree lock; GetSelectedRouting and
// GetAuxTrackIndex also in the sub-rate pass (no lock, no allocation).
class MixerSignalSelector : public IntParameter, public IntParameterDescriptor, public ObjectListener {
public:
    using Identifier = ZarnProtocolMessage::MixerSignalIdentifier;

    // Selector modes given by the owner.
    static constexpr int kTrackLevelMode = 1;
    static constexpr int kOutputRackMode = 3;

    // A group of consecutive entries. `width` values per item (1 in every
    // group here), `count` items.
    class SourceGroup {
    public:
        SourceGroup(int width, int count) : mWidth(width), mCount(count) {}
        virtual ~SourceGroup() = default;

        virtual MixerRouteCode GetRouteCode(const SignalPosition& position) const = 0;
        virtual std::string GetEntryName(const SignalPosition& position) const = 0;
        virtual void StoreIdentifier(Identifier& identifier, const SignalPosition& position) const = 0;
        // True, with the position filled, when the identifier names an entry
        // of this group.
        virtual bool MatchIdentifier(const Identifier& identifier, SignalPosition& position) const = 0;

        int GetWidth() const { return mWidth; }
        int GetCount() const { return mCount.load(std::memory_order_acquire); }
        // The number of values the group takes.
        int GetSize() const { return GetWidth() * GetCount(); }

    protected:
        void SetCount(int count) { mCount.store(count, std::memory_order_release); }

    private:
        const int mWidth;
        std::atomic<int> mCount;
    };

    // The single "off" entry (the first of every selector).
    class OffSourceGroup : public SourceGroup {
    public:
        explicit OffSourceGroup(const char* offText) : SourceGroup(1, 1), mOffText(offText) {}
        MixerRouteCode GetRouteCode(const SignalPosition&) const override { return MixerRouteCode{}; }
        std::string GetEntryName(const SignalPosition&) const override { return mOffText; }
        void StoreIdentifier(Identifier& identifier, const SignalPosition& position) const override;
        bool MatchIdentifier(const Identifier& identifier, SignalPosition& position) const override;

    private:
        const char* mOffText;
    };

    // The mixer's audio outputs, counted when the group is built.
    class OutputSourceGroup : public SourceGroup {
    public:
        OutputSourceGroup(int groupNumber, const MixerSignalPorts* ports);
        MixerRouteCode GetRouteCode(const SignalPosition& position) const override;
        std::string GetEntryName(const SignalPosition& position) const override;
        void StoreIdentifier(Identifier& identifier, const SignalPosition& position) const override;
        bool MatchIdentifier(const Identifier& identifier, SignalPosition& position) const override;

    private:
        const int mGroupNumber;
        const MixerSignalPorts* const mPorts;
    };

    // The buses of the selector's performance. Stored by list position;
    // routed by bus number, with the selector's bus flag.
    class BusSourceGroup : public SourceGroup {
    public:
        BusSourceGroup(MixerSignalSelector& selector, int groupNumber);
        MixerRouteCode GetRouteCode(const SignalPosition& position) const override;
        std::string GetEntryName(const SignalPosition& position) const override;
        void StoreIdentifier(Identifier& identifier, const SignalPosition& position) const override;
        bool MatchIdentifier(const Identifier& identifier, SignalPosition& position) const override;
        int GetGroupNumber() const { return mGroupNumber; }
        // The count becomes the performance's bus count (0 without one).
        void UpdateCount();

    private:
        MixerSignalSelector& mSelector;
        const int mGroupNumber;
    };

    // Constructor: (descriptor name, parameter name, performance or null,
    // mode, off text); the texts must outlive the selector. The value starts
    // at 0, the off group is group 0, and with a performance the selector
    // attaches to it at once. Subclasses add their groups, then call
    // RegisterWithTarget.
    MixerSignalSelector(const char* descriptorName, const char* parameterName, MixerPerformance* performance,
                        int mode, const char* offText);
    ~MixerSignalSelector() override;

    // Moves the selector to another performance (null: none). Bus and
    // aux-track selections fall back to the off entry; a pending identifier
    // is matched against the new performance.
    void SetContext(MixerPerformance* performance);
    MixerPerformance* GetPerformance() const { return mPerformance.load(std::memory_order_acquire); }
    int GetMode() const { return mMode; }

    // Selects the entry that `identifier` names (the off entry when none
    // does). Without a performance the identifier stays pending until the
    // next SetContext with one.
    void RecallSelectedSignal(const Identifier& identifier);
    // Writes the selected entry into `identifier`.
    void GetSelectedSignal(Identifier& identifier) const;
    // The route code of the selected entry, masked to 24 bits.
    std::uint32_t GetSelectedRouting() const;
    // Selects the first entry of group 1.
    void SelectFirstOutput();

    SignalPosition DecomposeValue(int value) const;
    int ComposeValue(const SignalPosition& position) const;
    int GetSelectedValue() const { return GetIntValue(); }
    const Identifier* GetPendingIdentifier() const { return mPendingIdentifier.get(); }
    const std::vector<SourceGroup*>& GetGroups() const { return mGroups; }

    // The user list the selector is registered in, or null.
    MixerSignalUserList* GetTargetUserList() const { return mTargetUserList; }
    // Called by a bus or track that holds the selector in its user list when
    // it is destroyed.
    void ForgetTargetUserList() { mTargetUserList = nullptr; }

    // ----- Operations of the selector kinds. -----

    // The track index of an aux-track position, else -1.
    virtual int GetAuxTrackIndex(const SignalPosition& position) const;
    virtual void TracksAdded(int index, int count) {}
    virtual void TracksRemoved(int index, int count) {}
    virtual void TracksRearranged(const std::vector<int>& oldToNew) {}
    virtual void TrackTypeChanged(int trackIndex) {}
    // Null for a selector without buses.
    virtual BusSourceGroup* GetBusSourceGroup() { return nullptr; }
    const BusSourceGroup* GetBusSourceGroup() const
    {
        return const_cast<MixerSignalSelector*>(this)->GetBusSourceGroup();
    }
    // Byte 2 of a bus route code.
    virtual int GetBusRouteFlag() const { return 0; }
    // The selector's own value changed, or a watched name did.
    virtual void SelectorValueChanged(Object* object);

    // ----- As its own descriptor. -----
    ParameterType GetType() const override { return STRING_LIST; }
    int GetMinimumInt() const override { return 0; }
    int GetMaximumInt() const override;
    std::string ConvertValueToText(const ParameterValue& value) const override;
    ParameterValue ConvertTextToValue(const std::string& text) const override;
    std::string GetUnitText() const override { return ""; }

    // ----- As a listener. -----
    void ObjectValueChanged(Object* object) override { SelectorValueChanged(object); }

protected:
    // Appends a group; its number is its place in the vector.
    void AddSourceGroup(SourceGroup* group) { mGroups.push_back(group); }
    int GetGroupCount() const { return static_cast<int>(mGroups.size()); }
    // The mixer ports of the selector's engine context (null when none).
    const MixerSignalPorts* GetPorts() const { return mPorts; }

    // Keeps the selection on its entry when `count` values are inserted or
    // removed at flat value `at`.
    void EntriesInserted(int at, int count);
    void EntriesRemoved(int at, int count);
    void SetSelectedValue(int value);
    // Tells the descriptor's listeners that the entries changed.
    void NotifyEntriesChanged();

    void BusesAdded(int index, int count);
    void BusesRemoved(int index, int count);
    void BusesRearranged(const std::vector<int>& oldToNew);

    // Moves the selector into the user list of the bus or track that its
    // value selects (leaving the previous one).
    void RegisterWithTarget();
    // The position that `identifier` names, or the off entry.
    SignalPosition MatchPosition(const Identifier& identifier) const;

    // Stops following the performance; for the destructors of subclasses
    // whose groups go first.
    void DetachForDestruction();

private:
    class TrackListListener : public PerformanceSignalListListener {
    public:
        explicit TrackListListener(MixerSignalSelector& selector) : mSelector(selector) {}
        void ChildrenAdded(int index, int count) override;
        void ChildrenAboutToBeRemoved(int index, int count) override;
        void ChildrenRemoved(int index, int count) override;
        void ChildrenRearranged(const std::vector<int>& oldToNew) override;

    private:
        MixerSignalSelector& mSelector;
    };

    class BusListListener : public PerformanceSignalListListener {
    public:
        explicit BusListListener(MixerSignalSelector& selector) : mSelector(selector) {}
        void ChildrenAdded(int index, int count) override;
        void ChildrenAboutToBeRemoved(int index, int count) override;
        void ChildrenRemoved(int index, int count) override;
        void ChildrenRearranged(const std::vector<int>& oldToNew) override;

    private:
        MixerSignalSelector& mSelector;
    };

    class TrackTypeListener : public ObjectListener {
    public:
        explicit TrackTypeListener(MixerSignalSelector& selector) : mSelector(selector) {}
        void ObjectValueChanged(Object* object) override;

    private:
        MixerSignalSelector& mSelector;
    };

    void AttachToContext();
    void DetachFromContext();
    void ListenToTracks(int index, int count, bool listen);
    void ListenToBuses(int index, int count, bool listen);
    MixerSignalUserList* FindTargetUserList() const;

    std::vector<SourceGroup*> mGroups;
    const int mMode;
    std::atomic<MixerPerformance*> mPerformance{nullptr};
    TrackListListener mTrackListListener;
    BusListListener mBusListListener;
    TrackTypeListener mTrackTypeListener;
    OffSourceGroup mOffGroup;
    const MixerSignalPorts* const mPorts;
    MixerSignalUserList* mTargetUserList = nullptr;
    std::unique_ptr<Identifier> mPendingIdentifier;
    bool mDetached = false;
};

} // namespace Quorvane
