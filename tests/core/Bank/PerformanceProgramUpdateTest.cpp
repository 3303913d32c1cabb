/*
 * Checks that updating a stored performance swaps the program copies in its instrument tracks for
 * the programs now stored in the library. The fixture builds a context with a sound library, a
 * running background loader and the performance pool, and StorePerformance writes the rows that
 * the tests work on. The tests call UpdatePerformance under the tree's write lock, then look at
 * the stored data again to see what changed. They cover the backup row, the reported old and new
 * names, and rows that must be refused.
 */
#include "Bank/PerformanceProgramUpdate.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Bank/DynamicTrack.h"
#include "Bank/Loading/BackgroundLoader.h"
#include "Bank/InstrumentTrack.h"
#include "Bank/Performance.h"
#include "Bank/PerformancePool.h"
#include "Bank/Program.h"
#include "Bank/ProgramContainer.h"
#include "Database/SoundDatabase.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "core/Engine/EngineContextSandbox.h"

namespace Quorvane::Testing {
namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// Gives an empty string when there is no "Name" child or its value is not a string, so a
// comparison fails instead of a null pointer being used. The text is copied out because the value
// is local to this function.
std::string NameOf(Object& object)
{
    Object* name = object.FindChildByName("Name");
    const ParameterValue value = name != nullptr ? name->GetValue() : ParameterValue();
    return value.IsString() ? std::string(value.GetString()) : std::string();
}

class PerformanceProgramUpdateTest : public EngineContextSandbox {
protected:
    void SetUp() override
    {
        EngineContextSandbox::SetUp();
        // A failed ASSERT in the base SetUp leaves just that function, so the flag has to be
        // checked before the context is used here.
        if (HasFatalFailure())
            return;
        mLibrary = Build();
        ASSERT_NE(mLibrary, nullptr);
        mInstall = std::make_unique<Context::ScopedInstall>(mContext.get());
        ASSERT_TRUE(mContext->GetBackgroundLoader().Start());
        ASSERT_NE(PerformancePool::Install(*mContext), nullptr);
        mUpdate = std::make_unique<PerformanceProgramUpdate>(*mContext);
    }
    void TearDown() override
    {
        // The update was built on the context, so it goes first, then the installation, and the
        // base class comes last.
        mUpdate.reset();
        mInstall.reset();
        EngineContextSandbox::TearDown();
    }

    // The cast gives null for a track that is not an instrument. Callers pass 0 and 2, the
    // positions that StorePerformance sets to type 1.
    static InstrumentTrack* InstrumentAt(Performance& performance, int index)
    {
        return dynamic_cast<InstrumentTrack*>(performance.GetTracks().GetTrack(index)->GetTrack());
    }

    // A stored program named `stored`, and a stored performance "Live"
    // whose instrument tracks hold a stale copy of it and a program without
    // a record; its row id.
    std::int64_t StorePerformance(const std::string& stored)
    {
        Program program("Program", nullptr);
        program.GetNameParameter().SetValue(ParameterValue(stored), Object::DIRECT);
        mProgramRow = program.WriteToDatabase(0, nullptr);
        EXPECT_NE(mProgramRow, 0);
        mProgramUuid = mLibrary->GetDatabase()->GetUuidForRowId(mProgramRow);

        Performance live("Live");
        live.FindChildByName("Name")->SetValue(ParameterValue(std::string("Live")), Object::DIRECT);
        EXPECT_EQ(live.GetTracks().CreateChildObject(-1, 3, Object::DIRECT), 3);
        // Type 1 makes an instrument track, so the programs sit at 0 and 2 with a track of another
        // type between them. That is why three tracks lead to two reported names.
        const int types[] = {1, 2, 1};
        for (int i = 0; i < 3; ++i)
            live.GetTracks().GetTrack(i)->GetTypeParameter()->SetValue(ParameterValue(std::int32_t{types[i]}),
                                                                        Object::DIRECT);
        Program& copy = InstrumentAt(live, 0)->GetProgramContainer().GetProgram();
        copy.GetNameParameter().SetValue(ParameterValue(std::string("Stale")), Object::DIRECT);
        // The uuid ties this copy to the stored program although their names differ, so the update
        // can turn "Stale" into "Fresh". The program on track 2 gets no such uuid and is reported
        // as missing.
        copy.SetCopiedFromDatabaseUuid(mProgramUuid);
        InstrumentAt(live, 2)->GetProgramContainer().GetProgram().GetNameParameter().SetValue(
            ParameterValue(std::string("Unsaved")), Object::DIRECT);
        return live.WriteToDatabase(0, nullptr);
    }

    SoundLibrary* mLibrary = nullptr;
    std::unique_ptr<Context::ScopedInstall> mInstall;
    std::unique_ptr<PerformanceProgramUpdate> mUpdate;
    std::int64_t mProgramRow = 0;
    Uuid mProgramUuid;
};

TEST_F(PerformanceProgramUpdateTest, ProgramsAreReplacedByTheStoredOnesWithABackup)
{
    const std::int64_t row = StorePerformance("Fresh");
    ASSERT_NE(row, 0);
    // Read before the update so that the uuids can be compared: the row is rewritten in place and
    // keeps its identity.
    Db::Record before;
    ASSERT_TRUE(mLibrary->GetDatabase()->SelectRecordsWhere(Db::COLUMN_ID, row, before));

    SoundLibraryBase::ProgramUpdate update;
    {
        // The inner block gives the lock back before the results are checked.
        ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
        ASSERT_TRUE(mUpdate->UpdatePerformance(static_cast<long>(row), true, update));
    }
    EXPECT_EQ(update.performanceRowId, row);
    ASSERT_NE(update.backupRowId, 0);
    EXPECT_EQ(update.oldProgramNames, (std::vector<std::string>{"Stale", "Unsaved"}));
    ASSERT_EQ(update.newProgramNames.size(), 2u);
    EXPECT_EQ(update.newProgramNames[0], "Fresh");
    // With start position 0, rfind can match at the front alone, so a result of 0 means that the
    // name begins with this text. What follows the prefix is not compared.
    EXPECT_EQ(update.newProgramNames[1].rfind("(!!! missing in database !!! UUID: ", 0), 0u);

    Db::Record backup;
    ASSERT_TRUE(mLibrary->GetDatabase()->SelectRecordsWhere(Db::COLUMN_ID, update.backupRowId, backup));
    EXPECT_EQ(backup.info().name(), "Live_bak");
    Db::Record after;
    ASSERT_TRUE(mLibrary->GetDatabase()->SelectRecordsWhere(Db::COLUMN_ID, row, after));
    EXPECT_EQ(after.info().name(), "Live");
    EXPECT_EQ(after.info().uuid(), before.info().uuid());

    // The stored performance now holds the stored program.
    Performance reread("Reread");
    ASSERT_TRUE(reread.CopyFromDatabase(row, Object::DIRECT));
    EXPECT_EQ(NameOf(InstrumentAt(reread, 0)->GetProgramContainer().GetProgram()), "Fresh");
    Performance old("Old");
    ASSERT_TRUE(old.CopyFromDatabase(update.backupRowId, Object::DIRECT));
    EXPECT_EQ(NameOf(InstrumentAt(old, 0)->GetProgramContainer().GetProgram()), "Stale");
}

TEST_F(PerformanceProgramUpdateTest, WithoutABackupNoRecordIsAdded)
{
    const std::int64_t row = StorePerformance("Fresh");
    // An added record would raise the highest row id, so an equal value after the update shows
    // that nothing was inserted.
    const std::int64_t highest = mLibrary->GetDatabase()->GetHighestRowId();
    SoundLibraryBase::ProgramUpdate update;
    {
        ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
        ASSERT_TRUE(mUpdate->UpdatePerformance(static_cast<long>(row), false, update));
    }
    EXPECT_EQ(update.backupRowId, 0);
    EXPECT_EQ(update.newProgramNames.front(), "Fresh");
    EXPECT_EQ(mLibrary->GetDatabase()->GetHighestRowId(), highest);
}

TEST_F(PerformanceProgramUpdateTest, RowsThatAreNoPerformanceAreLeftAlone)
{
    StorePerformance("Fresh");
    const std::string file = [&] {
        const Uuid uuid = mProgramUuid;
        return std::string(mLibrary->FindStoredObject(uuid).string());
    }();
    std::ifstream in(file, std::ios::binary);
    // Reads the file from start to end; binary mode keeps line endings untouched, so the later
    // comparison is byte for byte.
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    SoundLibraryBase::ProgramUpdate update;
    {
        ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
        EXPECT_FALSE(mUpdate->UpdatePerformance(static_cast<long>(mProgramRow), false, update));
        // No record was stored under an id this far above the program's, so the missing row is
        // covered next to the row of the wrong kind.
        EXPECT_FALSE(mUpdate->UpdatePerformance(static_cast<long>(mProgramRow + 1000), false, update));
    }
    std::ifstream again(file, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), bytes);
}

} // namespace
} // namespace Quorvane::Testing
