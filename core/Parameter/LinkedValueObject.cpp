/*
 * Creates the action for a recorded edit, passing itself as the linked value.
 */
#include "Parameter/LinkedValueObject.h"

#include "Parameter/LinkedValueChangeAction.h"

namespace Quorvane {

UndoableAction* LinkedValueObject::CreateValueChangeAction(const ParameterValue& newValue)
{
    return new LinkedValueChangeAction(this, newValue);
}

} // namespace Quorvane
