#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Bank/Scale.h"
#include "Bank/ScaleTableEntries.h"
#include "Storage/Uuid.h"

namespace Quorvane {

class Context;
class ScaleRecords;

// The engine context's cache of scales: one loaded Scale per scale record of
// the sound database, keyed by the record's row id. The table owns its
// scales; scale entries keep pointers to them, and the voices read those on
// the sub-rate pass, so a scale the table has handed out lives as long as
// the table: LoadAll sets the scales it replaces aside instead of deleting
// them.
//
// Without records (SetRecords with null) nothing loads and every lookup
// answers null.
//
// The table reads a record once: a record changed in the database later is
// read again when the table loads anew (Reload, when the sound library opens
// its database), not before.
//
// Threads: control side only (built with the engine context, then used by
// the value changes of "Scale Id" and by Reload under the object-tree lock).
class ScaleTable {
public:
    explicit ScaleTable(ScaleRecords* records = nullptr) : mRecords(records) {}
    ~ScaleTable();
    ScaleTable(const ScaleTable&) = delete;
    ScaleTable& operator=(const ScaleTable&) = delete;

    // Adds the context's table as its component and loads it; at most one
    // per context (a second throws std::logic_error, as every component).
    static ScaleTable& Install(Context& context, ScaleRecords* records);

    // The records to read from (not owned; null: none).
    void SetRecords(ScaleRecords* records) { mRecords = records; }

    // Empties the table, then loads every scale record, in ascending row
    // order (a row id listed twice keeps its first scale). A record that
    // does not read as a `Scale` is left out.
    void LoadAll();
    // The table's scale of the row; one not loaded yet is read from its
    // record and kept. Null when the row is 0 or not a scale record.
    Scale* FindByRowId(std::int64_t rowId);
    // FindByRowId of the record that has the UUID; null for the null UUID
    // and for a UUID that no scale record has.
    Scale* FindByUuid(const Uuid& uuid);

    // LoadAll, then every entry that has resolved through the table
    // resolves its "Scale Id" again: one whose scale was not found before
    // may find it now, the others find the scales loaded anew.
    void Reload();
    // The entries that have resolved through the table (ScaleAndKey joins
    // them).
    const std::shared_ptr<ScaleTableEntries>& GetEntries() const { return mEntries; }

    // How many scales the table holds.
    int GetCount() const { return static_cast<int>(mScales.size()); }

private:
    std::unique_ptr<Scale> LoadRow(std::int64_t rowId);

    ScaleRecords* mRecords;
    std::map<std::int64_t, std::unique_ptr<Scale>> mScales;
    // Scales that LoadAll replaced; entries may still point at them.
    std::vector<std::unique_ptr<Scale>> mReplaced;
    const std::shared_ptr<ScaleTableEntries> mEntries = std::make_shared<ScaleTableEntries>();
};

} // namespace Quorvane
