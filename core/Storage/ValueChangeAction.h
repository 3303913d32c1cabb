#pragma once

#include <string>

#include "Storage/ParameterValue.h"
#include "Storage/UndoableAction.h"

namespace Quorvane {

// Sets an object's value (UNDO_REDO): the new value on Perform, the value it
// had when the action was made on Undo. Merges with the next value change of
// the same object into one action from the first old value to the last new
// value.
class ValueChangeAction : public UndoableAction {
public:
    // The old value is `object`'s current value.
    ValueChangeAction(Object* object, const ParameterValue& newValue);
    ValueChangeAction(std::string objectPath, ParameterValue oldValue, ParameterValue newValue);

    bool Perform() override { return Apply(mNewValue); }
    bool Undo() override { return Apply(mOldValue); }
    UndoableAction* CreateCoalescedAction(UndoableAction* next) override;

    const std::string& GetObjectPath() const { return mObjectPath; }
    const ParameterValue& GetOldValue() const { return mOldValue; }
    const ParameterValue& GetNewValue() const { return mNewValue; }

protected:
    // True when the object exists and has a value; whether SetValue changed
    // anything does not count.
    bool Apply(const ParameterValue& value);

    std::string mObjectPath;
    ParameterValue mOldValue;
    ParameterValue mNewValue;
};

} // namespace Quorvane
