/*
 * Answers lookups on the sound database, assigns names and UUIDs, and runs a few longer tasks
 * while the current performance is parked. Queries follow one path: RequireDatabase yields the
 * database or null, then RunQuery turns exceptions into a logged false. AssignImportIdentity joins
 * the naming parts, calling MakeNameUnique for a taken name and CreateUuid for a new identity. The
 * UUID generator is shared state guarded by mUuidMutex.
 */
#include "Database/SoundLibrary.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <limits>
#include <thread>

#include "Database/ChangeSet.h"
#include "Database/SoundDatabase.h"
#include "Database/UuidText.h"

#include "Poco/Exception.h"
#include "Poco/NumberParser.h"
#include "Poco/UUID.h"
#include "Poco/UUIDGenerator.h"

namespace Quorvane {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// Runs a query, turning the database library's exceptions into an "ERROR: "
// line and false.
template <class Query>
bool RunQuery(const char* operation, Query&& query)
{
    // Exceptions outside these two families still reach the caller. Poco's comes first because it
    // derives from std::exception and its displayText says more than what().
    try {
        query();
        return true;
    } catch (const Poco::Exception& e) {
        std::cerr << "ERROR: " << operation << " failed: " << e.displayText() << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "ERROR: " << operation << " failed: " << e.what() << std::endl;
    }
    return false;
}

std::vector<std::int32_t> ToNumbers(const SoundLibraryBase::DataTypeList& dataTypes)
{
    return std::vector<std::int32_t>(dataTypes.begin(), dataTypes.end());
}

// A name split into its base and the number after its last "_".
struct NameParts {
    std::string base;
    // Zero stands for a missing number as well as for a written 0.
    std::int64_t suffix = 0;
};

// "Pad_12" gives {"Pad", 12} and "Pad_" gives {"Pad", 0}. "Pad12" has no "_" before its digits and
// stays whole with 0.
NameParts SplitName(const std::string& name)
{
    std::size_t digits = 0;
    std::size_t i = name.size();
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') {
        --i;
        ++digits;
    }
    const auto value = [&](std::size_t from) -> std::int64_t {
        std::int64_t number = 0;
        for (std::size_t k = from; k < name.size(); ++k) {
            // Tested before multiplying, since signed overflow is undefined. With
            // 922337203685477580 read so far, a next digit 7 just reaches the maximum and passes,
            // while 8 returns -1.
            const int digit = name[k] - '0';
            // A suffix too large for a counter is no suffix to count on.
            if (number > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
                return -1;
            number = number * 10 + digit;
        }
        return number;
    };
    // A name made of digits alone keeps them as its base and also counts from them: "42" gives
    // {"42", 42}, which MakeNameUnique turns into "42_43" if that is free.
    if (i == 0 && digits > 0) {
        const std::int64_t number = value(0);
        return {name, number < 0 ? 0 : number};
    }
    if (i > 0 && name[i - 1] == '_') {
        const std::int64_t number = value(i);
        if (number >= 0)
            return {name.substr(0, i - 1), number};
    }
    return {name, 0};
}

} // namespace

bool SoundLibrary::GetIdsMatchingDataTypes(const DataTypeList& dataTypes, SparseSet<long>& ids)
{
    ids.Clear();
    SoundDatabase* database = RequireDatabase("listing the ids of data types");
    if (database == nullptr)
        return false;
    return RunQuery("listing the ids of data types", [&] {
        std::vector<std::int64_t> found;
        // Collected in a local list first, so a query that throws leaves `ids` empty rather than
        // half filled.
        database->GetIdsMatchingDataTypes(ToNumbers(dataTypes), found);
        for (const std::int64_t id : found)
            ids.Add(static_cast<long>(id));
    });
}

bool SoundLibrary::GetCollectionMultiSampleList(const std::set<std::string>& collections, UuidNameList& multiSamples)
{
    SoundDatabase* database = RequireDatabase("listing the multisamples of collections");
    if (database == nullptr)
        return false;
    return RunQuery("listing the multisamples of collections",
                    [&] { database->GetCollectionMultiSampleList(collections, multiSamples); });
}

bool SoundLibrary::GetCollectionNames(const DataTypeList& dataTypes, std::vector<std::string>& names)
{
    SoundDatabase* database = RequireDatabase("listing collection names");
    if (database == nullptr)
        return false;
    return RunQuery("listing collection names", [&] { database->GetCollectionNames(ToNumbers(dataTypes), names); });
}

bool SoundLibrary::GetUniqueStringValues(Column column, std::set<std::string>& values, DataType dataType)
{
    SoundDatabase* database = RequireDatabase("listing the values of a column");
    if (database == nullptr)
        return false;
    return RunQuery("listing the values of a column", [&] {
        // DATA_TYPE_UNKNOWN means no filter: the values are then taken from rows of every type.
        if (dataType != Db::DATA_TYPE_UNKNOWN)
            database->SelectDistinctTextWhere(Db::COLUMN_DATA_TYPE, dataType, column, values);
        else
            database->SelectDistinctText(column, values);
    });
}

bool SoundLibrary::GetRowIdsForUuids(const std::vector<Uuid>& uuids, std::vector<long>& rowIds)
{
    std::vector<std::string> buffers;
    buffers.reserve(uuids.size());
    for (const Uuid& uuid : uuids)
        buffers.push_back(uuid.ToBuffer());
    return GetRowIdsForUuids(buffers, rowIds);
}

bool SoundLibrary::GetRowIdsForUuids(const std::vector<std::string>& uuids, std::vector<long>& rowIds)
{
    // The result runs parallel to `uuids`, one row id per entry. An empty request succeeds without
    // needing a database. After a failed query the list can be shorter than the request, so its
    // positions must not be used.
    rowIds.clear();
    if (uuids.empty())
        return true;
    SoundDatabase* database = RequireDatabase("finding the rows of UUIDs");
    if (database == nullptr)
        return false;
    rowIds.reserve(uuids.size());
    return RunQuery("finding the rows of UUIDs", [&] {
        for (const std::string& bytes : uuids) {
            std::int64_t rowId = 0;
            // An entry of the wrong length is not looked up but still yields 0, which keeps the
            // later positions aligned.
            if (bytes.size() == Uuid::kSize)
                database->SelectValueWhere(Db::COLUMN_UUID, UuidToBase64Text(Uuid::FromBuffer(bytes)), Db::COLUMN_ID,
                                           rowId, 0, 0);
            rowIds.push_back(static_cast<long>(rowId));
        }
    });
}

// Replaces the name's number with the next free one above it. "Pad_3" with "Pad_4" and "Pad_5"
// taken becomes "Pad_6"; "Pad" becomes "Pad_2" if that is free. The name is changed even when
// nobody else uses it, so callers check for a clash first if they want to keep it.
void SoundLibrary::MakeNameUnique(DataType dataType, ZarnProtocolMessage::ObjectInfo& info)
{
    SoundDatabase* database = RequireDatabase("making a name unique");
    if (database == nullptr)
        return;
    const NameParts parts = SplitName(info.name());
    std::string pattern;
    // '$' is the escape character handed to GetNamesLike, so a '$' in the base is doubled and the
    // separating "_" is escaped to match literally. The base "Cash$" gives the pattern
    // "Cash$$$_%".
    for (const char c : parts.base) {
        if (c == '$')
            pattern.push_back('$');
        pattern.push_back(c);
    }
    pattern += "$_%";
    const std::string additionalType = info.additional_type_size() > 0 ? info.additional_type(0) : std::string();
    std::vector<std::string> names;
    // The outcome is not checked: if the query fails, the number is chosen from whatever names
    // were gathered.
    RunQuery("making a name unique", [&] { database->GetNamesLike(dataType, additionalType, pattern, '$', names); });

    std::set<std::int64_t> used;
    std::int64_t largest = 0;
    for (const std::string& name : names) {
        // Nothing follows the separator in such a name. The check also keeps substr below from
        // starting past the end, which would throw.
        if (name.size() <= parts.base.size() + 1)
            continue;
        Poco::Int64 number = 0;
        // Endings that are not positive numbers, as in "Pad_Soft", block no number.
        if (!Poco::NumberParser::tryParse64(name.substr(parts.base.size() + 1), number, ',') || number <= 0)
            continue;
        used.insert(number);
        largest = std::max<std::int64_t>(largest, number);
    }
    // Raising the suffix to at least 1 and then adding one makes 2 the first number given to an
    // unnumbered name. At the largest 64-bit value the step is left out, as it would overflow.
    std::int64_t n = std::max<std::int64_t>(parts.suffix, 1);
    if (n < std::numeric_limits<std::int64_t>::max())
        ++n;
    // No number above `largest` is in use, so the search ends there at the latest.
    while (used.count(n) != 0 && n <= largest && n < std::numeric_limits<std::int64_t>::max())
        ++n;
    info.set_name(parts.base + "_" + std::to_string(n));
}

// Decides whether an imported object keeps its UUID. It does when it has one and either makeUnique
// is off or the object is write-protected; otherwise it gets a fresh one, written into `info` as
// well. `newIdentity` tells the caller which case applied.
Uuid SoundLibrary::AssignImportIdentity(DataType dataType, ZarnProtocolMessage::ObjectInfo& info, bool makeUnique,
                                        bool& newIdentity)
{
    Uuid uuid;
    UuidFromBuffer(info.uuid(), uuid);
    if (!uuid.IsNull() && (!makeUnique || info.write_protected())) {
        newIdentity = false;
        return uuid;
    }
    // Renaming applies to objects that came with a UUID: one that arrives without any receives a
    // UUID but keeps its name, even if that name is taken.
    if (!uuid.IsNull() && mDatabase != nullptr) {
        std::int64_t existing = 0;
        RunQuery("finding a name", [&] { existing = mDatabase->FindIdByDataTypeAndName(dataType, info.name()); });
        if (existing != 0)
            MakeNameUnique(dataType, info);
    }
    uuid = CreateUuid();
    info.set_uuid(uuid.ToBuffer());
    newIdentity = true;
    return uuid;
}

Uuid SoundLibrary::CreateUuid()
{
    UuidGenerator generator;
    {
        // The generator is copied under the lock and called outside it, so a slow generator, or
        // one that calls SetUuidGenerator, does not run with the mutex held.
        std::lock_guard lock(mUuidMutex);
        generator = mUuidGenerator;
    }
    if (generator)
        return generator();
    const Poco::UUID fresh = Poco::UUIDGenerator::defaultGenerator().createOne();
    char bytes[Uuid::kSize];
    fresh.copyTo(bytes);
    return Uuid::FromBuffer(std::string_view(bytes, sizeof bytes));
}

// An empty generator brings back Poco's default one in CreateUuid.
void SoundLibrary::SetUuidGenerator(UuidGenerator generator)
{
    std::lock_guard lock(mUuidMutex);
    mUuidGenerator = std::move(generator);
}

bool SoundLibrary::RemoveCollectionMultiSampleRecords(const std::string& collectionUuidBytes)
{
    if (collectionUuidBytes.size() != Uuid::kSize) {
        std::cerr << "ERROR: a collection UUID must be 16 bytes long, not " << collectionUuidBytes.size() << std::endl;
        return false;
    }
    SoundDatabase* database = RequireDatabase("removing a collection's multisamples");
    if (database == nullptr)
        return false;
    const Uuid collection = Uuid::FromBuffer(collectionUuidBytes);
    SoundLibraryBanks::Bank bank;
    SoundLibraryBanks* banks = GetServices().banks;
    const bool hasBank = banks != nullptr && banks->FindBank(collection, bank);
    SparseSet<long> ids;
    const bool removed = RunQuery("removing a collection's multisamples", [&] {
        // A known bank lists its multisamples, so each is looked up by its UUID. For an unknown
        // bank, or one with makerContentOnly set, the rows are found by a UUID prefix formed from
        // the collection's own UUID with byte 9 set to 2.
        if (hasBank && !bank.makerContentOnly) {
            for (const Uuid& multiSample : bank.multiSamples) {
                std::int64_t rowId = 0;
                if (database->SelectValueWhere(Db::COLUMN_UUID, UuidToBase64Text(multiSample), Db::COLUMN_ID, rowId, 0,
                                               0))
                    ids.Add(static_cast<long>(rowId));
            }
        } else {
            Uuid::Bytes bytes = collection.GetBytes();
            bytes[9] = 2;
            database->SelectRowIdsWhereLike(ids, Db::COLUMN_UUID, UuidPrefixToBase64Text(Uuid(bytes), 12));
        }
        if (!ids.IsEmpty())
            database->DeleteRows(ids);
    });
    if (!removed)
        return false;
    // Inside an import's transaction the listeners hear of it once it
    // committed, and not at all when it rolls back.
    if (ChangeSet* changes = ChangeSet::GetCurrent(*database)) {
        if (!ids.IsEmpty())
            changes->AfterCommit([this, ids] { NotifySoundsRemoved(ids); });
        return true;
    }
    // With no change set current, there is no commit to wait for and listeners are told at once,
    // here even when no row matched.
    NotifySoundsRemoved(ids);
    return true;
}

bool SoundLibrary::GenerateReport(std::string& report, int reportType)
{
    const SoundLibraryServices services = GetServices();
    CurrentPerformanceParking::Scope parked(mParking, services.currentPerformance);
    // The pause is spent only if a performance was really parked; UpdateProgramInPerformance waits
    // whenever a pause is configured.
    if (parked.HasParked() && mParkingPause.count() > 0)
        std::this_thread::sleep_for(mParkingPause);
    // Without a product the report is empty, yet the call still returns true.
    report = services.product != nullptr ? services.product->GenerateReport(reportType) : std::string();
    return true;
}

bool SoundLibrary::PerformSoundConversionTasks(SparseSet<long>& ids, bool createDerivedObjects)
{
    const SoundLibraryServices services = GetServices();
    CurrentPerformanceParking::Scope parked(mParking, services.currentPerformance);
    if (parked.HasParked() && mParkingPause.count() > 0)
        std::this_thread::sleep_for(mParkingPause);
    // `ids` is purely a result: what the caller passes in is dropped, not used to limit the work.
    ids.Clear();
    if (services.product != nullptr) {
        if (createDerivedObjects)
            services.product->CreateDerivedObjects(ids);
        else
            services.product->PerformConversionTasks(ids);
    }
    // Synchronizing and notifying happen while the performance is still parked, because the scope
    // lasts until the return. Listeners called here run before it is released.
    if (!ids.IsEmpty()) {
        SynchronizeWithProgress();
        NotifySoundsChanged(ids);
    }
    return true;
}

} // namespace Quorvane
