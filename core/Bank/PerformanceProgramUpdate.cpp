#include "Bank/PerformanceProgramUpdate.h"

#include <string>

#include "Bank/DynamicTrack.h"
#include "Bank/InstrumentTrack.h"
#include "Bank/Performance.h"
#include "Bank/PerformancePool.h"
#include "Bank/Program.h"
#include "Bank/ProgramContainer.h"
#include "Bank/ProgramProduct.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "Storage/ParameterValue.h"
#include "Storage/PoolObjectPointer.h"

namespace Quorvane {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// Loads at once.
constexpr int kLoadAtOnce = 3;

// Whether the row holds a performance: anything else would be overwritten
// with an empty performance.
bool IsPerformanceRow(long rowId)
{
    SoundLibrary* library = SoundLibrary::GetInstanceIfCreated();
    SoundDatabase* database = library != nullptr ? library->GetDatabase() : nullptr;
    if (database == nullptr)
        return false;
    SoundDatabase::Record record;
    return database->SelectRecordsWhere(Db::COLUMN_ID, rowId, record) &&
           record.data_type() == Db::DATA_TYPE_PERFORMANCE;
}

std::string SoundName(Program& program)
{
    const ParameterValue name = program.GetNameParameter().GetValue();
    return name.IsString() ? std::string(name.GetString()) : std::string();
}

// The performance's program reload, done at once: the stored performance is
// written right after, so the programs must be the stored ones by then (the
// track's program change would load them later, on "Engine BG Task"). The
// performance is parked, so nothing sounds from it meanwhile.
void ReloadProgramsNow(Performance& performance, std::vector<std::string>& before, std::vector<std::string>& after)
{
    ProgramProduct* const product = ProgramProduct::Find(performance.ServerObject::GetContext());
    PerformanceTrackList& tracks = performance.GetTracks();
    for (int i = 0; i < tracks.GetNumChildren(); ++i) {
        DynamicTrack* entry = tracks.GetTrack(i);
        auto* track = entry != nullptr ? dynamic_cast<InstrumentTrack*>(entry->GetTrack()) : nullptr;
        if (track == nullptr)
            continue;
        Program& program = track->GetProgramContainer().GetProgram();
        std::int64_t rowId = program.GetDatabaseRowId();
        if (rowId <= 0)
            rowId = program.GetCopiedFromDatabaseRowId();
        before.push_back(SoundName(program));
        if (rowId <= 0) {
            after.push_back("(!!! missing in database !!! UUID: " + program.GetSourceDatabaseUuid().ToString() + ")");
            continue;
        }
        if (product != nullptr)
            product->BeforeProgramReload(program);
        program.CopyFromDatabase(rowId, Object::DIRECT);
        if (product != nullptr)
            product->AfterProgramReload(program);
        after.push_back(SoundName(program));
    }
}

} // namespace

bool PerformanceProgramUpdate::UpdatePerformance(long rowId, bool makeBackup, SoundLibraryBase::ProgramUpdate& update)
{
    PerformancePool* pool = PerformancePool::Get(mContext);
    if (pool == nullptr || !IsPerformanceRow(rowId))
        return false;
    PoolObjectPointer<Performance> performance(pool->Find(rowId, kLoadAtOnce));
    if (performance.Get() == nullptr)
        return false;
    performance->SetDatabaseRowId(rowId);
    if (!performance->CopyFromDatabase(rowId, Object::DIRECT))
        return false;
    const Uuid uuid = performance->GetDatabaseUuid();

    update.performanceRowId = rowId;
    update.backupRowId = 0;
    if (makeBackup) {
        // The backup is the stored performance under a new record, written
        // from a copy of its own: the pooled performance keeps its row, its
        // pool entry and its name throughout.
        Performance backup("Backup");
        if (backup.CopyFromDatabase(rowId, Object::DIRECT)) {
            Object* nameParameter = backup.FindChildByName("Name");
            const ParameterValue value = nameParameter != nullptr ? nameParameter->GetValue() : ParameterValue();
            const std::string name = value.IsString() ? value.GetString() : "";
            if (nameParameter != nullptr)
                nameParameter->SetValue(ParameterValue(name + "_bak"), Object::DIRECT);
            update.backupRowId = static_cast<long>(backup.WriteToDatabase(0, nullptr));
        }
    }
    ReloadProgramsNow(*performance.Get(), update.oldProgramNames, update.newProgramNames);
    performance->WriteToDatabase(rowId, &uuid);
    return true;
}

} // namespace Quorvane
