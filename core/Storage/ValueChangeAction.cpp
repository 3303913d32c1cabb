/*
 * Performs and undoes a value change by finding the object again from its path and setting the
 * recorded new or old value.
 */
#include "Storage/ValueChangeAction.h"

#include <utility>

#include "Storage/Object.h"

namespace Quorvane {

// Reads through object at once, so it must not be null.
ValueChangeAction::ValueChangeAction(Object* object, const ParameterValue& newValue)
    : mObjectPath(object->GetFullPath()), mOldValue(object->GetValue()), mNewValue(newValue)
{
}

ValueChangeAction::ValueChangeAction(std::string objectPath, ParameterValue oldValue, ParameterValue newValue)
    : mObjectPath(std::move(objectPath)), mOldValue(std::move(oldValue)), mNewValue(std::move(newValue))
{
}

bool ValueChangeAction::Apply(const ParameterValue& value)
{
    FoundObject object(mObjectPath);
    if (!object || !object->HasValue())
        return false;
    object->SetValue(value, Object::UNDO_REDO);
    return true;
}

UndoableAction* ValueChangeAction::CreateCoalescedAction(UndoableAction* next)
{
    auto* change = dynamic_cast<ValueChangeAction*>(next);
    if (change == nullptr || change->mObjectPath != mObjectPath)
        return nullptr;
    // Changes 10 to 20 and then 20 to 35 merge into 10 to 35; neither original is modified or
    // deleted here.
    return new ValueChangeAction(mObjectPath, mOldValue, change->mNewValue);
}

} // namespace Quorvane
