#pragma once

#include <string>
#include <vector>

#include "Storage/ParameterValue.h"
#include "Storage/TypeChangeAction.h"

namespace Quorvane {

// The undoable change of a dynamic track's "Type". Besides the track's stored
// content before the change (the base's), it saves, when it performs with
// nothing saved, the value of every selector that selects the track (the
// outputs and sends of other tracks that feed an aux track), so that undoing
// the change puts that routing back. The saved values are dropped after the
// undo, so a redo saves afresh.
class DynamicTrackTypeChangeAction : public TypeChangeAction {
public:
    // One saved selector: its full path and its value.
    struct SavedSelector {
        std::string path;
        ParameterValue value;
    };

    DynamicTrackTypeChangeAction(Object* typeParameter, Object* typedObject, const ParameterValue& newType);

    bool Perform() override;
    // The base's undo; when it succeeds every saved selector gets its value
    // back (not recorded). False when the base's undo fails or a saved
    // selector is gone (the others are still set).
    bool Undo() override;
    // Two changes of the same "Type" merge into one that undoes to this
    // action's old type, with this action's saved selectors.
    UndoableAction* CreateCoalescedAction(UndoableAction* next) override;

    const std::vector<SavedSelector>& GetSavedSelectors() const { return mSavedSelectors; }

private:
    DynamicTrackTypeChangeAction(DynamicTrackTypeChangeAction& first, const ParameterValue& newType);

    std::vector<SavedSelector> mSavedSelectors;
};

} // namespace Quorvane
