#include "Bank/EngineSoundLibraryPools.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "Bank/Loading/BackgroundLoader.h"
#include "Bank/Performance.h"
#include "Bank/PerformancePool.h"
#include "Bank/Program.h"
#include "Bank/ProgramPool.h"
#include "Bank/WaveTable/WaveMotionDataPool.h"
#include "Bank/WaveTable/WaveTablePool.h"
#include "Database/SoundDatabase.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Storage/StoredFile.h"
#include "SubRate/VoiceModels/PatchSlotManager.h"
#include "SubRate/VoiceModels/VoiceModelManager.h"
#include "SubRate/VoiceModels/VoiceModelPatchCommon.pb.h"
#include "TestSupport/PoolLoadWaiter.h"
#include "core/Engine/EngineContextSandbox.h"
#include "core/SubRate/VoiceModels/VoiceModelTestFixture.h"

namespace Quorvane::Testing {
namespace {

namespace Msg = ZarnProtocolMessage;

constexpr int kRemappedTranspose = 7;

// A voice model whose patch data holds a sample reference, stood in for by
// the patch's transpose: a remap points it at kRemappedTranspose and counts
// one change.
class RemappingModel final : public TestVoiceModel {
public:
    using TestVoiceModel::RemapMultiSampleReferences;
    int RemapMultiSampleReferences(std::string& data, const std::map<Uuid, Uuid>& table, std::string& log) override
    {
        Msg::VoiceModelPatchCommon patch;
        if (!patch.ParseFromString(data) || patch.transpose_semitones().value() == kRemappedTranspose)
            return 0;
        patch.mutable_transpose_semitones()->set_value(kRemappedTranspose);
        data = patch.SerializeAsString();
        log += "Remapped the test patch\n";
        return 1;
    }
};

// Files written while it lives fail once they would grow beyond `bytes`
// (the write answers EFBIG instead of raising SIGXFSZ); the only way to make
// a rewrite fail for a process that may write everywhere.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &mPrevious);
        mHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, mPrevious.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &mPrevious);
        std::signal(SIGXFSZ, mHandler);
    }

private:
    rlimit mPrevious{};
    void (*mHandler)(int) = SIG_DFL;
};

// The transpose of the first patch of a program message.
int PatchTranspose(const Msg::Program& program)
{
    Msg::VoiceModelPatchCommon patch;
    if (program.patch_size() == 0 || !patch.ParseFromString(program.patch(0).data()))
        return -1000;
    return patch.transpose_semitones().value();
}

int PatchTranspose(const Program& program)
{
    Msg::Program message;
    program.Store(message);
    return PatchTranspose(message);
}

// An engine context with its sound library, its background loader running,
// the voice models (the remapping test model as entry 1), the "Programs" and
// "Performances" pools, and the pools' entry of the library's services.
class EngineSoundLibraryPoolsTest : public EngineContextSandbox {
protected:
    void SetUp() override
    {
        EngineContextSandbox::SetUp();
        if (HasFatalFailure())
            return;
        mLibrary = Build();
        ASSERT_NE(mLibrary, nullptr);
        mInstall = std::make_unique<Context::ScopedInstall>(mContext.get());
        ASSERT_TRUE(mContext->GetBackgroundLoader().Start());
        ContextComponents& components = mContext->GetComponents();
        components.Emplace<VoiceModelManager>().RegisterVoiceModel(std::make_unique<RemappingModel>());
        components.Emplace<PatchSlotManager>();
        mPrograms = &ProgramPool::Create(*mContext);
        mPerformances = PerformancePool::Install(*mContext);
        ASSERT_NE(mPerformances, nullptr);
        mPools = std::make_unique<EngineSoundLibraryPools>(*mContext, *mLibrary);
    }
    void TearDown() override
    {
        mPools.reset();
        mInstall.reset();
        EngineContextSandbox::TearDown();
    }

    // A stored program named `name` with one patch of the test model whose
    // transpose is 0; its row.
    std::int64_t StoreProgram(const std::string& name)
    {
        Program program("Program");
        program.GetNameParameter().SetValue(ParameterValue(name), Object::DIRECT);
        EXPECT_EQ(program.GetPatches().CreateChildObject(-1, 1, Object::DIRECT), 1);
        program.GetPatches().GetSlot(0)->GetTypeParameter().SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
        EXPECT_EQ(PatchTranspose(program), 0);
        const std::int64_t row = program.WriteToDatabase(0, nullptr);
        EXPECT_NE(row, 0);
        return row;
    }
    std::filesystem::path StoredFile(std::int64_t row)
    {
        return mLibrary->FindStoredObject(mLibrary->GetDatabase()->GetUuidForRowId(row));
    }
    template <class T>
    T* FindLoaded(DynamicObjectPool<T>& pool, std::int64_t row)
    {
        T* object = pool.Find(row, PoolObjectLoader::kLoadQueued);
        if (object != nullptr)
            mWaiter.WaitFor(*object);
        return object;
    }
    void Release(PoolObject* object)
    {
        ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
        ReleasePoolObject(object);
    }
    // The remap as the sound-library service runs it: under the object-tree
    // write lock. Every stored program is visited.
    int Remap(std::string& log)
    {
        ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
        return mLibrary->RemapMultiSampleReferences(std::map<Uuid, std::string>(), std::set<std::string>(), log);
    }

    SoundLibrary* mLibrary = nullptr;
    std::unique_ptr<Context::ScopedInstall> mInstall;
    ProgramPool* mPrograms = nullptr;
    PerformancePool* mPerformances = nullptr;
    std::unique_ptr<EngineSoundLibraryPools> mPools;
    PoolLoadWaiter mWaiter;
};

TEST_F(EngineSoundLibraryPoolsTest, IsTheLibrarysPoolsEntryWhileItLives)
{
    EXPECT_EQ(mLibrary->GetServices().pools, mPools.get());
    EXPECT_NE(mLibrary->GetServices().backgroundTasks, nullptr);
    mPools.reset();
    EXPECT_EQ(mLibrary->GetServices().pools, nullptr);
    // The engine's other entries stay.
    EXPECT_NE(mLibrary->GetServices().backgroundTasks, nullptr);
}

// A remap that rewrites one program's file and fails to rewrite another's:
// only the written one counts and only its pooled copy loads again, so a
// later save of that copy keeps the remap; the other copy is left alone.
TEST_F(EngineSoundLibraryPoolsTest, ARemapReloadsThePooledProgramsWhoseFilesItRewrote)
{
    const std::int64_t written = StoreProgram("Short");
    const std::int64_t refused = StoreProgram(std::string(250, 'L'));
    const auto writtenSize = std::filesystem::file_size(StoredFile(written));
    const auto refusedSize = std::filesystem::file_size(StoredFile(refused));
    ASSERT_GT(refusedSize, writtenSize + 200);
    const std::string refusedBefore = ReadBytes(StoredFile(refused));

    Program* rewritten = FindLoaded(*mPrograms, written);
    Program* stale = FindLoaded(*mPrograms, refused);
    ASSERT_NE(rewritten, nullptr);
    ASSERT_NE(stale, nullptr);
    ASSERT_EQ(rewritten->GetLoadStatus(), PoolObject::LOADED);
    ASSERT_EQ(stale->GetLoadStatus(), PoolObject::LOADED);

    std::string log;
    int changed = 0;
    {
        FileSizeLimit limit((writtenSize + refusedSize) / 2);
        changed = Remap(log);
    }
    EXPECT_EQ(changed, 1) << log;
    EXPECT_NE(log.find("Success: Rewrote Program 'Short' with 1 remappings at " + StoredFile(written).string()),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ERROR: Error rewriting modified file for Program'" + std::string(250, 'L') + "' at "),
              std::string::npos)
        << log;
    EXPECT_EQ(ReadBytes(StoredFile(refused)), refusedBefore);

    // The rewritten program's pooled copy loads its new file.
    mWaiter.WaitFor(*rewritten);
    EXPECT_EQ(rewritten->GetLoadStatus(), PoolObject::LOADED);
    EXPECT_EQ(rewritten->GetDatabaseRowId(), written);
    EXPECT_EQ(PatchTranspose(*rewritten), kRemappedTranspose);
    // The other stays loaded as it was, with no load asked for.
    EXPECT_EQ(stale->GetLoadStatus(), PoolObject::LOADED);
    EXPECT_EQ(mContext->GetBackgroundLoader().GetQueuedRequestCount(stale), 0);
    EXPECT_EQ(PatchTranspose(*stale), 0);

    // A later save of the pooled copy keeps the remapped reference.
    {
        ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
        EXPECT_EQ(rewritten->WriteToDatabase(written, nullptr), written);
    }
    Msg::Program saved;
    ASSERT_TRUE(ReadMessageFromFile(StoredFile(written), saved, "Program", 2, nullptr));
    EXPECT_EQ(PatchTranspose(saved), kRemappedTranspose);

    Release(rewritten);
    Release(stale);
}

// The reload by storage type name: a pooled program, performance or wave
// table loads again from its record (an edit made in memory goes); a
// sounding performance, a row with nothing pooled and another type name
// change nothing.
TEST_F(EngineSoundLibraryPoolsTest, ReloadsThePooledObjectOfTheKindNamed)
{
    const std::int64_t programRow = StoreProgram("Stored");
    Performance stored("Stored");
    stored.FindChildByName("Name")->SetValue(ParameterValue(std::string("Stored")), Object::DIRECT);
    const std::int64_t performanceRow = stored.WriteToDatabase(0, nullptr);
    ASSERT_NE(performanceRow, 0);

    Program* program = FindLoaded(*mPrograms, programRow);
    Performance* performance = FindLoaded(*mPerformances, performanceRow);
    ASSERT_NE(program, nullptr);
    ASSERT_NE(performance, nullptr);
    const auto edit = [&] {
        ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
        program->GetNameParameter().SetValue(ParameterValue(std::string("Edited")), Object::DIRECT);
        performance->FindChildByName("Name")->SetValue(ParameterValue(std::string("Edited")), Object::DIRECT);
    };
    const auto name = [](Object& object) { return std::string(object.FindChildByName("Name")->GetValue().GetString()); };

    struct Case {
        const char* typeName;
        std::int64_t row;
        bool performanceSounds;
        bool programReloads;
        bool performanceReloads;
    };
    const Case cases[] = {
        {"Program", programRow, false, true, false},
        {"Performance", performanceRow, false, false, true},
        {"Performance", performanceRow, true, false, false},
        {"Program", programRow + 1000, false, false, false},
        {"Scale", programRow, false, false, false},
        {"WaveTable", programRow, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typeName) + " " + std::to_string(c.row));
        edit();
        performance->SetActive(c.performanceSounds);
        mPools->ReloadPooledObject(static_cast<long>(c.row), c.typeName);
        mWaiter.WaitFor(*program);
        mWaiter.WaitFor(*performance);
        performance->SetActive(false);
        EXPECT_EQ(program->GetLoadStatus(), PoolObject::LOADED);
        EXPECT_EQ(performance->GetLoadStatus(), PoolObject::LOADED);
        EXPECT_EQ(name(*program), c.programReloads ? "Stored" : "Edited");
        EXPECT_EQ(name(*performance), c.performanceReloads ? "Stored" : "Edited");
        EXPECT_FALSE(mPrograms->Contains(programRow + 1000));
    }
    Release(program);
    Release(performance);
}

// Every variant of the row that the wave-table pool holds is loaded again.
TEST_F(EngineSoundLibraryPoolsTest, ReloadsEveryPooledVariantOfAWaveTableRow)
{
    WaveTablePool* pool = WaveTablePool::GetInstance();
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(WaveTablePool::GetInstanceIfCreated(), pool);
    const std::int64_t row = 40;
    WaveTableObject* variants[2] = {nullptr, nullptr};
    {
        ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
        variants[0] = pool->Find(WaveTablePool::MakeId(row, 0), PoolObjectLoader::kNoLoad);
        variants[1] = pool->Find(WaveTablePool::MakeId(row, 31), PoolObjectLoader::kNoLoad);
    }
    ASSERT_NE(variants[0], nullptr);
    ASSERT_NE(variants[1], nullptr);
    EXPECT_EQ(variants[0]->GetLoadStatus(), PoolObject::NOT_LOADED);

    mPools->ReloadPooledObject(static_cast<long>(row), "WaveTable");
    // The row holds no wave table: the loads that ran fail.
    for (WaveTableObject* variant : variants) {
        mWaiter.WaitFor(*variant);
        EXPECT_EQ(variant->GetLoadStatus(), PoolObject::FAILED);
        EXPECT_EQ(variant->GetDatabaseRowId(), row);
    }
    EXPECT_FALSE(pool->Contains(WaveTablePool::MakeId(row + 1, 0)));
    for (WaveTableObject* variant : variants)
        Release(variant);
    mContext->GetBackgroundLoader().Stop();
    delete pool;
    EXPECT_EQ(WaveTablePool::GetInstanceIfCreated(), nullptr);
}

TEST_F(EngineSoundLibraryPoolsTest, TheWaveMotionDataSizeIsThatOfThePoolsFiles)
{
    WaveMotionDataPool* pool = WaveMotionDataPool::GetInstance();
    ASSERT_NE(pool, nullptr);
    const std::filesystem::path folder = WaveMotionDataPool::GetFolderPath();
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "a.wmd", std::ios::binary) << std::string(1000, 'a');
    std::ofstream(folder / "b.wmd", std::ios::binary) << std::string(234, 'b');
    std::ofstream(folder / "unnamed.wmd", std::ios::binary) << std::string(5000, 'c');
    pool->SetFileName(0, "a.wmd");
    pool->SetFileName(3, "b.wmd");
    pool->SetFileName(4, "missing.wmd");

    EXPECT_EQ(mPools->GetTotalWaveMotionDataSize(), 1234u);
    EXPECT_EQ(mLibrary->GetTotalWaveMotionDataSize(), 1234u);
    delete pool;
}

} // namespace
} // namespace Quorvane::Testing
