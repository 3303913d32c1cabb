#pragma once

#include "Parameter/IntParameter.h"

namespace Quorvane {

// An integer child of a LinkedValueGroup. Built with the dummy descriptor and
// value 0; the owner names it and gives it its descriptor through
// AddParameter. Its recorded edits are LinkedValueChangeActions, which
// restore all of the group's children on undo.
class LinkedValueObject : public IntParameter {
public:
    explicit LinkedValueObject(const char* name = "") : IntParameter(name) {}

    UndoableAction* CreateValueChangeAction(const ParameterValue& newValue) override;
};

} // namespace Quorvane
