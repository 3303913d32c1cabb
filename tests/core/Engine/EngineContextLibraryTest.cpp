/*
 * Starts the engine context over a data root holding one user collection and checks that the
 * library opens its database, lists the collection, and keeps a written record and a changed
 * preload flag across a restart. Build is not used, so no product is added to the services the
 * context installs. At the end the context goes while the library stays, which shows the engine's
 * services being withdrawn.
 */
#include "Engine/EngineContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "core/Engine/EngineContextSandbox.h"

namespace Quorvane {
namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// The sandbox holds a user collection folder with its sample cache file; the
// context is built without a product.
class EngineContextLibraryTest : public Testing::EngineContextSandbox {
protected:
    void SetUp() override
    {
        EngineContextSandbox::SetUp();
        if (HasFatalFailure())
            return;
        const std::filesystem::path folder = mRoot / "Internal" / "Collections" / "Sample" / "02-0003";
        std::filesystem::create_directories(folder);
        std::string cache(64, '\0');
        cache[60] = 0x10;
        std::ofstream(folder / CollectionUuid(4, 0xFFFFFFFE).ToString(), std::ios::binary) << cache;
    }

    // Packs a user collection's identifier: the position goes into bytes 12 to 15, lowest byte
    // first, so 0xFFFFFFFE is stored as FE FF FF FF. The fixed 2 and 3 in bytes 4 and 10 match the
    // folder name 02-0003.
    static Uuid CollectionUuid(std::uint8_t kind, std::uint32_t position)
    {
        Uuid::Bytes b{'Z', 'a', 'r', 'n', 2};
        b[9] = kind;
        b[10] = 3;
        for (int i = 0; i < 4; ++i)
            b[12 + i] = static_cast<std::uint8_t>(position >> (8 * i));
        return Uuid(b);
    }
};

TEST_F(EngineContextLibraryTest, ContextOpensTheLibraryAndARestartKeepsRowsAndFlags)
{
    BuildContext();
    SoundLibrary* library = SoundLibrary::GetInstanceIfCreated();
    ASSERT_NE(library, nullptr);
    ASSERT_NE(library->GetDatabase(), nullptr);
    EXPECT_TRUE(std::filesystem::is_regular_file(mRoot / "Internal" / "Database" / "quorvane.db"));
    const Uuid collection = CollectionUuid(1, 0xFFFFFFFF);
    SoundLibrary::CollectionEntry entry;
    ASSERT_TRUE(library->GetCollection(collection, entry));
    EXPECT_TRUE(entry.preload);
    EXPECT_EQ(entry.vendorName, "User");
    // The flag starts out true, so reading false after the restart proves that the change was
    // stored.
    ASSERT_TRUE(library->SetCollectionPreload(collection, false));
    Db::Record record;
    record.set_data_type(Db::DATA_TYPE_PROGRAM);
    record.mutable_info()->set_name("Kept");
    const std::int64_t id = library->GetDatabase()->WriteRecordGetRowId(record);

    // A restart: the context and the library go, and come back.
    mContext.reset();
    SoundLibrary::DeleteInstance();
    BuildContext();
    library = SoundLibrary::GetInstanceIfCreated();
    ASSERT_NE(library, nullptr);
    ASSERT_NE(library->GetDatabase(), nullptr);
    Db::Record read;
    ASSERT_TRUE(library->GetDatabase()->SelectRecordsWhere(Db::COLUMN_ID, id, read));
    EXPECT_EQ(read.info().name(), "Kept");
    ASSERT_TRUE(library->GetCollection(collection, entry));
    EXPECT_FALSE(entry.preload);
    // The engine's services are in place while the context lives.
    EXPECT_NE(library->GetServices().banks, nullptr);
    EXPECT_NE(library->GetServices().backgroundTasks, nullptr);
    // The library is deleted separately, through DeleteInstance, so the pointer is still good
    // after the context has gone. TearDown's own reset then finds mContext empty, which is
    // harmless.
    mContext.reset();
    EXPECT_EQ(library->GetServices().banks, nullptr);
}

} // namespace
} // namespace Quorvane
