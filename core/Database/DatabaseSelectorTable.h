#pragma once

namespace Quorvane {

// One entry per sound-database data type 0 to kCount - 1: the selector's
// name, its data-type list (the type itself ended by 0; empty for type 0)
// and whether edits through it are recorded for undo. Both selector flavours
// of a type take the same entry.
struct DatabaseSelectorTableEntry {
    const char* name;
    const int* dataTypes;
    bool allowUndo;
};

struct DatabaseSelectorTable {
    static constexpr int kCount = 20;

    // The entry of a type in 0 to kCount - 1; null for any other number.
    static const DatabaseSelectorTableEntry* Find(int dataType);
};

} // namespace Quorvane
