#pragma once

#include "Storage/ServerObject.h"

namespace Quorvane {

// An object whose child parameters (linked values) it keeps consistent
// itself: before a child takes a new value the group may replace that value
// (ConstrainLinkedValue), and after the change it may set the child's
// siblings (LinkedValueChanged). Both hooks run only while linking is on;
// it is on from construction, and the group turns it off while it sets
// values itself (resets, recalls, undo), so such values are neither
// constrained nor propagated.
//
// An edit of one linked value is one undoable action that restores all the
// group's children on undo (LinkedValueChangeAction).
//
// Threads: control side, under the object-tree lock the caller holds.
class LinkedValueGroup : public ServerObject {
public:
    explicit LinkedValueGroup(const char* name = "") : ServerObject(name) {}

    void HandleChildValueAboutToChange(Object* child, ParameterValue& newValue) override;
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    // May replace `newValue`, which `child` is about to take.
    virtual void ConstrainLinkedValue(Object* child, ParameterValue& newValue) = 0;
    // `child` has taken a new value; may set its siblings.
    virtual void LinkedValueChanged(Object* child) = 0;

    bool IsLinking() const { return mLinking; }
    void SetLinking(bool linking) { mLinking = linking; }

    // Turns linking off for its lifetime and on again at its end, also when
    // an exception leaves the scope. Not a restore: linking is on afterwards
    // whatever it was before.
    class UnlinkedScope {
    public:
        explicit UnlinkedScope(LinkedValueGroup& group) : mGroup(group) { mGroup.SetLinking(false); }
        ~UnlinkedScope() { mGroup.SetLinking(true); }
        UnlinkedScope(const UnlinkedScope&) = delete;
        UnlinkedScope& operator=(const UnlinkedScope&) = delete;

    private:
        LinkedValueGroup& mGroup;
    };

private:
    bool mLinking = true;
};

} // namespace Quorvane
