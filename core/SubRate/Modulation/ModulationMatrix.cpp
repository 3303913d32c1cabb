/*
 * Keeps a list of rows as child objects, where a row's position is also its name. The three row
 * makers each build a different kind of row and pass it to AddRow, which names and appends it.
 * Removal goes through RemoveRow, which closes the gap in the names.
 */
#include "SubRate/Modulation/ModulationMatrix.h"

#include "Parameter/ParameterBase.h"
#include "Storage/DynamicSizeObjectGroup.h"
#include "SubRate/Modulation/Modulation.h"
#include "SubRate/Modulation/ModulationContext.h"
#include "SubRate/Modulation/ModulationSourceSelector.h"
#include "SubRate/Modulation/ModulationTargetParameterDescriptor.h"
#include "SubRate/Modulation/RowDynamic.h"
#include "SubRate/Modulation/RowModulation.h"
#include "SubRate/Modulation/RowSource.h"

namespace Quorvane {

ModulationMatrix::ModulationMatrix(const char* name) : ServerObject(name) {}

ModulationMatrix::~ModulationMatrix()
{
    // Rows are deleted here, while the object is still a full ModulationMatrix and not just its
    // base classes.
    const int count = GetNumChildren();
    if (count > 0)
        RemoveChildObjects(0, count, true);
}

void ModulationMatrix::AddRow(Row* row)
{
    if (row == nullptr)
        return;
    // The count is read before the append, so it equals the new row's index: with three rows
    // present, the new one is named for index 3.
    row->SetName(GetDynamicChildName(GetNumChildren()));
    AddChildObject(row);
}

bool ModulationMatrix::RemoveRow(Row* row)
{
    const int index = row != nullptr ? GetChildIndex(row) : -1;
    if (index < 0 || row->GetParent() != this)
        return false;
    if (!RemoveChildObjects(index, 1, true))
        return false;
    // Only the saved index is used from here on, as the row is already deleted. Removing row 1 of
    // four moves rows 2 and 3 down, and they are renamed for 1 and 2.
    RenameRowsFrom(index);
    return true;
}

ModulationMatrix::Row* ModulationMatrix::GetRow(int index)
{
    return dynamic_cast<Row*>(GetChildObject(index));
}

void ModulationMatrix::RenameRowsFrom(int index)
{
    const int count = GetNumChildren();
    for (int i = index; i < count; ++i) {
        if (Object* row = GetChildObject(i))
            row->Rename(GetDynamicChildName(i));
    }
}

ModulationMatrix::RowModulation* ModulationMatrix::AddObjectAliasRow(ModulationMatrix* matrix, ServerObject* modulation,
                                                                     ModulationContext* context)
{
    if (matrix == nullptr || modulation == nullptr || context == nullptr)
        return nullptr;
    // The cast is unchecked, so the modulation's parent must be a ServerObject.
    auto* target = static_cast<ServerObject*>(modulation->GetParent());
    auto* row = new RowModulation(context->GetTargetDescriptor(), target, *modulation, false);
    matrix->AddRow(row);
    return row;
}

ModulationMatrix::RowDynamic* ModulationMatrix::AddDynamicRow(ServerObject& modulation, ParameterBase& target,
                                                              ModulationContext& context)
{
    // The type is checked before the row is allocated, so a refused object leaves the matrix
    // unchanged.
    auto* user = dynamic_cast<Modulation*>(&modulation);
    if (user == nullptr)
        return nullptr;
    auto* row = new RowDynamic(*user, target, context);
    AddRow(row);
    return row;
}

ModulationMatrix::RowSource* ModulationMatrix::AddSourceRow(ModulationSourceSelector& selector,
                                                            ModulationContext& context)
{
    auto* row = new RowSource(context.GetTargetDescriptor(), selector);
    // The matrix owns the row from here; the returned pointer is only for the caller's use.
    AddRow(row);
    return row;
}

} // namespace Quorvane
