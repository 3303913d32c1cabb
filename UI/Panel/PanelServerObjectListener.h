#pragma once

#include <memory>
#include <vector>

#include "Storage/ServerObjectListener.h"

namespace Quorvane {

class Object;
class PanelBase;
class PanelObjectBindingBase;
struct RoundRobinToggleEntry;

// A rebindable listener of the panel with an owned list of bindings and a
// Refresh that rebuilds them: the base of every section and of the
// per-selection listeners of the sections. Rebinding to the object bound
// already does nothing, except right after construction (rebindPending).
//
// Threads: the panel's thread or a thread that changes the tree, under the
// object-tree write lock.
class PanelServerObjectListener : public ServerObjectListener {
public:
    explicit PanelServerObjectListener(PanelBase* panel);
    // Deletes every binding, then unbinds.
    ~PanelServerObjectListener() override;

    void ObjectDeleted(Object* object) override;
    void ObjectDatabaseIdChanged(Object* object) override { Refresh(); }
    void ChildChanged(Object* parent, int index, Object* child) override { Refresh(); }
    void ChildAdded(Object* parent, int index, int count) override { Refresh(); }
    void ChildRemoved(Object* parent, int index, int count) override;
    void ChildRearranged(Object* parent, const std::vector<int>& newPositions) override { Refresh(); }
    void SetServerObject(ServerObject* object, bool objectGone) override;
    virtual void Refresh() {}

    // Each looks the bound object up by path below `base`; false (and no
    // binding) for a null base or a path that finds nothing.
    bool AddToggleBinding(int input, int led, int mode, Object* base, const char* path);
    bool AddSliderBinding(int input, int mode, Object* base, const char* path, bool centreDetent, int controlChange,
                          int channel);
    // `values` is the section's table and must outlive the binding.
    bool AddRoundRobinToggleBinding(int input, int mode, const std::vector<RoundRobinToggleEntry>* values,
                                    Object* base, const char* path);
    // Deletes the first binding on `input` (-1: one without input) with
    // `mode`; the others keep their order.
    void RemoveBinding(int input, int mode);
    // The first binding on `input`; with activeOnly, the first whose mode
    // lets it act in the panel's shift state.
    PanelObjectBindingBase* FindBinding(int input, bool activeOnly) const;
    void ClearBindings();
    // Takes ownership.
    void AddBinding(std::unique_ptr<PanelObjectBindingBase> binding);
    const std::vector<std::unique_ptr<PanelObjectBindingBase>>& GetBindings() const { return mBindings; }

    PanelBase* GetPanel() const { return mPanel; }
    bool HasDynamicChildren() const { return mHasDynamicChildren; }
    bool IsRebindPending() const { return mRebindPending; }
    void SetRebindPending() { mRebindPending = true; }

private:
    PanelBase* const mPanel;
    bool mHasDynamicChildren = false;
    bool mRebindPending = true;
    std::vector<std::unique_ptr<PanelObjectBindingBase>> mBindings;
};

} // namespace Quorvane
