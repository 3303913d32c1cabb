#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "Bank/PCM/PcmDynamicHeap.h"
#include "Bank/PCM/SampleBankBase.h"
#include "Bank/PCM/SampleBankFlat.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Bank/PCM/SampleCollectionRegistry.h"
#include "Bank/PCM/SoundingPcmUsers.h"
#include "Bank/PCM/ZarnUuid.h"
#include "Engine/Context/Context.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "Storage/LoadProgressItem.h"
#include "System/FileSystem.h"

namespace Quorvane {
namespace SampleBankManagerTests {

namespace fs = std::filesystem;
using QuorvaneTools::BankContent;
using QuorvaneTools::Damage;
using QuorvaneTools::WrittenBank;

// A bank without content that tells when it is deleted.
class FlagBank final : public SampleBankBase {
public:
    // The first base argument is fixed at 2, so the tests add these banks under keys made by
    // GetSampleBankKey(2, number).
    FlagBank(std::uint16_t bankNumber, bool* deleted) : SampleBankBase(2, bankNumber), mDeleted(deleted) {}
    ~FlagBank() override { *mDeleted = true; }
    std::string_view GetName() const override { return "Flag"; }
    int GetMultiSampleCount() const override { return 0; }
    int GetSampleCount() const override { return 0; }
    MultiSampleBase* GetMultiSample(int) const override { return nullptr; }
    SampleBase* GetSample(int) const override { return nullptr; }

private:
    bool* mDeleted;
};

// Registers the collections of `preloaded` for preloading and answers one
// multisample reference.
class StandInRegistry final : public SampleCollectionRegistry {
public:
    bool IsCollectionRegistered(const ZarnUuid& collection) const override
    {
        // One set answers both questions: a collection marked for preloading counts as registered
        // too, and one that is absent is neither.
        return preloaded.count(collection) != 0;
    }
    bool IsPreloadCollection(const ZarnUuid& collection) const override { return preloaded.count(collection) != 0; }
    bool FindMultiSampleBankReference(const ZarnUuid& multisample, ZarnUuid& reference) const override
    {
        // On a mismatch `reference` is left as the caller passed it; only a true result makes it
        // meaningful.
        if (multisample != referenced)
            return false;
        reference = bankReference;
        return true;
    }

    std::set<ZarnUuid> preloaded;
    ZarnUuid referenced;
    ZarnUuid bankReference;
};

// The sounding side while a performance sounds: runs the task and then the
// completion at once, noting whether the caller held the tree lock.
class StandInSounding final : public SoundingPcmUsers {
public:
    explicit StandInSounding(Context& context) : mContext(context) {}
    bool IsPerformanceSounding() override { return sounding; }
    // Everything runs synchronously, so when DeleteBank returns in a test, the task and the
    // completion have already finished and the recorded events are complete.
    void DeactivatePcmRunTaskAndReactivate(std::function<void()> task, std::function<void()> completion) override
    {
        ++calls;
        // Noted before the task runs, so it shows the lock state in which the manager made the
        // call, not one the task set up itself.
        treeLockHeld = mContext.GetObjectTreeLock().IsWriteLockedByCurrentThread();
        events.push_back("deactivate");
        task();
        events.push_back("reactivate");
        // Calling an empty std::function throws std::bad_function_call, so an absent completion
        // has to be tested for first.
        if (completion)
            completion();
    }

    bool sounding = true;
    int calls = 0;
    bool treeLockHeld = false;
    std::vector<std::string> events;

private:
    Context& mContext;
};

// Sums the reported steps and ignores the total and the completion, so tests can compare the
// amount of progress with the work they expect.
class CountingProgress final : public LoadProgressItem {
public:
    void SetTotal(std::int64_t, bool) override {}
    void AddProgress(std::int64_t count) override { done += count; }
    void SetComplete() override {}
    std::int64_t done = 0;
};

// Gives the least content the tests need: one sample and one multisample with a single key zone.
// Tests that need a second PCM file append a sample with fileIndex 1.
BankContent SmallBank(std::uint8_t owner, std::uint16_t number)
{
    BankContent design;
    design.owner = owner;
    design.bankNumber = number;
    design.samples.push_back(QuorvaneTools::SampleContent{});
    design.multisamples.push_back({"Sine", {QuorvaneTools::KeyZoneContent{}}, 0});
    return design;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int CountOccurrences(const std::string& text, const std::string& what)
{
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Whether this process has `path` open.
bool IsOpenHere(const std::string& path)
{
    std::error_code error;
    // The links under /proc/self/fd name resolved paths, so `path` is resolved as well; otherwise
    // a symbolic link in the temporary folder's path would hide a match.
    const fs::path wanted = fs::canonical(path, error);
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        // Each link has its own error code, so a descriptor whose link cannot be read is passed
        // over and the search goes on.
        std::error_code linkError;
        const fs::path target = fs::read_symlink(entry.path(), linkError);
        if (!linkError && target == wanted)
            return true;
    }
    return false;
}

class SampleBankManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // not a string literal.
        char pattern[] = "/tmp/sample-bank-manager-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mRoot = pattern;
        FileSystem::GetInstance()->SetRootPath(mRoot);
        ASSERT_GT(PcmDynamicHeap::GetInstance()->CreatePool(8 << 20), 0);
        SampleCollectionRegistry::Install(&mRegistry);
        mManager = SampleBankManager::GetInstance();
        // The manager outlives each test. A bank left by an earlier one would falsify the counts
        // below, so it is caught here.
        ASSERT_EQ(mManager->GetBankCount(), 0u);
    }
    void TearDown() override
    {
        // Some keys belong to banks that were refused, never loaded or already deleted. Deleting
        // an unknown key leaves the other banks alone, so the list needs no upkeep during a test.
        for (std::int32_t key : mKeys)
            mManager->DeleteBank(key, {});
        EXPECT_EQ(mManager->GetBankCount(), 0u);
        // The registry is a member of the fixture, so its installed pointer is withdrawn before
        // the fixture is destroyed.
        SampleCollectionRegistry::Install(nullptr);
        FileSystem::GetInstance()->SetRootPath("");
        fs::remove_all(mRoot);
    }

    WrittenBank Write(const BankContent& design, Damage damage = Damage::None)
    {
        WrittenBank written;
        std::string error;
        EXPECT_TRUE(QuorvaneTools::WriteBank(mRoot, design, damage, &written, &error)) << error;
        // The key is noted when the files are written, whether or not the test later loads the
        // bank, so TearDown covers every bank made through this helper.
        mKeys.push_back(GetSampleBankKey(design.owner, design.bankNumber));
        return written;
    }

    std::string mRoot;
    StandInRegistry mRegistry;
    SampleBankManager* mManager = nullptr;
    std::vector<std::int32_t> mKeys;
    Context mContext;
    // Declared after mContext because members are destroyed in reverse order: the installation
    // ends while the context still exists.
    Context::ScopedInstall mInstall{&mContext};
};

TEST_F(SampleBankManagerTest, InitializeLoadsEveryCompleteBankAndReportsTheOthers)
{
    const WrittenBank good = Write(SmallBank(2, 1));
    // Index names that are not an index's: 35 characters, and "0002-".
    const WrittenBank renamed = Write(SmallBank(2, 2));
    const std::string name = fs::path(renamed.indexPath).filename().string();
    std::string otherKind = name;
    // The name is a 36-character UUID, whose fourth group starts at position 19. The five
    // characters "0002-" therefore replace that group and the hyphen after it, and the length
    // stays the same.
    otherKind.replace(19, 5, "0002-");
    fs::copy_file(renamed.indexPath, fs::path(renamed.folder) / name.substr(1));
    fs::copy_file(renamed.indexPath, fs::path(renamed.folder) / otherKind);
    // With the properly named index gone, bank 2 has only the two misnamed copies, so finding it
    // would mean that one of them was accepted.
    fs::remove(renamed.indexPath);
    // A bank whose index lies in a nested folder.
    const WrittenBank nested = Write(SmallBank(0, 3));
    fs::create_directories(fs::path(mRoot) / "Internal/Collections/Sample/more/inner");
    // Only the index moves; the other files of the bank stay where they were written.
    fs::rename(nested.indexPath, fs::path(mRoot) / "Internal/Collections/Sample/more/inner" /
                                     fs::path(nested.indexPath).filename());
    // A refused index and a bank without one of its PCM files.
    const WrittenBank garbage = Write(SmallBank(2, 4), Damage::GarbageBytes);
    BankContent twoFiles = SmallBank(2, 5);
    twoFiles.samples.push_back(QuorvaneTools::SampleContent{});
    // The second sample lies in PCM file 1, so the bank needs two files and can lack one of them.
    twoFiles.samples.back().fileIndex = 1;
    const WrittenBank missing = Write(twoFiles, Damage::MissingPcmFile);

    testing::internal::CaptureStderr();
    mManager->Initialize();
    const std::string errors = testing::internal::GetCapturedStderr();

    // The two banks are number 1 of owner 2 and number 3 of owner 0, the one with the nested
    // index.
    EXPECT_EQ(mManager->GetBankCount(), 2u);
    EXPECT_NE(mManager->FindBank(GetSampleBankKey(2, 1)), nullptr);
    EXPECT_NE(mManager->FindBank(GetSampleBankKey(0, 3)), nullptr);
    EXPECT_EQ(mManager->FindBank(GetSampleBankKey(2, 2)), nullptr);
    // Only the garbage index and the bank with the missing PCM file are reported, each error
    // naming its index once. The misnamed copies are passed over silently.
    EXPECT_EQ(CountOccurrences(errors, "ERROR: "), 2) << errors;
    EXPECT_EQ(CountOccurrences(errors, garbage.indexPath), 1) << errors;
    EXPECT_EQ(CountOccurrences(errors, missing.indexPath), 1) << errors;
}

TEST_F(SampleBankManagerTest, ABankOfTheSameKeyReplacesAndDeletesTheFirst)
{
    bool firstDeleted = false;
    bool secondDeleted = false;
    const std::int32_t key = GetSampleBankKey(2, 9);
    mKeys.push_back(key);
    mManager->AddBank(key, std::make_unique<FlagBank>(9, &firstDeleted));
    auto second = std::make_unique<FlagBank>(9, &secondDeleted);
    // The address is taken before the move, since `second` is null once the manager owns the bank.
    SampleBankBase* secondBank = second.get();
    mManager->AddBank(key, std::move(second));
    // Adding under a key in use deletes the earlier bank during the call, with no DeleteBank
    // needed.
    EXPECT_TRUE(firstDeleted);
    EXPECT_FALSE(secondDeleted);
    EXPECT_EQ(mManager->FindBank(key), secondBank);
    EXPECT_EQ(mManager->GetBankCount(), 1u);

    // The same through two loads of one index file.
    const WrittenBank written = Write(SmallBank(2, 10));
    ASSERT_TRUE(mManager->LoadBank(written.indexPath));
    const SampleBankBase* loaded = mManager->FindBank(GetSampleBankKey(2, 10));
    ASSERT_TRUE(mManager->LoadBank(written.indexPath));
    EXPECT_NE(mManager->FindBank(GetSampleBankKey(2, 10)), nullptr);
    // The first loaded bank has been replaced by now, so `loaded` serves only as an address to
    // compare and must not be dereferenced.
    EXPECT_NE(mManager->FindBank(GetSampleBankKey(2, 10)), loaded);
    // Counts the flag bank under number 9 and a single bank under number 10, although number 10
    // was loaded twice.
    EXPECT_EQ(mManager->GetBankCount(), 2u);
}

TEST_F(SampleBankManagerTest, LoadVerifiedBankRefusesADamagedIndex)
{
    const WrittenBank good = Write(SmallBank(1, 11));
    std::unique_ptr<SampleBankFlat> bank = mManager->LoadVerifiedBank(good.indexPath);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetBankKey(), GetSampleBankKey(1, 11));
    // LoadVerifiedBank hands the bank to the caller and does not register it, so the manager still
    // has none.
    EXPECT_EQ(mManager->GetBankCount(), 0u);

    const WrittenBank bad = Write(SmallBank(1, 12), Damage::Truncated);
    testing::internal::CaptureStderr();
    EXPECT_EQ(mManager->LoadVerifiedBank(bad.indexPath), nullptr);
    // The ordinary load refuses the truncated index as well, so nothing is registered by either
    // path.
    EXPECT_FALSE(mManager->LoadBank(bad.indexPath));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: "), std::string::npos);
}

TEST_F(SampleBankManagerTest, DeleteBankOfAnUnknownKeyOnlyCallsDone)
{
    bool deleted = false;
    const std::int32_t key = GetSampleBankKey(2, 20);
    mKeys.push_back(key);
    mManager->AddBank(key, std::make_unique<FlagBank>(20, &deleted));
    // An empty callback must be accepted even when there is no bank to delete.
    mManager->DeleteBank(GetSampleBankKey(2, 21), {});
    int done = 0;
    mManager->DeleteBank(GetSampleBankKey(2, 21), [&] { ++done; });
    // The callback runs although nothing was deleted, so a caller waiting for it is not left
    // hanging.
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(mManager->GetBankCount(), 1u);

    mManager->DeleteBank(key, [&] { ++done; });
    EXPECT_TRUE(deleted);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(mManager->GetBankCount(), 0u);
}

TEST_F(SampleBankManagerTest, DeleteBankWhileAPerformanceSoundsRunsInsideTheDeactivation)
{
    StandInSounding& sounding = mContext.GetComponents().Adopt<SoundingPcmUsers>(
        std::make_unique<StandInSounding>(mContext));
    bool deleted = false;
    const std::int32_t key = GetSampleBankKey(2, 30);
    mManager->AddBank(key, std::make_unique<FlagBank>(30, &deleted));
    mManager->DeleteBank(key, [&] {
        // The text depends on whether the bank is gone at the moment the callback runs, which puts
        // the deletion itself into the recorded order.
        sounding.events.push_back(deleted ? "done after deletion" : "done before deletion");
    });
    EXPECT_EQ(sounding.calls, 1);
    // The manager must already hold the object tree's write lock when it asks the sounding side to
    // deactivate.
    EXPECT_TRUE(sounding.treeLockHeld);
    EXPECT_TRUE(deleted);
    // The callback comes after reactivation, so it is passed on as the completion and not run as
    // part of the task.
    EXPECT_EQ(sounding.events, (std::vector<std::string>{"deactivate", "reactivate", "done after deletion"}));
    EXPECT_EQ(mManager->FindBank(key), nullptr);

    // Without done, and while nothing sounds.
    mManager->AddBank(key, std::make_unique<FlagBank>(30, &deleted));
    // The flag is still true from the first deletion and has to be cleared for the next check to
    // mean anything.
    deleted = false;
    mManager->DeleteBank(key, {});
    EXPECT_TRUE(deleted);
    EXPECT_EQ(sounding.calls, 2);
    sounding.sounding = false;
    mManager->AddBank(key, std::make_unique<FlagBank>(30, &deleted));
    deleted = false;
    mManager->DeleteBank(key, {});
    EXPECT_TRUE(deleted);
    // With nothing sounding, the bank is deleted without going through the deactivation, so the
    // count stays at 2.
    EXPECT_EQ(sounding.calls, 2);
}

TEST_F(SampleBankManagerTest, OpenAllPcmFilesOpensEveryFileUnlessCancelled)
{
    BankContent first = SmallBank(2, 40);
    first.samples.push_back(QuorvaneTools::SampleContent{});
    first.samples.back().fileIndex = 1;
    const WrittenBank a = Write(first);
    const WrittenBank b = Write(SmallBank(1, 41));
    ASSERT_TRUE(mManager->LoadBank(a.indexPath));
    ASSERT_TRUE(mManager->LoadBank(b.indexPath));
    std::vector<std::string> paths = a.pcmPaths;
    paths.insert(paths.end(), b.pcmPaths.begin(), b.pcmPaths.end());
    // Bank 40 has two PCM files and bank 41 has one.
    EXPECT_EQ(mManager->GetTotalPcmFileCount(), 3);

    CountingProgress progress;
    std::atomic<bool> cancel = true;
    // The flag is already set when the call starts, so no file may be opened and no progress
    // reported. The check also shows that loading a bank does not by itself keep its PCM files
    // open.
    mManager->OpenAllPcmFiles(&progress, 1000, &cancel);
    for (const std::string& path : paths)
        EXPECT_FALSE(IsOpenHere(path)) << path;
    EXPECT_EQ(progress.done, 0);

    cancel = false;
    mManager->OpenAllPcmFiles(&progress, 1000, &cancel);
    for (const std::string& path : paths)
        EXPECT_TRUE(IsOpenHere(path)) << path;
    // Each opened file adds the 1000 passed in, so three files give 3000.
    EXPECT_EQ(progress.done, 3000);
}

TEST_F(SampleBankManagerTest, FindSampleBankUuidOfMakerAndUserMultisamples)
{
    const ZarnUuid maker(0, 5, ZarnUuid::kKindMultiSample, 3);
    // A maker's multisample UUID is returned as it is, even though no bank is loaded.
    EXPECT_EQ(mManager->FindSampleBankUuid(maker), maker);

    ZarnUuid::Bytes userBytes{};
    for (std::size_t i = 0; i < userBytes.size(); ++i)
        userBytes[i] = static_cast<std::uint8_t>(0x40 + i);
    const ZarnUuid user(userBytes);
    ZarnUuid::Bytes vendor{};
    vendor[0] = 'Z';
    vendor[1] = 'a';
    vendor[2] = 'r';
    vendor[3] = 'n';
    // The registry has no reference for this UUID yet, so the answer falls back to one that starts
    // with the bytes Z, a, r, n and is zero after them.
    EXPECT_EQ(mManager->FindSampleBankUuid(user), ZarnUuid(vendor));
    EXPECT_EQ(mManager->GetSampleCacheSize(user), 0);

    mRegistry.referenced = user;
    mRegistry.bankReference = ZarnUuid(2, 7, ZarnUuid::kKindMultiSample, 1);
    // Once the registry knows the multisample, its bank reference takes the place of the fallback.
    EXPECT_EQ(mManager->FindSampleBankUuid(user), mRegistry.bankReference);
}

TEST_F(SampleBankManagerTest, PreloadSizesCountMarkedBanksUntilPreloaded)
{
    BankContent marked = SmallBank(0, 50);
    marked.writePreloadFile = true;
    BankContent unmarked = SmallBank(2, 51);
    unmarked.writePreloadFile = true;
    const WrittenBank a = Write(marked);
    const WrittenBank b = Write(unmarked);
    // Registry entries name a whole bank: same owner and number, but the bank index kind and the
    // bank position instead of a multisample's.
    const ZarnUuid collection(0, 50, ZarnUuid::kKindBankIndex, ZarnUuid::kPositionBank);
    mRegistry.preloaded.insert(collection);
    ASSERT_TRUE(mManager->LoadBank(a.indexPath));
    ASSERT_TRUE(mManager->LoadBank(b.indexPath));
    // The expected size is the file's length less 64 bytes, so a file of 1064 bytes would count as
    // 1000.
    const auto imageLength = static_cast<std::int64_t>(fs::file_size(a.preloadPath)) - 64;
    ASSERT_GT(imageLength, 0);

    // Both banks have a preload file, but only bank 50 is marked in the registry, so only its
    // image counts.
    EXPECT_EQ(mManager->GetPreloadSize(), imageLength);
    const ZarnUuid multisample(0, 50, ZarnUuid::kKindMultiSample, 0);
    EXPECT_EQ(mManager->GetSampleCacheSize(multisample), imageLength);
    // No bank 52 is loaded, and asking for its size gives 0.
    EXPECT_EQ(mManager->GetSampleCacheSize(ZarnUuid(0, 52, ZarnUuid::kKindMultiSample, 0)), 0);

    CountingProgress progress;
    mManager->PreloadSampleCaches(&progress, nullptr);
    EXPECT_TRUE(mManager->FindBank(GetSampleBankKey(0, 50))->IsSampleCachePreloaded());
    EXPECT_FALSE(mManager->FindBank(GetSampleBankKey(2, 51))->IsSampleCachePreloaded());
    EXPECT_EQ(progress.done, imageLength);
    // The preload size covers only what is still to be loaded and drops to 0, while the cache size
    // of the multisample stays the same after preloading.
    EXPECT_EQ(mManager->GetPreloadSize(), 0);
    EXPECT_EQ(mManager->GetSampleCacheSize(multisample), imageLength);

    // A bank whose preload file went away contributes nothing.
    fs::remove(b.preloadPath);
    // Bank 51 is now marked and not yet preloaded, so the missing file is the only reason left for
    // it to count as 0.
    mRegistry.preloaded.insert(ZarnUuid(2, 51, ZarnUuid::kKindBankIndex, ZarnUuid::kPositionBank));
    EXPECT_EQ(mManager->GetPreloadSize(), 0);
    EXPECT_EQ(mManager->GetSampleCacheSize(ZarnUuid(2, 51, ZarnUuid::kKindMultiSample, 0)), 0);
}

} // namespace SampleBankManagerTests
} // namespace Quorvane
