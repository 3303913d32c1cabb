/*
 * Drives the service's storage calls (files, buffers, database rows, default settings) along with
 * its pool, debug text and modulation calls, checking both the answer and the state left behind.
 * Requests are built with For around an ById or ByPath address, sent through Call, and come back
 * as parsed responses. The load tests follow one pattern: store mPatch at level 42, change the
 * level, load, and expect 42 again. Two things on mPerformance tell which way a load went:
 * mPausedTasks grows by one when the subrate was paused, while mManager holds a transaction when
 * the load was undoable.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "System/FileSystem.h"
#include "rpcz/Server/ObjectServiceTestSupport.h"

namespace Quorvane::Testing::ObjectServiceTesting {
namespace {

namespace fs = std::filesystem;

// The object tree of ObjectServiceTest with the file system's data root in
// a fresh folder, and a folder outside it.
class ObjectServiceStorageTest : public ObjectServiceTest {
protected:
    ObjectServiceStorageTest()
    {
        // The process ID and the test's name keep test runs side by side out of each other's
        // folders: process 4711 running DebugTextAndModulationTargets gets
        // object-service-4711-DebugTextAndModulationTargets.
        const fs::path base = fs::temp_directory_path() /
            ("object-service-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process IDs are reused, so a folder left by an earlier run may bear the same name. A
        // folder that isn't there is no error.
        fs::remove_all(base);
        mDataRoot = base / "data";
        mOutside = base / "outside";
        // Makes the data root on the way. Folders below Internal are not made here.
        fs::create_directories(mDataRoot / "Internal");
        fs::create_directories(mOutside);
        // The file system is one instance for the whole process, so this root also holds for code
        // outside the fixture until the destructor takes it back.
        FileSystem::GetInstance()->SetRootPath(mDataRoot.string());
        mBase = base;
    }
    ~ObjectServiceStorageTest() override
    {
        FileSystem::GetInstance()->SetRootPath("");
        // With an error code, remove_all reports file system errors there instead of throwing. An
        // exception leaving a destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(mBase, ignored);
    }

    Msg::WriteToFileResponse WritePatchTo(const std::string& path)
    {
        auto request = For<Msg::WriteToFileRequest>(ById(mPatch));
        request.set_file_path(path);
        return Call(&ObjectServiceImpl::WriteToFile, request);
    }
    Msg::ReadFromFileResponse ReadPatchFrom(const std::string& path)
    {
        auto request = For<Msg::ReadFromFileRequest>(ById(mPatch));
        request.set_file_path(path);
        return Call(&ObjectServiceImpl::ReadFromFile, request);
    }

    // Parent of the two folders below, and the one path the destructor deletes.
    fs::path mBase;
    fs::path mDataRoot;
    fs::path mOutside;
};

TEST_F(ObjectServiceStorageTest, FilesInsideTheRootsAreWrittenAndReadBackWithTheSubratePaused)
{
    // The fixture makes Internal but not Patches, so the write has to create the missing folder
    // itself.
    const std::string path = (mDataRoot / "Internal" / "Patches" / "one.patch").string();
    SubratePass pass(mContext.GetSubrateTransactionFifo());
    EXPECT_EQ(WritePatchTo(path).result(), Msg::RESULT_OK);
    EXPECT_TRUE(fs::exists(path));

    // Differs from the 42 just written, so finding 42 after the read proves that the value came
    // from the file.
    mPatch.SetLevel(7);
    // Taken after the write, so the difference counts the read's pause alone.
    const int pausedBefore = mPerformance.mPausedTasks;
    EXPECT_EQ(ReadPatchFrom(path).result(), Msg::RESULT_OK);
    EXPECT_EQ(mPatch.Level(), 42);
    EXPECT_EQ(mPerformance.mPausedTasks, pausedBefore + 1);

    // This path lies inside the root, so it is the missing file that gives the error, not the
    // place.
    EXPECT_EQ(ReadPatchFrom((mDataRoot / "Internal" / "missing.patch").string()).result(),
        Msg::RESULT_FILE_IO_ERROR);
    // The file exists by now: writing again replaces it and is no error.
    EXPECT_EQ(WritePatchTo(path).result(), Msg::RESULT_OK);
    // The request has no file path either, yet the answer is about the object: a failed lookup
    // decides the result before the path does.
    EXPECT_EQ(Call(&ObjectServiceImpl::WriteToFile, For<Msg::WriteToFileRequest>(ByPath("|None"))).result(),
        Msg::RESULT_NO_OBJECT);
}

TEST_F(ObjectServiceStorageTest, HostilePathsAreRefusedAndNothingOutsideTheRootsIsTouched)
{
    // An existing file outside the root. A read that got through would find something to open, and
    // a write would change the text.
    const fs::path secret = mOutside / "secret.patch";
    {
        // The stream is a temporary, so it is closed and its text written out at the end of this
        // statement, before a request can look at the file.
        std::ofstream(secret) << "keep";
    }
    fs::create_directory_symlink(mOutside, mDataRoot / "Internal" / "Escape");
    struct Case {
        const char* label;
        std::string path;
    };
    // The dot-dot path resolves as data/Internal/../../outside/new.patch to outside/new.patch. The
    // link's path begins with the data root as text, and only following the link shows that it
    // leaves. The NUL case passes the length 10 because a plain C string would end after "/a"; the
    // path then keeps the NUL and the "b.patch" behind it. The relative path is refused although
    // it names a folder that exists below the root.
    const Case cases[] = {
        {"dot-dot", (mDataRoot / "Internal" / ".." / ".." / "outside" / "new.patch").string()},
        {"absolute outside", (mOutside / "new.patch").string()},
        {"existing outside", secret.string()},
        {"link leading out", (mDataRoot / "Internal" / "Escape" / "new.patch").string()},
        {"NUL byte", (mDataRoot / "Internal").string() + std::string("/a\0b.patch", 10)},
        {"empty", ""},
        {"relative", "Internal/new.patch"},
        {"the root itself", mDataRoot.string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(WritePatchTo(c.path).result(), Msg::RESULT_FILE_IO_ERROR);
        EXPECT_EQ(ReadPatchFrom(c.path).result(), Msg::RESULT_FILE_IO_ERROR);
        // A sentinel request right after is answered.
        EXPECT_EQ(Call(&ObjectServiceImpl::GetName, For<Msg::GetNameRequest>(ById(mPatch))).name(), "Patch");
    }
    // Three of the cases aim at this file: dot-dot, absolute outside and the link.
    EXPECT_FALSE(fs::exists(mOutside / "new.patch"));
    std::string kept;
    std::ifstream(secret) >> kept;
    EXPECT_EQ(kept, "keep");
    // The level was not changed in this test, so 42 means that no refused read loaded anything
    // into the patch.
    EXPECT_EQ(mPatch.Level(), 42);
}

TEST_F(ObjectServiceStorageTest, BuffersRoundTripUndoablyOrWithTheSubratePaused)
{
    auto written = Call(&ObjectServiceImpl::WriteToBuffer, For<Msg::WriteToBufferRequest>(ById(mPatch)));
    EXPECT_EQ(written.result(), Msg::RESULT_OK);
    // An assertion that stops the test, as the reads below depend on this buffer.
    ASSERT_FALSE(written.buffer().empty());
    // The volume is found but gives no buffer, which is a memory error and not a missing object.
    EXPECT_EQ(Call(&ObjectServiceImpl::WriteToBuffer, For<Msg::WriteToBufferRequest>(ById(mVolume))).result(),
        Msg::RESULT_MEMORY_ERROR);

    mPatch.SetLevel(3);
    auto read = For<Msg::ReadFromBufferRequest>(ById(mPatch));
    read.set_buffer(written.buffer());
    // Not undoable: the load pauses the subrate once and leaves the undo manager empty.
    read.set_should_be_undoable(false);
    const int pausedBefore = mPerformance.mPausedTasks;
    EXPECT_EQ(Call(&ObjectServiceImpl::ReadFromBuffer, read).result(), Msg::RESULT_OK);
    EXPECT_EQ(mPatch.Level(), 42);
    EXPECT_EQ(mPerformance.mPausedTasks, pausedBefore + 1);
    EXPECT_FALSE(mPerformance.mManager.CanUndo());

    // Also the value that the undo below has to bring back.
    mPatch.SetLevel(3);
    read.set_should_be_undoable(true);
    EXPECT_EQ(Call(&ObjectServiceImpl::ReadFromBuffer, read).result(), Msg::RESULT_OK);
    EXPECT_EQ(mPatch.Level(), 42);
    ASSERT_TRUE(mPerformance.mManager.CanUndo());
    // The whole load is one transaction, so a single Undo takes the level from 42 back to 3.
    EXPECT_EQ(mPerformance.mManager.GetNumTransactions(), 1);
    mPerformance.mManager.Undo();
    EXPECT_EQ(mPatch.Level(), 3);

    // These bytes don't load as a stored object. The request is still the undoable one from above.
    read.set_buffer("\xFF\xFF\xFF");
    EXPECT_EQ(Call(&ObjectServiceImpl::ReadFromBuffer, read).result(), Msg::RESULT_MEMORY_ERROR);
}

TEST_F(ObjectServiceStorageTest, DatabaseWritesNeedADataTypeAndTakeOnlyWholeUuids)
{
    struct Case {
        const char* label;
        std::string uuid;
        bool passed;
    };
    // Just the first value is passed on. A wrong length, sixteen zero bytes or no value at all
    // drops the UUID, but the row is written all the same and the answer stays OK with row 31.
    const Case cases[] = {
        {"16 bytes", std::string(16, '\x5A'), true},
        {"15 bytes", std::string(15, '\x5A'), false},
        {"16 zero bytes", std::string(16, '\0'), false},
        {"none", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto request = For<Msg::WriteToDatabaseRequest>(ById(mPatch));
        request.set_database_row_id(31);
        request.set_new_uuid(c.uuid);
        const auto response = Call(&ObjectServiceImpl::WriteToDatabase, request);
        EXPECT_EQ(response.result(), Msg::RESULT_OK);
        EXPECT_EQ(response.database_row_id(), 31);
        // The first case leaves a UUID in the patch, so the later cases also show that a write
        // without one clears what the write before it had set.
        EXPECT_EQ(mPatch.mWrittenUuid.has_value(), c.passed);
        if (c.passed) {
            EXPECT_EQ(*mPatch.mWrittenUuid, Uuid::FromBuffer(c.uuid));
        }
    }

    // The flag stays on for the rest of the test. The requests below still answer NO_OBJECT, so
    // the check for a database type comes before the write that would fail.
    mPatch.mFailDatabase = true;
    auto failed = Call(&ObjectServiceImpl::WriteToDatabase, For<Msg::WriteToDatabaseRequest>(ById(mPatch)));
    EXPECT_EQ(failed.result(), Msg::RESULT_FILE_IO_ERROR);
    EXPECT_EQ(failed.database_row_id(), 0);

    // The count so far; the two requests without a type must not add to it.
    const int writes = mPatch.mDatabaseWrites;
    // An object can lack a type in two ways, an empty list here and a null pointer below, and both
    // get the same answer.
    mPatch.mDatabaseTypes = TestPatch::kNoTypes;
    EXPECT_EQ(Call(&ObjectServiceImpl::WriteToDatabase, For<Msg::WriteToDatabaseRequest>(ById(mPatch))).result(),
        Msg::RESULT_NO_OBJECT);
    mPatch.mDatabaseTypes = nullptr;
    EXPECT_EQ(Call(&ObjectServiceImpl::WriteToDatabase, For<Msg::WriteToDatabaseRequest>(ById(mPatch))).result(),
        Msg::RESULT_NO_OBJECT);
    EXPECT_EQ(mPatch.mDatabaseWrites, writes);
}

TEST_F(ObjectServiceStorageTest, CopiesFromTheDatabaseAreUserEditsAndAnswerTheInfo)
{
    auto request = For<Msg::CopyFromDatabaseRequest>(ById(mPatch));
    request.set_database_row_id(8);
    // Asks for an internal change, but the patch must see EDIT: the client's change type is not
    // passed on.
    request.set_change_type(Msg::OBJECT_CHANGED_INTERNALLY);
    const auto response = Call(&ObjectServiceImpl::CopyFromDatabase, request);
    EXPECT_EQ(response.result(), Msg::RESULT_OK);
    // The name holds the row ID 8 from the request, so the info was read after the copy.
    EXPECT_EQ(response.object_info().name(), "Copied 8");
    EXPECT_EQ(mPatch.mCopyChangeType, Object::EDIT);

    mPatch.mFailDatabase = true;
    const auto failed = Call(&ObjectServiceImpl::CopyFromDatabase, request);
    EXPECT_EQ(failed.result(), Msg::RESULT_FILE_IO_ERROR);
    // A failed copy answers no info at all, rather than the info from the copy before it.
    EXPECT_FALSE(failed.has_object_info());
}

TEST_F(ObjectServiceStorageTest, DefaultsAreWrittenAskedForAndRecalled)
{
    const auto patch = ById(mPatch);
    EXPECT_FALSE(Call(&ObjectServiceImpl::HasDefaultSettings, For<Msg::HasDefaultSettingsRequest>(patch))
                     .has_default_settings());
    auto recall = For<Msg::RecallDefaultSettingsRequest>(patch);
    // Having no defaults is not an error: the result is OK and had_default_settings tells the
    // difference.
    auto recalled = Call(&ObjectServiceImpl::RecallDefaultSettings, recall);
    EXPECT_EQ(recalled.result(), Msg::RESULT_OK);
    EXPECT_FALSE(recalled.had_default_settings());

    mPatch.mFailDefaults = true;
    EXPECT_EQ(Call(&ObjectServiceImpl::WriteAsDefaults, For<Msg::WriteAsDefaultsRequest>(patch)).result(),
        Msg::RESULT_FILE_IO_ERROR);
    mPatch.mFailDefaults = false;
    EXPECT_EQ(Call(&ObjectServiceImpl::WriteAsDefaults, For<Msg::WriteAsDefaultsRequest>(patch)).result(),
        Msg::RESULT_OK);
    EXPECT_TRUE(Call(&ObjectServiceImpl::HasDefaultSettings, For<Msg::HasDefaultSettingsRequest>(patch))
                    .has_default_settings());

    // The defaults were written at level 42, so recalling them must undo this change.
    mPatch.SetLevel(1);
    // The recall request leaves should_be_undoable unset, which takes the paused way without a
    // transaction.
    const int pausedBefore = mPerformance.mPausedTasks;
    recalled = Call(&ObjectServiceImpl::RecallDefaultSettings, recall);
    EXPECT_TRUE(recalled.had_default_settings());
    EXPECT_EQ(mPatch.Level(), 42);
    EXPECT_EQ(mPerformance.mPausedTasks, pausedBefore + 1);
    EXPECT_FALSE(mPerformance.mManager.CanUndo());

    mPatch.SetLevel(1);
    recall.set_should_be_undoable(true);
    recalled = Call(&ObjectServiceImpl::RecallDefaultSettings, recall);
    EXPECT_TRUE(recalled.had_default_settings());
    EXPECT_EQ(mPatch.Level(), 42);
    EXPECT_TRUE(mPerformance.mManager.CanUndo());
}

TEST_F(ObjectServiceStorageTest, PoolsLoadBeforeAnsweringAndAreAbsentAsNoObject)
{
    // A static count, shared by the tests of this process, so it starts from zero here.
    TestProgram::sLoads = 0;
    Msg::GetProgramFromPoolRequest request;
    request.set_pool_id(1234);
    const auto response = Call(&ObjectServiceImpl::GetProgramFromPool, request);
    EXPECT_EQ(response.result(), Msg::RESULT_OK);
    EXPECT_EQ(TestProgram::sLoads, 1);
    ASSERT_TRUE(mPools.mPrograms.Contains(1234));
    // kNoLoad keeps this lookup from loading by itself, which would hide a missing load by the
    // service. The lookup takes a reference, which is given back below.
    TestProgram* program = mPools.mPrograms.Find(1234, PoolObjectLoader::kNoLoad);
    // The answer is the program's ID in the object tree, not the pool ID 1234 that was asked for.
    EXPECT_EQ(response.object_id(), static_cast<std::int64_t>(program->ServerObject::GetID()));
    EXPECT_EQ(program->PoolObject::GetReferenceCount(), 1);  // only ours: the service gave its back
    program->PoolObject::Release();

    // Asked again: no second load, the same object.
    EXPECT_EQ(Call(&ObjectServiceImpl::GetProgramFromPool, request).object_id(), response.object_id());
    EXPECT_EQ(TestProgram::sLoads, 1);

    request.set_pool_id(-5);  // its load fails
    EXPECT_EQ(Call(&ObjectServiceImpl::GetProgramFromPool, request).result(), Msg::RESULT_NO_OBJECT);

    // The same pool ID in the other pool, where it isn't found: the pools don't share their IDs.
    Msg::GetPerformanceFromPoolRequest performance;
    performance.set_pool_id(1234);
    const auto absent = Call(&ObjectServiceImpl::GetPerformanceFromPool, performance);
    EXPECT_EQ(absent.result(), Msg::RESULT_NO_OBJECT);
    EXPECT_EQ(absent.object_id(), 0);

    // A service built with the lookup alone, without pools. Call takes no service, so the method
    // is run by hand with a capturing channel of its own.
    ObjectServiceImpl withoutPools(mLookup);
    mCaptured = std::make_shared<Captured>();
    request.set_pool_id(1234);
    withoutPools.GetProgramFromPool(
        request, rpcz::reply<Msg::GetProgramFromPoolResponse>(new CapturingChannel(mCaptured, &mContext)));
    Msg::GetProgramFromPoolResponse none;
    ASSERT_TRUE(none.ParseFromString(mCaptured->payload));
    EXPECT_EQ(none.result(), Msg::RESULT_NO_OBJECT);
    // The test's own reference was released above, so the program counts as unused and can be
    // freed before the fixture goes.
    mPools.mManager.FreeAllUnused();
}

TEST_F(ObjectServiceStorageTest, DebugTextAndModulationTargets)
{
    const auto text = Call(&ObjectServiceImpl::DebugString, For<Msg::DebugStringRequest>(ById(mPatch)));
    // Looks just for the level's number, so the wording of the debug text may change freely.
    EXPECT_NE(text.debug_string().find("42"), std::string::npos);

    const auto targets =
        Call(&ObjectServiceImpl::CollectModulationTargets, For<Msg::CollectModulationTargetsRequest>(ById(mPatch)));
    EXPECT_EQ(targets.result(), Msg::RESULT_OK);
    ASSERT_EQ(targets.digest_size(), 2);
    // The level comes before the patch that owns it, the reverse of a deep digest's order.
    EXPECT_EQ(targets.digest(0).full_path(), "|Performance|Patch|Level");
    EXPECT_EQ(targets.digest(1).object_id(), static_cast<std::int64_t>(mPatch.GetID()));
    EXPECT_TRUE(mPatch.mLevel.IsPublished());

    // An object without targets is a success with an empty list.
    const auto none =
        Call(&ObjectServiceImpl::CollectModulationTargets, For<Msg::CollectModulationTargetsRequest>(ById(mVolume)));
    EXPECT_EQ(none.result(), Msg::RESULT_OK);
    EXPECT_EQ(none.digest_size(), 0);
}

TEST_F(ObjectServiceStorageTest, ModulatedValuesAreReadOnTheSubrateSide)
{
    // Asks for two objects, the second of which doesn't exist, and for one modulation source.
    Msg::GetModulatedValuesAndSourcesRequest request;
    *request.add_object_path() = ById(mVolume);
    *request.add_object_path() = ByPath("|Nowhere");
    auto* source = request.add_mod_source_specifier();
    *source->mutable_reference_path() = ById(mPatch);
    source->set_mod_source(6);

    // Nothing sounding: both lists empty.
    auto response = Call(&ObjectServiceImpl::GetModulatedValuesAndSources, request);
    EXPECT_EQ(response.result(), Msg::RESULT_OK);
    EXPECT_EQ(response.object_value_size(), 0);
    EXPECT_EQ(response.mod_source_value_size(), 0);
    // The lookups are prepared under the read lock even when nothing sounds.
    EXPECT_TRUE(mModulation.mPreparedUnderReadLock);

    mModulation.mSounding = true;
    {
        // The values must be read on the pass's side, so the ID recorded by the fake is compared
        // with the pass's while it still lives.
        SubratePass pass(mContext.GetSubrateTransactionFifo());
        response = Call(&ObjectServiceImpl::GetModulatedValuesAndSources, request);
        EXPECT_EQ(mModulation.mReadOn, pass.GetId());
    }
    EXPECT_EQ(response.result(), Msg::RESULT_OK);
    // The path that found nothing keeps its place, so values can be matched to the requested paths
    // by index.
    ASSERT_EQ(response.object_value_size(), 2);
    EXPECT_FLOAT_EQ(response.object_value(0), 0.5f);
    EXPECT_FLOAT_EQ(response.object_value(1), 1.5f);
    ASSERT_EQ(response.mod_source_value_size(), 1);
    // The same number as the mod_source 6 in the request, so the specifier reached the fake.
    EXPECT_FLOAT_EQ(response.mod_source_value(0), 6.0f);

    // Sounding is still on, so the empty answer below comes from shutting down alone. The flag is
    // taken back before the fixture is torn down.
    mContext.SetShuttingDown(true);
    response = Call(&ObjectServiceImpl::GetModulatedValuesAndSources, request);
    mContext.SetShuttingDown(false);
    EXPECT_EQ(response.result(), Msg::RESULT_NO_OBJECT);
    EXPECT_EQ(response.object_value_size(), 0);
    EXPECT_EQ(response.mod_source_value_size(), 0);
}

} // namespace
} // namespace Quorvane::Testing::ObjectServiceTesting
