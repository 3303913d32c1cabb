#pragma once

#include <string>
#include <vector>

#include "Storage/ParameterValue.h"
#include "Storage/UndoableAction.h"

namespace Quorvane {

// The edit of one linked value. Perform sets the new value (UNDO_REDO) and
// lets the group adjust the siblings; the first Perform first records the
// values of all the group's children, in child order. Undo gives every child
// its recorded value with linking off, so the restored values are neither
// constrained nor propagated. Undo fails, changing nothing, when the linked
// value is gone, has no group, or the group's number of children differs
// from the number recorded. Does not merge with other actions.
class LinkedValueChangeAction : public UndoableAction {
public:
    // The path is `linkedValue`'s full path now.
    LinkedValueChangeAction(Object* linkedValue, const ParameterValue& newValue);

    bool Perform() override;
    bool Undo() override;

    const std::string& GetObjectPath() const { return mObjectPath; }
    const ParameterValue& GetNewValue() const { return mNewValue; }
    // Empty until the first Perform.
    const std::vector<ParameterValue>& GetOldValues() const { return mOldValues; }

private:
    std::string mObjectPath;
    ParameterValue mNewValue;
    std::vector<ParameterValue> mOldValues;
};

} // namespace Quorvane
