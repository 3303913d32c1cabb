#pragma once

#include <vector>

#include "Parameter/Descriptors/LockedListenerList.h"
#include "Storage/DynamicSizeObjectGroup.h"
#include "SubRate/Mixer/MixerPerformance.h"

namespace Quorvane {

// A performance's list of tracks or buses: a dynamic group of at most N
// children of type T, named by their position, that tells its listeners of
// every change after the children were renamed: ChildrenAdded after children
// were added, ChildrenAboutToBeRemoved before and ChildrenRemoved after a
// removal, ChildrenRearranged (old position to new) after a rearrangement.
// The listeners are kept under the list's own mutex, which is released
// around every call.
//
// The performance's track list and bus list are both of this kind; each
// says how it creates a child (CreateChild).
template <class T, int N>
class PerformanceSignalList : public DynamicSizeObjectGroupBase {
    using Base = DynamicSizeObjectGroupBase;
    using Listener = PerformanceSignalListListener;

public:
    using Base::Base;

    int GetMaximumChildCount() override { return N; }

    // Registered at most once; removing one that is not registered does
    // nothing.
    void AddSignalListListener(Listener* listener) { mListeners.Add(listener); }
    void RemoveSignalListListener(Listener* listener) { mListeners.Remove(listener); }

    // The children as the audio side sees the list: lock-free, any thread.
    int GetSignalCount() const
    {
        const ServerObject::ChildList* list = this->GetChildList();
        return list != nullptr ? static_cast<int>(list->size()) : 0;
    }
    // Null for an index out of range.
    T* GetSignal(int index) const
    {
        const ServerObject::ChildList* list = this->GetChildList();
        if (list == nullptr || index < 0 || index >= static_cast<int>(list->size()))
            return nullptr;
        return static_cast<T*>((*list)[static_cast<std::size_t>(index)]);
    }

    void HandleChildrenAdded(int index, int count) override
    {
        Base::HandleChildrenAdded(index, count);
        mListeners.Call(&Listener::ChildrenAdded, index, count);
    }
    void HandleChildAboutToBeRemoved(int index, int count) override
    {
        Base::HandleChildAboutToBeRemoved(index, count);
        mListeners.Call(&Listener::ChildrenAboutToBeRemoved, index, count);
    }
    void HandleChildrenRemoved(int index, int count) override
    {
        Base::HandleChildrenRemoved(index, count);
        mListeners.Call(&Listener::ChildrenRemoved, index, count);
    }
    void HandleChildrenRearranged(const std::vector<int>& newPositions) override
    {
        Base::HandleChildrenRearranged(newPositions);
        mListeners.Call(&Listener::ChildrenRearranged, newPositions);
    }

private:
    LockedListenerList<Listener> mListeners;
};

} // namespace Quorvane
