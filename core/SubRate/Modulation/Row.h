#pragma once

#include "Parameter/IdParameter.h"
#include "Storage/ServerObject.h"
#include "SubRate/Modulation/ModulationMatrix.h"

namespace Quorvane {

class ModulationTargetParameterDescriptor;

// One row of a modulation matrix: the child "Modulation Target", a
// TargetSelector whose value is the id of the object the row's modulation
// acts on. Only dynamic rows let clients edit it; an edit moves the
// modulation to the new target (TargetChangeAction).
//
// Threads: control side, under the object-tree write lock.
class ModulationMatrix::Row : public ServerObject {
public:
    class TargetSelector;

    // `target` may be null (the row then shows no target).
    Row(ModulationTargetParameterDescriptor& targetDescriptor, ServerObject* target, bool editable);
    ~Row() override;

    // The object the row shows (a modulation or a selector), or null.
    virtual ServerObject* GetModulationObject() { return nullptr; }

    TargetSelector& GetTargetSelector() { return *mTarget; }
    ModulationMatrix* GetMatrix();

protected:
    // Takes the row out of its matrix, which deletes it: the caller must not
    // touch the row afterwards.
    void RemoveFromMatrix();

private:
    TargetSelector* mTarget;
};

// The target of a row: an object-id parameter on the context's target
// descriptor. Setting a new value to an editable row's selector moves the
// row's modulation there: EDIT through the undo manager when there is one,
// otherwise at once; the old row then goes and the new target's modulation
// gets a row of its own. A read-only selector refuses edits.
class ModulationMatrix::Row::TargetSelector : public ObjectIdParameter {
public:
    class TargetChangeAction;

    TargetSelector(Row& row, bool editable);

    bool IsValueEditable() override { return mEditable; }
    void SetValue(const ParameterValue& value, ChangeType changeType) override;
    UndoableAction* CreateValueChangeAction(const ParameterValue& newValue) override;

private:
    Row& mRow;
    bool mEditable;
};

} // namespace Quorvane
