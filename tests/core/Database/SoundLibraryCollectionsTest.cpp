/*
 * Exercises how the sound library finds sample collections on disk, names and sizes them,
 * announces new ones and preloads their sample caches. Each test lays out folders such as 02-001A
 * below Collections/Sample, runs a scan or a registration, and then inspects the map that
 * GetCollections returns. Collection names come from database records, so SetUp opens the database
 * first. FakeServices answers for the banks and keeps posted tasks in a list, which leaves it to
 * the test when background work runs.
 */
#include "Database/SoundLibrary.h"

#include "SoundLibraryFixture.h"

#include <map>

namespace Quorvane {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// Banks and a background queue of the tests' own.
class FakeServices : public SoundLibraryBanks, public SoundLibraryBackgroundTasks {
public:
    bool FindBank(const Uuid& collection, Bank& bank) override
    {
        const auto found = banks.find(collection);
        if (found == banks.end())
            return false;
        bank = found->second;
        return true;
    }
    std::uint64_t GetPreloadSize(const Uuid& collection) override
    {
        return banks.count(collection) != 0 ? 4096 : 0;
    }
    bool PreloadSampleCache(const Uuid& collection, LoadProgressItem*, std::atomic<bool>*) override
    {
        preloaded.push_back(collection);
        return true;
    }
    // Queues the task without running it, so a test can look at the state between posting and
    // running.
    void PostBackgroundTask(std::function<void()> task) override { tasks.push_back(std::move(task)); }

    std::map<Uuid, Bank> banks;
    std::vector<Uuid> preloaded;
    std::vector<std::function<void()>> tasks;
};

// A sample cache file header whose RAM size field holds `size`.
std::string CacheHeader(std::uint32_t size)
{
    // The size field takes bytes 60 to 63, lowest byte first: 123456 is 0x0001E240 and is written
    // as 40 E2 01 00.
    std::string bytes(64, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[60 + i] = static_cast<char>(size >> (8 * i));
    return bytes;
}

} // namespace

class SoundLibraryCollectionsTest : public SoundLibraryFixture {
protected:
    void SetUp() override
    {
        SoundLibraryFixture::SetUp();
        ASSERT_TRUE(Library().OpenDatabase());
        SoundLibraryServices services;
        // The library gets plain pointers to a member of this fixture. They stay valid because the
        // base TearDown deletes the library before mServices is destroyed.
        services.banks = &mServices;
        services.backgroundTasks = &mServices;
        Library().InstallServices(services);
    }

    std::filesystem::path Sample() const { return Root() / "Collections" / "Sample"; }
    // The cache file of bank kind 2, bank 0x1A.
    std::filesystem::path CacheFile() const
    {
        return Sample() / "02-001A" / MakerUuid(2, 0x1A, 4, 0xFFFFFFFE).ToString();
    }

    const Uuid mUser = MakerUuid(2, 0x1A, 1, 0xFFFFFFFF);
    FakeServices mServices;
};

TEST_F(SoundLibraryCollectionsTest, ScanTakesFolderNamesAndSizes)
{
    WriteFile(Sample() / "02-001A" / mUser.ToString(), std::string(100, 'b'));
    // Lies one folder deeper, so its 1000 bytes must not show up in the storage size of 100.
    WriteFile(Sample() / "02-001A" / "Sub" / "ignored", std::string(1000, 'x'));
    // ABC and 0G-0001 are not two hex digits, a dash and four hex digits. They yield no entry,
    // which leaves 02-001A and 01-0002 and a map of 2.
    std::filesystem::create_directories(Sample() / "ABC");
    std::filesystem::create_directories(Sample() / "0G-0001");
    std::filesystem::create_directories(Sample() / "01-0002");
    // The record shares kind 2 and bank 0x1A with the folder, which is how its collection name
    // reaches the entry of mUser.
    AddRecord(Db::DATA_TYPE_MULTISAMPLE, "Strings", MakerUuid(2, 0x1A, 2, 0), "Tape Strings");
    Library().ScanCollections();

    const SoundLibrary::CollectionMap map = Library().GetCollections();
    ASSERT_EQ(map.size(), 2u);
    const SoundLibrary::CollectionEntry& user = map.at(mUser);
    EXPECT_EQ(user.name, "Tape Strings");
    EXPECT_EQ(user.vendorName, "User");
    EXPECT_EQ(user.storageSize, 100u);
    EXPECT_FALSE(user.preload);
    EXPECT_EQ(user.ramSize, 0u);
    const SoundLibrary::CollectionEntry& qel = map.at(MakerUuid(1, 2, 1, 0xFFFFFFFF));
    EXPECT_EQ(qel.vendorName, "QEL");
    EXPECT_EQ(qel.name, "");
    EXPECT_EQ(Library().FindCollectionUuidByName("Tape Strings"), mUser);
    EXPECT_TRUE(Library().FindCollectionUuidByName("None").IsNull());
}

TEST_F(SoundLibraryCollectionsTest, RegistrationRefreshesInPlaceWithTheCacheFile)
{
    WriteFile(Sample() / "02-001A" / mUser.ToString(), std::string(100, 'b'));
    Library().RegisterCollection(mUser);
    WriteFile(CacheFile(), CacheHeader(123456));
    // Registering again updates the entry instead of adding one: the storage size becomes 100 + 64
    // = 164 and the RAM size comes from the new header.
    Library().RegisterCollection(mUser);
    Library().ScanCollections();

    const SoundLibrary::CollectionMap map = Library().GetCollections();
    ASSERT_EQ(map.size(), 1u);
    EXPECT_TRUE(map.at(mUser).preload);
    EXPECT_EQ(map.at(mUser).ramSize, 123456u);
    EXPECT_EQ(map.at(mUser).storageSize, 164u);

    // A cache file too short for its header gives RAM size 0.
    std::filesystem::remove(CacheFile());
    WriteFile(CacheFile(), "short");
    Library().RegisterCollection(MakerUuid(2, 0x1A, 1, 0xFFFFFFFF));
    EXPECT_EQ(Library().GetCollections().at(mUser).ramSize, 0u);
}

TEST_F(SoundLibraryCollectionsTest, AddedCollectionIsAnnouncedAndPreloadedInTheBackground)
{
    RecordingLibraryListener listener;
    Library().AddListener(&listener);
    AddRecord(Db::DATA_TYPE_MULTISAMPLE, "Pad", MakerUuid(2, 0x1A, 2, 0), "Pads");
    WriteFile(CacheFile(), CacheHeader(10));
    mServices.banks[mUser] = {};
    Library().AddSampleCollectionAndPreloadSampleCache(mUser);

    ASSERT_EQ(listener.added.size(), 1u);
    EXPECT_EQ(listener.added[0], (SoundLibraryBase::CollectionNameMap{{mUser, "Pads"}}));
    ASSERT_EQ(mServices.tasks.size(), 1u);
    // Posting alone must not preload; the collection turns up only after the queued task has run.
    EXPECT_TRUE(mServices.preloaded.empty());
    mServices.tasks[0]();
    EXPECT_EQ(mServices.preloaded, std::vector<Uuid>{mUser});

    // Without a cache file there is nothing to preload.
    const Uuid other = MakerUuid(2, 0x1B, 1, 0xFFFFFFFF);
    Library().AddSampleCollectionAndPreloadSampleCache(other);
    EXPECT_EQ(mServices.tasks.size(), 1u);
    Library().RemoveListener(&listener);
}

TEST_F(SoundLibraryCollectionsTest, PreloadSizesComeFromTheBanks)
{
    std::filesystem::create_directories(Sample() / "02-001A");
    std::filesystem::create_directories(Sample() / "02-001B");
    Library().ScanCollections();
    // The services know bank 0x1A alone, so 0x1B still has a RAM size of 0 after the update.
    mServices.banks[mUser] = {};
    Library().UpdateCollectionPreloadSizes();
    const SoundLibrary::CollectionMap map = Library().GetCollections();
    EXPECT_EQ(map.at(mUser).ramSize, 4096u);
    EXPECT_EQ(map.at(MakerUuid(2, 0x1B, 1, 0xFFFFFFFF)).ramSize, 0u);
}

} // namespace Quorvane
