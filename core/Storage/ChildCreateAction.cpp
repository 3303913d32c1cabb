/*
 * Creates children under a parent that is kept as a path and looked up again by each Perform and
 * Undo. Perform fills the new children and records the first one's name, by which Undo finds where
 * to delete. Merging moves path and name into a new action along with the recalled state, which
 * its Perform restores instead of defaults.
 */
#include "Storage/ChildCreateAction.h"

#include <utility>

#include "Storage/Object.h"
#include "Storage/RecallAction.h"

namespace Quorvane {

ChildCreateAction::ChildCreateAction(Object* parent, int index, int count)
    : mParentPath(parent->GetFullPath()), mIndex(index), mCount(count)
{
}

bool ChildCreateAction::Perform()
{
    FoundObject parent(mParentPath);
    if (!parent)
        return false;
    bool result = false;
    RunPaused(parent.Get(), [&] {
        const int created = parent->CreateChildObject(mIndex, mCount, Object::UNDO_REDO);
        // Undo deletes this many children, so it has to be the number reported as created, not the
        // number requested.
        mCount = created;
        if (created < 1)
            return;
        result = true;
        const int size = parent->GetNumChildren();
        // An index out of range is taken as appending: with 5 children after creating 2, index -1
        // or 4 gives 3, while index 1 stays 1.
        const int first = (mIndex < 0 || mIndex > size - created) ? size - created : mIndex;
        for (int i = first; i < first + created; ++i) {
            Object* child = parent->GetChildObject(i);
            if (!mHasChildState) {
                // Failing defaults only end the loop and Perform still succeeds; a failed Restore
                // makes it fail.
                if (child == nullptr || !child->RecallDefaultSettings())
                    break;
            } else if (child == nullptr || !Restore(child, mChildState)) {
                result = false;
                break;
            }
        }
        if (result) {
            Object* child = parent->GetChildObject(first);
            mChildName = child && child->GetName() ? child->GetName() : "";
        }
    });
    return result;
}

bool ChildCreateAction::Undo()
{
    FoundObject parent(mParentPath);
    if (!parent)
        return false;
    const int index = parent->GetChildIndexByName(mChildName.c_str());
    if (index < 0)
        return false;
    bool deleted = false;
    RunPaused(parent.Get(), [&] { deleted = parent->DeleteChildObject(index, mCount, Object::UNDO_REDO); });
    return deleted;
}

UndoableAction* ChildCreateAction::CreateCoalescedAction(UndoableAction* next)
{
    auto* recall = dynamic_cast<RecallActionBase*>(next);
    if (mCount != 1 || recall == nullptr || recall->GetObjectPath() != mParentPath + "|" + mChildName)
        return nullptr;
    auto* merged = new ChildCreateAction();
    merged->mIndex = mIndex;
    merged->mCount = 1;
    // The strings are moved out, so this action must not be performed or undone after a merge.
    merged->mParentPath = std::move(mParentPath);
    merged->mChildName = std::move(mChildName);
    if (const std::string* buffer = recall->GetBufferToRead()) {
        merged->mHasChildState = true;
        merged->mChildState = *buffer;
    }
    return merged;
}

} // namespace Quorvane
