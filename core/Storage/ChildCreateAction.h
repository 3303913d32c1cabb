#pragma once

#include <string>

#include "Storage/UndoableAction.h"

namespace Quorvane {

// Creates children of an object (UNDO_REDO) and fills them with their
// default settings, or with a stored state when the action was merged with a
// following read of the created child. Undo deletes the children again,
// finding the first by the name it had after the last Perform: a child
// renamed since can no longer be found, and Undo fails.
class ChildCreateAction : public UndoableAction {
public:
    ChildCreateAction(Object* parent, int index, int count);

    bool Perform() override;
    bool Undo() override;
    // Merges a single creation with a following recall of the created child.
    UndoableAction* CreateCoalescedAction(UndoableAction* next) override;

    int GetCount() const { return mCount; }

private:
    ChildCreateAction() = default;

    std::string mParentPath;
    int mIndex = 0;
    int mCount = 0;
    std::string mChildName;
    // Set when merged with a read: mChildState (which may be empty, the
    // stored form of an all-default message) goes into the children.
    bool mHasChildState = false;
    std::string mChildState;
};

} // namespace Quorvane
