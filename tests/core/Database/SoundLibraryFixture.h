/*
 * Gives tests a SoundLibrary singleton that works in a temporary folder, helpers that write rows
 * and files and build UUIDs, and a listener that stores what the library announces. SetUp does not
 * open the database, so a derived fixture calls OpenDatabase before it uses Database() or
 * AddRecord. A listener has to be removed from the library before it is destroyed.
 */
#pragma once

#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "DatabaseTestFolder.h"
#include "System/FileSystem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace Quorvane {

// A sound library over a fresh data root (the file system's root moved into
// a temporary folder), deleted again with the fixture.
class SoundLibraryFixture : public ::testing::Test {
protected:

    void SetUp() override
    {
        // An instance left from an earlier test goes first, so that the new one is created after
        // the root path has moved.
        SoundLibrary::DeleteInstance();
        FileSystem::GetInstance()->SetRootPath(mFolder.File("root"));
        std::filesystem::create_directories(Root());
        mLibrary = SoundLibrary::GetInstance();
        ASSERT_NE(mLibrary, nullptr);
        mLibrary->SetParkingPause(std::chrono::milliseconds(0));
    }

    void TearDown() override
    {
        // The library goes while its folder still exists, because mFolder is destroyed only after
        // TearDown.
        SoundLibrary::DeleteInstance();
        FileSystem::GetInstance()->SetRootPath("");
    }

    std::filesystem::path Root() const { return std::filesystem::path(mFolder.File("root")) / "Internal"; }

    SoundLibrary& Library() { return *mLibrary; }
    // Dereferences without a check, so it needs an open database.
    SoundDatabase& Database() { return *mLibrary->GetDatabase(); }

    // Writes a row only; no stored file is made for it. Returns the new row id.
    long AddRecord(std::int32_t dataType, const std::string& name, const Uuid& uuid, const std::string& collection = {})
    {
        SoundDatabase::Record record;
        record.set_data_type(static_cast<ZarnProtocolMessage::SoundDatabase::DataType>(dataType));
        record.mutable_info()->set_name(name);
        record.mutable_info()->set_collection_name(collection);
        record.mutable_info()->set_uuid(uuid.ToBuffer());
        return static_cast<long>(Database().WriteRecordGetRowId(record));
    }

    static Uuid MakerUuid(std::uint8_t kind, std::uint16_t bank, std::uint8_t itemKind, std::uint32_t position)
    {
        // Bytes 5 to 8 stay zero, and bank and position are stored lowest byte first. MakerUuid(2,
        // 0x1A, 1, 0xFFFFFFFF) gives "Zarn", 02, four zeros, 01, 1A 00, FF FF FF FF.
        Uuid::Bytes b{};
        b[0] = 'Z';
        b[1] = 'a';
        b[2] = 'r';
        b[3] = 'n';
        b[4] = kind;
        b[9] = itemKind;
        b[10] = static_cast<std::uint8_t>(bank & 0xFF);
        b[11] = static_cast<std::uint8_t>(bank >> 8);
        for (int i = 0; i < 4; ++i)
            b[12 + i] = static_cast<std::uint8_t>(position >> (8 * i));
        return Uuid(b);
    }

    static void WriteFile(const std::filesystem::path& path, const std::string& bytes)
    {
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream is closed at the end of the statement, so the next line can already
        // read the file. Existing content is replaced.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    static std::string ReadFile(const std::filesystem::path& path)
    {
        // A file that cannot be opened reads as an empty string.
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    DatabaseTestFolder mFolder;
    SoundLibrary* mLibrary = nullptr;
};

// Records every notification it hears.
class RecordingLibraryListener : public SoundLibraryBase::Listener {
public:
    void CollectionsAdded(SoundLibraryBase*, const SoundLibraryBase::CollectionNameMap& map) override
    {
        added.push_back(map);
    }
    void SoundsRemoved(SoundLibraryBase*, const SparseSet<long>& ids) override { removed.push_back(ids); }
    void SoundsChanged(SoundLibraryBase*, const SparseSet<long>& ids) override { changed.push_back(ids); }
    void CollectionPreloadChanged(SoundLibraryBase*, const Uuid& uuid, bool preload) override
    {
        preloadChanges.emplace_back(uuid, preload);
    }
    void SoundLibraryDeleted(SoundLibraryBase*) override { ++deleted; }
    void DatabaseOpened(SoundLibraryBase* library) override
    {
        auto* own = dynamic_cast<SoundLibrary*>(library);
        opened.push_back(own != nullptr && own->GetDatabase() != nullptr);
    }

    std::vector<SoundLibraryBase::CollectionNameMap> added;
    std::vector<SparseSet<long>> removed;
    std::vector<SparseSet<long>> changed;
    std::vector<std::pair<Uuid, bool>> preloadChanges;
    int deleted = 0;
    // One per DatabaseOpened: whether the library held a database then.
    std::vector<bool> opened;
};

} // namespace Quorvane
