/*
 * Writes small sample banks into a temporary directory and checks that the preloader reads start
 * caches, opens the PCM files and reports both through one progress item. Product hooks look at
 * the item from inside the run, as it exists only while the preload lasts. Cancels are placed
 * during the start caches and before the run begins, and open file descriptors show how far the
 * preload got. Banks, heap and file system are process-wide singletons, so the fixture sets them
 * up and puts them back around each test.
 */
#include "Bank/Loading/SoundDataPreloader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "Bank/Loading/GlobalProgressItem.h"
#include "Bank/Loading/PreloadProductHooks.h"
#include "Bank/Loading/ProgressList.h"
#include "Bank/PCM/PcmDynamicHeap.h"
#include "Bank/PCM/SampleBankBase.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Bank/PCM/SampleCollectionRegistry.h"
#include "Bank/PCM/ZarnUuid.h"
#include "Engine/Context/Context.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "Storage/ObjectListener.h"
#include "System/FileSystem.h"

namespace Quorvane {
namespace {

namespace fs = std::filesystem;
using QuorvaneTools::BankContent;
using QuorvaneTools::WrittenBank;

// The progress share of one PCM file, a fixed amount whatever its size: six files weigh six times
// this.
constexpr std::int64_t kPerFile = SoundDataPreloader::kPcmFileProgressBytes;

// One sine in each of `files` PCM files; with `preload`, start caches of
// 4 MiB in the preload file, so that reading them moves the percentage.
BankContent BankWithFiles(std::uint16_t number, int files, bool preload)
{
    BankContent design;
    design.owner = 2;
    design.bankNumber = number;
    design.writePreloadFile = preload;
    QuorvaneTools::MultiSampleContent multisample{"Sines", {}, 0};
    for (int file = 0; file < files; ++file) {
        QuorvaneTools::SampleContent sample;
        sample.fileIndex = file;
        if (preload) {
            sample.frames = 2500000;
            sample.startCacheBytes = 4 << 20;
        }
        design.samples.push_back(sample);
        QuorvaneTools::KeyZoneContent zone;
        zone.sample = file;
        // Each file gets ten keys of its own, 0 to 9 for the first and 10 to 19 for the second, so
        // the zones never overlap.
        zone.bottomKey = file * 10;
        zone.topKey = file * 10 + 9;
        multisample.zones.push_back(zone);
    }
    design.multisamples.push_back(multisample);
    return design;
}

// Asks Linux which files this process has open by reading its descriptor links. The path is made
// canonical first, because the links show resolved paths.
bool IsOpenHere(const std::string& path)
{
    std::error_code error;
    const fs::path wanted = fs::canonical(path, error);
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        // If the path does not exist, wanted is empty, and so is the result of a failed
        // read_symlink. Checking the error keeps two empty paths from counting as a match.
        if (fs::read_symlink(entry.path(), linkError) == wanted && !linkError)
            return true;
    }
    return false;
}

// Answers yes for each collection, so that the start caches of the test banks take part in the
// preload.
class PreloadEverything final : public SampleCollectionRegistry {
public:
    bool IsCollectionRegistered(const ZarnUuid&) const override { return true; }
    bool IsPreloadCollection(const ZarnUuid&) const override { return true; }
    bool FindMultiSampleBankReference(const ZarnUuid&, ZarnUuid&) const override { return false; }
};

// Sees the progress item while the preload runs.
class WatchingHooks final : public PreloadProductHooks {
public:
    explicit WatchingHooks(ProgressList& list) : mList(list) {}
    std::int64_t GetExtraPreloadAmount() override { return extra; }
    // Copies the item's state, since the item is gone by the time PreloadData has returned.
    void FurtherLoadingStep(ProgressItem& progress) override
    {
        ++furtherSteps;
        childrenDuring = mList.GetNumChildren();
        totalDuring = progress.GetTotal();
        doneDuring = progress.GetDone();
    }

    std::int64_t extra = 0;
    int furtherSteps = 0;
    // Minus one tells a step that never ran from one that saw zero.
    int childrenDuring = -1;
    std::int64_t totalDuring = -1;
    std::int64_t doneDuring = -1;

private:
    ProgressList& mList;
};

// Cancels the preload at its first change of the percentage.
class CancelAtFirstProgress final : public ObjectListener {
public:
    explicit CancelAtFirstProgress(SoundDataPreloader& preloader) : mPreloader(preloader) {}
    // The item is created inside PreloadData and cannot be watched beforehand, so this listens to
    // the list and attaches itself to the item as it arrives.
    void ChildAdded(Object* parent, int index, int count) override
    {
        if (Object* item = parent->GetChildObject(index))
            item->AddListener(this);
    }
    void ObjectValueChanged(Object*) override { mPreloader.CancelLoading(); }

private:
    SoundDataPreloader& mPreloader;
};

class SoundDataPreloaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp fills in the X characters in place.
        char pattern[] = "/tmp/sound-data-preload-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mRoot = pattern;
        FileSystem::GetInstance()->SetRootPath(mRoot);
        ASSERT_GT(PcmDynamicHeap::GetInstance()->CreatePool(32 << 20), 0);
        mList = &mContext.GetComponents().Emplace<ProgressList>();
    }
    void TearDown() override
    {
        // Banks are deleted before their directory is removed. The registry pointer is cleared
        // because the registry was a local of the test.
        SampleBankManager::GetInstance()->DeleteAllBanks();
        SampleCollectionRegistry::Install(nullptr);
        FileSystem::GetInstance()->SetRootPath("");
        fs::remove_all(mRoot);
    }

    WrittenBank Write(const BankContent& design)
    {
        WrittenBank written;
        std::string error;
        EXPECT_TRUE(QuorvaneTools::WriteBank(mRoot, design, QuorvaneTools::Damage::None, &written, &error)) << error;
        return written;
    }

    std::string mRoot;
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    ProgressList* mList = nullptr;
};

// Two banks of three files make six shares. The extra 1000 from the hooks is missing from
// ComputePreloadTotal and joins the total only during the run.
TEST_F(SoundDataPreloaderTest, EveryPcmFileCountsFiveMebibytesAndIsOpenedUnderTheItem)
{
    std::vector<std::string> files;
    for (std::uint16_t bank : {std::uint16_t{1}, std::uint16_t{2}}) {
        const WrittenBank written = Write(BankWithFiles(bank, 3, false));
        files.insert(files.end(), written.pcmPaths.begin(), written.pcmPaths.end());
    }
    ASSERT_EQ(files.size(), 6u);
    SampleBankManager::GetInstance()->Initialize();

    WatchingHooks hooks(*mList);
    hooks.extra = 1000;
    SoundDataPreloader preloader(&hooks);
    EXPECT_EQ(preloader.ComputePreloadTotal(), 6 * kPerFile);
    // Initialising the banks must not open the files already, or the check after the preload would
    // prove nothing.
    for (const std::string& path : files)
        EXPECT_FALSE(IsOpenHere(path));
    EXPECT_EQ(mList->GetNumChildren(), 0);

    preloader.PreloadData();

    EXPECT_EQ(hooks.furtherSteps, 1);
    EXPECT_EQ(hooks.childrenDuring, 1);  // "Loading Sound Data", only while the preload runs
    EXPECT_EQ(hooks.totalDuring, 6 * kPerFile + 1000);
    // All files are done when the hook is called, while the extra 1000 is still outstanding.
    EXPECT_EQ(hooks.doneDuring, 6 * kPerFile);
    EXPECT_EQ(mList->GetNumChildren(), 0);
    EXPECT_FALSE(preloader.IsLoading());
    for (const std::string& path : files)
        EXPECT_TRUE(IsOpenHere(path)) << path;
}

TEST_F(SoundDataPreloaderTest, ACancelDuringTheStartCachePreloadOpensNoPcmFile)
{
    PreloadEverything registry;
    SampleCollectionRegistry::Install(&registry);
    const WrittenBank written = Write(BankWithFiles(1, 2, true));
    ASSERT_FALSE(written.preloadPath.empty());
    SampleBankManager::GetInstance()->Initialize();
    // The test depends on start caches: without them the percentage would first move with the PCM
    // files, too late for this cancel.
    ASSERT_GT(SampleBankManager::GetInstance()->GetPreloadSize(), 0);

    WatchingHooks hooks(*mList);
    SoundDataPreloader preloader(&hooks);
    EXPECT_EQ(preloader.ComputePreloadTotal(), SampleBankManager::GetInstance()->GetPreloadSize() + 2 * kPerFile);
    CancelAtFirstProgress canceller(preloader);
    mList->AddListener(&canceller);

    preloader.PreloadData();

    mList->RemoveListener(&canceller);
    // The cancel mark outlasts the run, so a caller can tell a cancelled preload from a finished
    // one.
    EXPECT_TRUE(preloader.IsCancelLoading());
    EXPECT_FALSE(preloader.IsLoading());
    EXPECT_EQ(hooks.furtherSteps, 0);
    EXPECT_EQ(mList->GetNumChildren(), 0);
    for (const std::string& path : written.pcmPaths)
        EXPECT_FALSE(IsOpenHere(path)) << path;
}

// A pending preload already counts as loading, so it can be cancelled before it begins.
// PreloadData must not clear that cancel as it starts, or the files would be opened after all.
TEST_F(SoundDataPreloaderTest, ACancelBeforeAPendingPreloadStartsIsKept)
{
    Write(BankWithFiles(1, 1, false));
    SampleBankManager::GetInstance()->Initialize();
    WatchingHooks hooks(*mList);
    SoundDataPreloader preloader(&hooks);
    preloader.MarkPending();
    EXPECT_TRUE(preloader.IsLoading());
    preloader.CancelLoading();

    preloader.PreloadData();

    EXPECT_FALSE(preloader.IsLoading());
    EXPECT_EQ(hooks.furtherSteps, 0);
    // Owner 2 comes from BankWithFiles and 1 is the bank's number; a handle of -1 means that the
    // file was not opened.
    EXPECT_EQ(SampleBankManager::GetInstance()->FindBank(GetSampleBankKey(2, 1))->GetOpenPcmFileHandle(0), -1);
}

} // namespace
} // namespace Quorvane
