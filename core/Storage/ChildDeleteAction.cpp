/*
 * Deletes a range of children and keeps what is needed to bring them back. Perform fills
 * mSavedChildren with one state per child, or with a single state of a storable ancestor, and then
 * deletes. Undo tells the two forms apart by whether mFallbackPath is empty. An empty
 * mSavedChildren means there is nothing to undo, unless the count is 0.
 */
#include "Storage/ChildDeleteAction.h"

#include "Storage/Object.h"

namespace Quorvane {

ChildDeleteAction::ChildDeleteAction(Object* parent, int index, int count)
    : mParentPath(parent->GetFullPath()), mIndex(index), mCount(count)
{
}

bool ChildDeleteAction::Perform()
{
    if (mCount == 0)
        return true;
    FoundObject parent(mParentPath);
    if (!parent)
        return false;

    bool result = true;
    if (mSavedChildren.empty()) {
        mFallbackPath.clear();
        for (int i = mIndex; i < mIndex + mCount; ++i) {
            Object* child = parent->GetChildObject(i);
            if (child == nullptr) {
                result = false;
                break;
            }
            mSavedChildren.emplace_back();
            if (!SaveDrained(child, mSavedChildren.back())) {
                result = false;
                break;
            }
        }
        // States saved before the failure are discarded, because Undo expects the ancestor's state
        // to be the first entry. The result now depends on that one save.
        if (!result) {
            mSavedChildren.clear();
            if (Object* storable = parent->FindStorableAncestor()) {
                mFallbackPath = storable->GetFullPath();
                mSavedChildren.emplace_back();
                result = Save(storable, mSavedChildren.back());
            }
        }
    }

    bool deleted = false;
    RunPaused(parent.Get(), [&] { deleted = parent->DeleteChildObject(mIndex, mCount, Object::UNDO_REDO); });
    if (result && deleted)
        return true;
    // The children may be gone at this point, but without saved states Undo returns false instead
    // of restoring from an incomplete set.
    mSavedChildren.clear();
    mFallbackPath.clear();
    return false;
}

bool ChildDeleteAction::Undo()
{
    if (mCount == 0)
        return true;
    if (mSavedChildren.empty())
        return false;
    FoundObject parent(mParentPath);
    if (!parent)
        return false;

    bool result = true;
    RunPaused(parent.Get(), [&] {
        // The ancestor's state covers the children too, so none are created one by one here.
        if (!mFallbackPath.empty()) {
            FoundObject fallback(mFallbackPath);
            result = fallback && Restore(fallback.Get(), mSavedChildren.front());
            return;
        }
        for (int i = 0; i < mCount; ++i) {
            // Ascending order puts each child back behind those already restored: index 2 with
            // count 3 fills positions 2, 3 and 4. A position outside the current list becomes an
            // append.
            int position = mIndex + i;
            const int size = parent->GetNumChildren();
            if (position < 0 || position > size)
                position = size;
            const bool created = parent->CreateChildObject(position, 1, Object::UNDO_REDO) == 1;
            Object* child = parent->GetChildObject(position);
            if (!created || child == nullptr || static_cast<std::size_t>(i) >= mSavedChildren.size() ||
                !Restore(child, mSavedChildren[static_cast<std::size_t>(i)])) {
                result = false;
                break;
            }
        }
    });
    if (!result)
        return false;
    mSavedChildren.clear();
    mFallbackPath.clear();
    return true;
}

} // namespace Quorvane
