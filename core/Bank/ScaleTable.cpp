/*
 * Fills and searches the cache of scales by row id. LoadAll, run by Install and Reload, and single
 * lookups both load through LoadRow, which reads the record's bytes and parses them into a new
 * Scale. A UUID is first turned into a row id, then takes the same path.
 */
#include "Bank/ScaleTable.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "Bank/ScaleAndKey.h"
#include "Bank/ScaleRecords.h"
#include "Engine/Context/Context.h"

namespace Quorvane {

ScaleTable::~ScaleTable() = default;

ScaleTable& ScaleTable::Install(Context& context, ScaleRecords* records)
{
    ScaleTable& table = context.GetComponents().Emplace<ScaleTable>(records);
    table.LoadAll();
    return table;
}

void ScaleTable::LoadAll()
{
    // Moving the pointers leaves the Scale objects at their addresses, so pointers already handed
    // out stay valid after the map is cleared.
    for (auto& [rowId, scale] : mScales)
        mReplaced.push_back(std::move(scale));
    mScales.clear();
    if (mRecords == nullptr)
        return;
    std::vector<std::int64_t> rowIds = mRecords->GetScaleRowIds();
    std::sort(rowIds.begin(), rowIds.end());
    for (std::int64_t rowId : rowIds) {
        if (rowId == 0 || mScales.count(rowId) != 0)
            continue;
        if (std::unique_ptr<Scale> scale = LoadRow(rowId))
            mScales.emplace(rowId, std::move(scale));
    }
}

void ScaleTable::Reload()
{
    LoadAll();
    // Entries resolve only after the map is filled again, so that they find the new scales and not
    // the replaced ones.
    mEntries->ForEach([this](ScaleAndKey& entry) { entry.ResolveScale(*this); });
}

Scale* ScaleTable::FindByRowId(std::int64_t rowId)
{
    if (rowId == 0)
        return nullptr;
    auto found = mScales.find(rowId);
    if (found != mScales.end())
        return found->second.get();
    // A row that fails to load is not remembered, so the next lookup reads its record again.
    std::unique_ptr<Scale> scale = LoadRow(rowId);
    if (!scale)
        return nullptr;
    return mScales.emplace(rowId, std::move(scale)).first->second.get();
}

Scale* ScaleTable::FindByUuid(const Uuid& uuid)
{
    if (uuid.IsNull() || mRecords == nullptr)
        return nullptr;
    return FindByRowId(mRecords->FindScaleRowId(uuid));
}

std::unique_ptr<Scale> ScaleTable::LoadRow(std::int64_t rowId)
{
    if (mRecords == nullptr)
        return nullptr;
    std::string message;
    if (!mRecords->ReadScaleRecord(rowId, message))
        return nullptr;
    auto scale = std::make_unique<Scale>();
    if (!scale->ReadFromBuffer(message)) {
        std::fprintf(stderr, "ERROR: ScaleTable: the scale record of row %lld does not read\n",
                     static_cast<long long>(rowId));
        return nullptr;
    }
    return scale;
}

} // namespace Quorvane
