// Fuzz target: a sound database file whose bytes come from outside (a
// damaged card, a copied library). The library opens it as at start (the
// table's checks and upgrades, the recovery of staged files), then reads
// its rows back through the column handlers and the record reading, lists
// and exports. SQLite itself is trusted; a file it refuses is the library's
// clear error, never a crash.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "System/FileSystem.h"
#include "fuzz/FuzzScratchFolder.h"

namespace {

using namespace Quorvane;
namespace fs = std::filesystem;

void ReadBack(SoundLibrary& library)
{
    SoundDatabase* database = library.GetDatabase();
    if (database == nullptr)
        return;
    // The record reader's statement failures are the library's exceptions
    // (its callers catch them); everything else answers with a result.
    std::vector<SoundDatabase::Record> records;
    try {
        database->ReadRecordsInRange({0, std::int64_t{1} << 40}, records);
    } catch (const std::exception&) {
    }
    int exported = 0;
    for (const SoundDatabase::Record& record : records) {
        if (exported++ == 4)
            break;
        std::string buffer;
        library.ExportToBuffer(static_cast<long>(record.id()), buffer);
    }
    SparseSet<long> ids;
    library.GetIdsMatchingDataTypes({}, ids);
    std::vector<std::string> names;
    library.GetCollectionNames({}, names);
    std::set<std::string> values;
    library.GetUniqueStringValues(ZarnProtocolMessage::SoundDatabase::COLUMN_GENRE, values,
                                  ZarnProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path root = Fuzzing::ScratchFolder() / "root";
    std::error_code error;
    fs::remove_all(root, error);
    fs::create_directories(root / "Internal" / "Database", error);
    std::ofstream(root / "Internal" / "Database" / "quorvane.db", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    FileSystem::GetInstance()->SetRootPath(root.string());
    SoundLibrary* library = SoundLibrary::GetInstance();
    if (library->OpenDatabase())
        ReadBack(*library);
    SoundLibrary::DeleteInstance();
    return 0;
}
