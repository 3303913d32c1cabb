/*
 * Shows the target of one modulation and turns an edit of it into a move of that modulation. Row
 * registers its selector as a parameter whose value is the target's object id. Changes other than
 * EDIT are simply stored, whereas an EDIT leaves the stored value alone and performs a
 * TargetChangeAction instead, through the undo manager or directly.
 */
#include "SubRate/Modulation/Row.h"

#include <cstdint>

#include "Storage/UndoManagerBase.h"
#include "SubRate/Modulation/ModulationTargetParameterDescriptor.h"
#include "SubRate/Modulation/TargetChangeAction.h"

namespace Quorvane {

ModulationMatrix::Row::Row(ModulationTargetParameterDescriptor& targetDescriptor, ServerObject* target, bool editable)
    : ServerObject(""), mTarget(new TargetSelector(*this, editable))
{
    // Id 0 stands for no target.
    const std::int64_t id = target != nullptr ? static_cast<std::int64_t>(target->GetID()) : 0;
    AddParameter(mTarget, "Modulation Target", &targetDescriptor, ParameterValue(id));
}

ModulationMatrix::Row::~Row()
{
    // The row owns its selector, which lives exactly as long as the row.
    delete mTarget;
}

ModulationMatrix* ModulationMatrix::Row::GetMatrix()
{
    // Null while the row has no parent or its parent is not a matrix, in which case
    // RemoveFromMatrix does nothing.
    return dynamic_cast<ModulationMatrix*>(GetParent());
}

void ModulationMatrix::Row::RemoveFromMatrix()
{
    if (ModulationMatrix* matrix = GetMatrix())
        matrix->RemoveRow(this);
}

ModulationMatrix::Row::TargetSelector::TargetSelector(Row& row, bool editable) : mRow(row), mEditable(editable) {}

void ModulationMatrix::Row::TargetSelector::SetValue(const ParameterValue& value, ChangeType changeType)
{
    if (changeType != EDIT) {
        ObjectIdParameter::SetValue(value, changeType);
        return;
    }
    if (!mEditable)
        return;
    ParameterValue checked(value);
    GetParameterDescriptor()->ClipValue(checked);
    // The comparison uses the clipped copy, so an edit that clips back to the present target makes
    // no action.
    if (!GetParameterDescriptor()->IsValidValue(checked) || checked == GetValue())
        return;
    UndoableAction* action = CreateValueChangeAction(checked);
    if (action == nullptr)
        return;
    // The move deletes this row: nothing of it may be touched afterwards.
    UndoManagerBase* manager = GetUndoManager();
    // The default undo manager counts as none: the action is then performed at once and deleted
    // here.
    if (manager != nullptr && manager != GetDefaultUndoManager() && GetParameterDescriptor()->AllowUndo()) {
        // As every edit: recorded inside an active performance, else dropped.
        if (IsPerformanceActive())
            manager->Perform(action, std::string());
        else
            delete action;
        return;
    }
    action->Perform();
    delete action;
}

UndoableAction* ModulationMatrix::Row::TargetSelector::CreateValueChangeAction(const ParameterValue& newValue)
{
    ServerObject* modulation = mRow.GetModulationObject();
    ServerObject* newTarget = ModulationTargetParameterDescriptor::FindObject(newValue);
    if (modulation == nullptr || newTarget == nullptr)
        return nullptr;
    // The modulation's parent is its present target. A modulation without a parent, or one already
    // at the new target, has nothing to move.
    auto* oldTarget = static_cast<ServerObject*>(modulation->GetParent());
    if (oldTarget == nullptr || oldTarget == newTarget)
        return nullptr;
    return new TargetChangeAction(*oldTarget, *modulation, *newTarget);
}

} // namespace Quorvane
