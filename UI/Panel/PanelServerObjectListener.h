#pragma once

#include <memory>
#include <vector>

#include "Storage/ServerObjectListener.h"
#include "UI/Panel/ParkedBindings.h"

namespace Quorvane {

class Object;
class PanelBase;
class PanelObjectBindingBase;
struct RoundRobinToggleEntry;

// A rebindable listener of the panel with an owned list of bindings and a
// Refresh that rebuilds them: the base of every section and of the
// per-selection listeners of the sections. Rebinding to the object bound
// already does nothing, except right after construction (rebindPending).
// The bindings it builds itself (the Add...Binding kinds) are parked when
// let go of (ParkedBindings), and taken back when the same binding is built
// again; what the panel shows and does is the same as with new ones.
//
// Threads: the panel's thread or a thread that changes the tree, under the
// object-tree write lock.
class PanelServerObjectListener : public ServerObjectListener {
public:
    explicit PanelServerObjectListener(PanelBase* panel);
    // Deletes every binding (parked ones too), then unbinds.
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
    // Lets go of the first binding on `input` (-1: one without input) with
    // `mode`; the others keep their order.
    void RemoveBinding(int input, int mode);
    // The first binding on `input`; with activeOnly, the first whose mode
    // lets it act in the panel's shift state.
    PanelObjectBindingBase* FindBinding(int input, bool activeOnly) const;
    // Lets go of every binding.
    void ClearBindings();
    // Takes ownership.
    void AddBinding(std::unique_ptr<PanelObjectBindingBase> binding);
    const ParkedBindings& GetParkedBindings() const { return mParked; }
    const std::vector<std::unique_ptr<PanelObjectBindingBase>>& GetBindings() const { return mBindings; }

    PanelBase* GetPanel() const { return mPanel; }
    bool HasDynamicChildren() const { return mHasDynamicChildren; }
    bool IsRebindPending() const { return mRebindPending; }
    void SetRebindPending() { mRebindPending = true; }

private:
    void AddBinding(std::unique_ptr<PanelObjectBindingBase> binding, const PanelBindingRecipe& recipe);
    // The binding of `recipe` on `object` taken back; false when none was
    // parked.
    bool TakeBack(const PanelBindingRecipe& recipe, ServerObject* object);
    // The binding of `recipe` on the object at `path` below `base`: the one
    // parked taken back, or `make(object)`'s; false when no object is there.
    template <typename Make>
    bool AddRecipeBinding(Object* base, const char* path, const PanelBindingRecipe& recipe, Make make);

    PanelBase* const mPanel;
    bool mHasDynamicChildren = false;
    bool mRebindPending = true;
    std::vector<std::unique_ptr<PanelObjectBindingBase>> mBindings;
    // What each of mBindings was built from (kind none: added from outside).
    std::vector<PanelBindingRecipe> mRecipes;
    std::vector<std::unique_ptr<PanelObjectBindingBase>> mSpareBindings;
    std::vector<PanelBindingRecipe> mSpareRecipes;
    bool mClearing = false;
    ParkedBindings mParked;
};

} // namespace Quorvane
