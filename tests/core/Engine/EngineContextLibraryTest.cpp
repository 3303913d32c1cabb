#include "Engine/EngineContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "System/FileSystem.h"

namespace Quorvane {
namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// An engine context over a data root of its own, rebuilt on request.
class EngineContextLibraryTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-engine-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mRoot = pattern;
        FileSystem::GetInstance()->SetRootPath(mRoot.string());
        SoundLibrary::DeleteInstance();
        // A user collection folder with its sample cache file.
        const std::filesystem::path folder = mRoot / "Internal" / "Collections" / "Sample" / "02-0003";
        std::filesystem::create_directories(folder);
        std::string cache(64, '\0');
        cache[60] = 0x10;
        std::ofstream(folder / CollectionUuid(4, 0xFFFFFFFE).ToString(), std::ios::binary) << cache;
    }
    void TearDown() override
    {
        mContext.reset();
        SoundLibrary::DeleteInstance();
        FileSystem::GetInstance()->SetRootPath("");
        std::error_code ignored;
        std::filesystem::remove_all(mRoot, ignored);
    }

    void Build()
    {
        mContext.reset();
        EngineContext::Options options;
        options.voiceCount = 4;
        options.pcmHeapMegabytes = 1;
        mContext = std::make_unique<EngineContext>(options);
    }

    static Uuid CollectionUuid(std::uint8_t kind, std::uint32_t position)
    {
        Uuid::Bytes b{'Z', 'a', 'r', 'n', 2};
        b[9] = kind;
        b[10] = 3;
        for (int i = 0; i < 4; ++i)
            b[12 + i] = static_cast<std::uint8_t>(position >> (8 * i));
        return Uuid(b);
    }

    std::filesystem::path mRoot;
    std::unique_ptr<EngineContext> mContext;
};

TEST_F(EngineContextLibraryTest, ContextOpensTheLibraryAndARestartKeepsRowsAndFlags)
{
    Build();
    SoundLibrary* library = SoundLibrary::GetInstanceIfCreated();
    ASSERT_NE(library, nullptr);
    ASSERT_NE(library->GetDatabase(), nullptr);
    EXPECT_TRUE(std::filesystem::is_regular_file(mRoot / "Internal" / "Database" / "quorvane.db"));
    const Uuid collection = CollectionUuid(1, 0xFFFFFFFF);
    SoundLibrary::CollectionEntry entry;
    ASSERT_TRUE(library->GetCollection(collection, entry));
    EXPECT_TRUE(entry.preload);
    EXPECT_EQ(entry.vendorName, "User");
    ASSERT_TRUE(library->SetCollectionPreload(collection, false));
    Db::Record record;
    record.set_data_type(Db::DATA_TYPE_PROGRAM);
    record.mutable_info()->set_name("Kept");
    const std::int64_t id = library->GetDatabase()->WriteRecordGetRowId(record);

    // A restart: the context and the library go, and come back.
    mContext.reset();
    SoundLibrary::DeleteInstance();
    Build();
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
    mContext.reset();
    EXPECT_EQ(library->GetServices().banks, nullptr);
}

} // namespace
} // namespace Quorvane
