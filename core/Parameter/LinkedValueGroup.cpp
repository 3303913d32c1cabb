/*
 * Runs the constrain hook before a child's change and the propagate hook after it, both behind
 * mLinking.
 */
#include "Parameter/LinkedValueGroup.h"

namespace Quorvane {

void LinkedValueGroup::HandleChildValueAboutToChange(Object* child, ParameterValue& newValue)
{
    if (mLinking)
        ConstrainLinkedValue(child, newValue);
}

void LinkedValueGroup::HandleChildValueChanged(Object* child, ChangeType)
{
    if (mLinking)
        LinkedValueChanged(child);
}

} // namespace Quorvane
