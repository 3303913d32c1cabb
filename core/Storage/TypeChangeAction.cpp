/*
 * Makes a type change undoable by keeping serialized state beside an ordinary value change.
 * Perform fills mSavedState before it applies the new value, and Undo writes that state back and
 * empties it. Objects are kept as paths and looked up again in each call, so no pointer outlives
 * the component it named.
 */
#include "Storage/TypeChangeAction.h"

#include <utility>

#include "Storage/Object.h"

namespace Quorvane {

TypeChangeAction::TypeChangeAction(Object* typeParameter, Object* typedObject, const ParameterValue& newType)
    : ValueChangeAction(typeParameter, newType),
      mTypedObjectPath(typedObject->GetFullPath()),
      mSavePath(mTypedObjectPath)
{
}

// Moves the paths and the state out of `first`, which is spent afterwards. Merging A to B with B
// to C gives A to C, still with the state saved under A.
TypeChangeAction::TypeChangeAction(TypeChangeAction& first, const ParameterValue& newType)
    : ValueChangeAction(first.mObjectPath, first.mOldValue, newType),
      mTypedObjectPath(std::move(first.mTypedObjectPath)),
      mSavePath(std::move(first.mSavePath)),
      mSavedState(std::move(first.mSavedState))
{
}

bool TypeChangeAction::Perform()
{
    bool result = true;
    if (mSavedState.empty()) {
        FoundObject saved(mSavePath);
        if (!saved)
            return false;
        result = SaveDrained(saved.Get(), mSavedState);
        if (!result) {
            Object* parent = saved->GetParent();
            if (Object* storable = parent ? parent->FindStorableAncestor() : nullptr) {
                // Undo looks up mSavePath, so it must name the object whose state was really
                // stored.
                mSavePath = storable->GetFullPath();
                result = SaveDrained(storable, mSavedState);
            }
        }
        // Leftover bytes would make the next Perform skip its save.
        if (!result)
            mSavedState.clear();
    }

    FoundObject typed(mTypedObjectPath);
    if (!typed)
        return false;
    RunPaused(typed.Get(), [&] {
        if (!Apply(mNewValue) || !HasNewType()) {
            result = false;
            return;
        }
        auto* keeper = dynamic_cast<SettingsKeepingTypedObject*>(typed.Get());
        if (keeper != nullptr && keeper->KeepsSettingsOnTypeChange())
            return;
        // Looked up only after Apply, so that the new child is the one reset.
        if (Object* child = typed->FindChildByName("Object"))
            child->RecallDefaultSettings();
    });
    return result;
}

bool TypeChangeAction::HasNewType()
{
    FoundObject type(mObjectPath);
    return type && type->GetValue() == mNewValue;
}

bool TypeChangeAction::Undo()
{
    FoundObject saved(mSavePath);
    if (!saved)
        return false;
    bool restored = false;
    RunPaused(saved.Get(), [&] { restored = Restore(saved.Get(), mSavedState); });
    mSavedState.clear();
    return restored;
}

UndoableAction* TypeChangeAction::CreateCoalescedAction(UndoableAction* next)
{
    auto* change = dynamic_cast<TypeChangeAction*>(next);
    if (change == nullptr || change->mObjectPath != mObjectPath)
        return nullptr;
    return new TypeChangeAction(*this, change->mNewValue);
}

} // namespace Quorvane
