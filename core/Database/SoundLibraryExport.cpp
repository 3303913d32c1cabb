/*
 * Copies stored sounds out of the library, either into a caller's buffer by row id or as named
 * files in an export folder. For files, the target folder is chosen, resolved and checked once;
 * then each record's info gives the subfolder and base name, and the bytes are written through a
 * temporary file. ExportAll collects the ids of a fixed list of data types and passes them to
 * ExportLibrary, putting off the synchronization to its own end. A record that fails is passed
 * over and the others still go out. The export clock is shared by the whole process under its own
 * mutex.
 */
#include "Database/SoundLibrary.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <system_error>

#include "Bank/Loading/GlobalProgressItem.h"
#include "Database/SoundDatabase.h"
#include "Engine/Context/Context.h"
#include "Storage/BinaryFileRead.h"
#include "Storage/SoundFileKinds.h"
#include "Storage/StoredFile.h"
#include "System/CleanFileName.h"
#include "System/FileSystem.h"

#include "Poco/Exception.h"

namespace Quorvane {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// Size of one read in ExportToBuffer, and so also the step in which its progress moves.
constexpr std::size_t kBlockSize = 131072;
// Files above this many bytes get a progress item of their own in ExportToBuffer; one of exactly
// this size does not.
constexpr std::int64_t kOwnProgressThreshold = 100000;

// Guards sClock, which belongs to no single library object.
std::mutex sClockMutex;
SoundLibrary::ExportClock sClock;

// Null when there is no context; Advance accepts that, so callers need no test of their own.
std::unique_ptr<GlobalProgressItem> MakeProgressItem(const char* name, std::int64_t total)
{
    if (Context::sContext == nullptr)
        return nullptr;
    return std::make_unique<GlobalProgressItem>(name, total);
}

void Advance(const std::unique_ptr<GlobalProgressItem>& item, std::int64_t count)
{
    if (item)
        item->AddProgress(count);
}

// Whether the path has a folder part: "", "name" and "/name" have none.
bool HasFolderPart(const std::filesystem::path& folder)
{
    // relative_path drops the leading slash first. The parent of "/name" would otherwise be "/",
    // which is not empty and would count as a folder.
    const std::filesystem::path parent = folder.relative_path().parent_path();
    return !parent.empty();
}

// Writes `bytes` into `target` as a whole: a "."-prefixed file beside it
// first (which an import of the folder skips), renamed over the target when
// complete.
bool WriteWholeFile(const std::filesystem::path& target, const std::string& bytes)
{
    // A target "007_Pad.x" is first written as ".007_Pad.x.part". It lies in the same folder, so
    // the rename stays within one file system and readers see either the old file or the complete
    // new one.
    std::string name = ".";
    name += target.filename().string();
    name += ".part";
    const std::filesystem::path temporary = target.parent_path() / name;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushed before the test below, because a full disk may only show when the buffered bytes
        // are really written.
        out.flush();
        if (!out) {
            // The stream is closed before its file is removed; on success the end of this block
            // closes it before the rename.
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    // An existing target is replaced. If the rename fails, the temporary file is removed and the
    // old target stays as it was.
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

} // namespace

// ----- Names and folders. -----

void SoundLibrary::SetExportClock(ExportClock clock)
{
    // An empty clock brings back the system time, as GetExportTime tests for it.
    std::lock_guard lock(sClockMutex);
    sClock = std::move(clock);
}

std::tm SoundLibrary::GetExportTime() const
{
    {
        // The clock runs with the mutex held, so it must not call SetExportClock itself: that
        // would lock the same mutex twice.
        std::lock_guard lock(sClockMutex);
        if (sClock)
            return sClock();
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The reentrant form fills a local struct, where std::localtime would share one static buffer
    // between threads.
    localtime_r(&now, &local);
    return local;
}

std::filesystem::path SoundLibrary::GetDatedExportFolder(const std::tm& localTime) const
{
    char name[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions; a tm_mon of 0 prints as
    // 01. Fixed widths make the folder names sort by time.
    std::snprintf(name, sizeof name, "%04d%02d%02d_%02d%02d%02d", localTime.tm_year + 1900, localTime.tm_mon + 1,
                  localTime.tm_mday, localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
    return std::filesystem::path(FileSystem::GetInstance()->GetExternalPath()) / "Export" / name;
}

std::filesystem::path SoundLibrary::GetExportFolder(const std::filesystem::path& folder) const
{
    // A bare name is not used as a folder: "Library" alone leads to the dated folder, while
    // "Mine/Library" is taken as given.
    if (!HasFolderPart(folder))
        return GetDatedExportFolder(GetExportTime());
    return folder;
}

std::filesystem::path SoundLibrary::GetExportSubfolder(const std::filesystem::path& folder,
                                                       const ZarnProtocolMessage::ObjectInfo& info)
{
    const std::string collection = CleanFileName(info.collection_name(), false);
    // An info without a collection name, or whose name cleans to nothing, puts its file directly
    // into the folder.
    if (info.collection_name().empty() || collection.empty())
        return folder;
    return folder / collection;
}

std::string SoundLibrary::GetExportBaseName(const ZarnProtocolMessage::ObjectInfo& info)
{
    char index[16];
    // Padded to three digits so that files sort in collection order: 7 becomes "007", while 1234
    // is printed in full.
    std::snprintf(index, sizeof index, "%03u", info.index_in_collection());
    std::string name = index;
    name += "_";
    name += CleanFileName(info.name(), false);
    // Only the first additional type goes into the name, however many there are.
    if (info.additional_type_size() > 0) {
        name += "_";
        name += CleanFileName(info.additional_type(0), true);
    }
    return name;
}

Uuid SoundLibrary::GetInfoUuid(const ZarnProtocolMessage::ObjectInfo& info)
{
    Uuid uuid;
    UuidFromBuffer(info.uuid(), uuid);
    return uuid;
}

// ----- Export. -----

bool SoundLibrary::ExportToBuffer(long rowId, std::string& buffer)
{
    // The row id leads to the UUID, the UUID to the stored file, and the file to the bytes. If a
    // read fails halfway, the buffer already has its full size but only part of the content, so
    // callers must go by the return value.
    SoundDatabase* database = RequireDatabase("export a sound");
    if (database == nullptr)
        return false;
    Uuid uuid;
    try {
        uuid = database->GetUuidForRowId(rowId);
    } catch (const Poco::Exception& e) {
        std::cerr << "ERROR: the UUID of row " << rowId << " could not be read: " << e.displayText() << std::endl;
        return false;
    }
    const std::filesystem::path path = FindStoredObject(uuid);
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    BinaryFileRead file;
    if (!file.Open(path.string()))
        return false;
    const std::int64_t size = file.GetSize();
    // A message field holds at most this many bytes: a larger file would be
    // answered cut short.
    if (size < 0 || static_cast<std::uint64_t>(size) > StoredFile::kMaxFileSize) {
        std::cerr << "ERROR: the stored file " << path.string() << " is too large to be sent" << std::endl;
        return false;
    }
    buffer.resize(static_cast<std::size_t>(size));
    std::unique_ptr<GlobalProgressItem> progress;
    if (size > kOwnProgressThreshold)
        progress = MakeProgressItem("Exporting file", size);
    std::size_t done = 0;
    // A file of 300000 bytes is read as 131072, 131072 and 37856. An empty file skips the loop and
    // succeeds with an empty buffer.
    while (done < buffer.size()) {
        const std::size_t count = std::min(kBlockSize, buffer.size() - done);
        if (!file.Read(buffer.data() + done, count))
            return false;
        done += count;
        Advance(progress, static_cast<std::int64_t>(count));
        AdvanceAutoImportProgress(count);
    }
    return true;
}

// `count` is added to and not reset, and the return value tests its total, so a caller who wants
// the result of this call alone starts it at 0. `finish` is false when the caller synchronizes by
// itself.
bool SoundLibrary::ExportLibrary(const SparseSet<long>& ids, const ExportOptions& options, int& count, bool finish)
{
    SoundDatabase* database = RequireDatabase("export sounds");
    if (database == nullptr)
        return false;
    std::unique_ptr<GlobalProgressItem> progress = MakeProgressItem("Export from Library", ids.Count());

    // The folder goes through the file system: inside its roots, links
    // resolved; never inside the internal root, whose files it would replace.
    const std::filesystem::path wanted = GetExportFolder(options.folder);
    std::string resolvedText;
    if (!FileSystem::GetInstance()->ResolvePath(wanted.string(), resolvedText)) {
        std::cerr << "ERROR: sounds cannot be exported to " << wanted.string() << std::endl;
        return false;
    }
    const std::filesystem::path folder(resolvedText);
    // Tested on the resolved path, because the wanted one may reach the internal root through a
    // link.
    if (IsInInternalRoot(folder)) {
        std::cerr << "ERROR: sounds cannot be exported into the internal folder " << folder.string() << std::endl;
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::cerr << "ERROR: the export folder " << folder.string() << " could not be made: " << error.message()
                  << std::endl;
        return false;
    }

    std::vector<Record> records;
    for (const auto& interval : ids.GetRanges()) {
        // A range that cannot be read is logged and passed over; the remaining ranges are still
        // exported.
        try {
            database->ReadRecordsInRange(interval, records);
        } catch (const Poco::Exception& e) {
            std::cerr << "ERROR: the records to export could not be read: " << e.displayText() << std::endl;
            continue;
        }
        for (const Record& record : records) {
            Advance(progress, 1);
            // Caught per record, so that one bad record does not end the export of the rest.
            try {
                const ZarnProtocolMessage::ObjectInfo& info = record.info();
                const std::filesystem::path target = GetExportSubfolder(folder, info);
                std::filesystem::create_directories(target, error);
                if (error)
                    continue;
                const std::string base = GetExportBaseName(info);
                std::string bytes;
                // This form writes the database's info alone and never opens the stored sound, so
                // it also works for a record whose file is missing.
                if (options.writeObjectInfoOnly) {
                    if (!StoredFile::Serialize(bytes, StoredFile::kObjectInfoType, 0, info, nullptr))
                        continue;
                    if (WriteWholeFile(target / (base + ".ObjectInfo"), bytes))
                        ++count;
                    continue;
                }
                const std::filesystem::path source = FindStoredObject(GetInfoUuid(info));
                if (!std::filesystem::is_regular_file(source, error))
                    continue;
                if (!StoredFile::ReadFileBytes(source, bytes))
                    continue;
                // The reduced info keeps the UUID, name, collection name and index. It replaces
                // the full info in the bytes in memory only; the stored file is not touched.
                if (options.reducedObjectInfo) {
                    ZarnProtocolMessage::ObjectInfo reduced;
                    reduced.set_uuid(info.uuid());
                    reduced.set_name(info.name());
                    reduced.set_collection_name(info.collection_name());
                    reduced.set_index_in_collection(info.index_in_collection());
                    if (!StoredFile::ReplaceObjectInfoInBytes(bytes, reduced))
                        continue;
                }
                const std::string extension(GetFileExtensionForDataType(record.data_type()));
                if (WriteWholeFile(target / (base + extension), bytes))
                    ++count;
            } catch (const std::exception& e) {
                std::cerr << "ERROR: record " << record.id() << " could not be exported: " << e.what() << std::endl;
            }
        }
    }
    if (finish)
        SynchronizeWithProgress();
    return count > 0;
}

bool SoundLibrary::ExportAll(const ExportOptions& options, int& count)
{
    SoundDatabase* database = RequireDatabase("export the library");
    if (database == nullptr)
        return false;
    // Two steps: the export itself and the synchronization after it.
    std::unique_ptr<GlobalProgressItem> progress = MakeProgressItem("Export All", 2);
    SparseSet<long> ids;
    try {
        GetIdsMatchingDataTypes({Db::DATA_TYPE_MULTISAMPLE_SET, Db::DATA_TYPE_PROGRAM, Db::DATA_TYPE_PERFORMANCE,
                                 Db::DATA_TYPE_ARPEGGIO_PATTERN, Db::DATA_TYPE_PIANO_TYPE, Db::DATA_TYPE_SCALE,
                                 Db::DATA_TYPE_WAVE_SEQUENCER, Db::DATA_TYPE_STEP_SEQUENCER,
                                 Db::DATA_TYPE_MULTI_LANE_STEP_SEQUENCER, Db::DATA_TYPE_CLASSIC_VECTOR_EG,
                                 Db::DATA_TYPE_EFFECT, Db::DATA_TYPE_SOUND_LIST,
                                 Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_MASTER_CONTROL,
                                 Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_TIMING_LANE,
                                 Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE, Db::DATA_TYPE_GRYZE_PHYSICS,
                                 Db::DATA_TYPE_WAVE_TABLE},
                                ids);
    } catch (const Poco::Exception& e) {
        std::cerr << "ERROR: the records to export could not be listed: " << e.displayText() << std::endl;
        return false;
    }
    ExportOptions library = options;
    // Appended before the folder is judged. An empty folder becomes "Library", which has no folder
    // part and so ends in a dated folder; "Mine" becomes "Mine/Library" and is used.
    library.folder = options.folder / "Library";
    // Passes false for `finish`, so that the synchronization happens once, below, under the second
    // progress step.
    const bool exported = ExportLibrary(ids, library, count, false);
    Advance(progress, 1);
    SynchronizeWithProgress();
    Advance(progress, 1);
    return exported;
}

} // namespace Quorvane
