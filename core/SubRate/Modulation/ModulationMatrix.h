#pragma once

#include "Storage/ObjectListener.h"
#include "Storage/ServerObject.h"

namespace Quorvane {

class ModulationContext;
class ModulationSourceSelector;
class ParameterBase;
class ServerObject;

// The list of the modulations of one modulation context's part of the tree,
// for browsing and editing them in one place: the user's modulations of
// parameters (dynamic rows), the intensity modulations and built-in
// modulations of components (alias rows) and the source selectors of
// modulation processors (source rows). It holds no modulation: each row
// points at an object that lives elsewhere and goes when that object goes.
//
// Rows are named by their index, "0" to "2999" and ">2999" from 3000 on,
// in creation order; removing one renames the rows after it. The matrix
// owns its rows: destroying it deletes them.
//
// Threads: control side, under the object-tree write lock.
class ModulationMatrix : public ServerObject, public ObjectListener {
public:
    class Row;
    class RowModulation;
    class RowDynamic;
    class RowSource;

    // The contexts build theirs as "Modulation Matrix".
    explicit ModulationMatrix(const char* name);
    ~ModulationMatrix() override;

    // Names `row` by the current row count and appends it; the matrix owns it.
    void AddRow(Row* row);
    // Deletes `row` (DIRECT) and renames the rows after it. False when it is
    // not a row of this matrix.
    bool RemoveRow(Row* row);

    // A read-only row for `modulation`, whose target is the modulation's
    // parent. Built-in components call it for their built-in modulations
    // and intensity modulations. Null without a matrix or a modulation.
    static RowModulation* AddObjectAliasRow(ModulationMatrix* matrix, ServerObject* modulation,
                                            ModulationContext* context);
    // An editable row for a modulation `modulation` of int parameter
    // `target`, with the target descriptor of the modulation's owning
    // context. Null when `modulation` is no Modulation.
    RowDynamic* AddDynamicRow(ServerObject& modulation, ParameterBase& target, ModulationContext& context);
    // A read-only row whose target and alias "Source" are `selector`.
    RowSource* AddSourceRow(ModulationSourceSelector& selector, ModulationContext& context);

    // The row at `index`, or null.
    Row* GetRow(int index);
    int GetRowCount() { return GetNumChildren(); }

    // Rows are made by the program only.
    int CreateChildObject(int index, int count, ChangeType changeType) override { return 0; }
    void CopyFrom(Object* source) override {}

private:
    void RenameRowsFrom(int index);
};

} // namespace Quorvane
