/*
 * Checks how the sound library updates programs inside performances while the current performance
 * is parked at row 0. The fixture installs a fake selection and a fake updater; the library calls
 * the updater per row, and the updater notes the selection it sees at that moment. The tests
 * compare those notes with the returned updates and the listener's record. The selection must be
 * back at 7 after success, an empty set or an exception.
 */
#include "Database/PerformanceProgramUpdater.h"

#include "StoredRecordFixture.h"

#include <stdexcept>

namespace Quorvane {

namespace SoundLibraryProgramUpdatesTests {

class FakeSelection : public SoundLibraryCurrentPerformance {
public:
    long GetSelectedRowId() override { return selected; }
    void SelectRowId(long rowId) override { selected = rowId; }
    long selected = 7;
};

// Updates the rows it knows and records what the selection was meanwhile.
class FakeUpdater : public PerformanceProgramUpdater {
public:
    explicit FakeUpdater(FakeSelection& selection) : mSelection(selection) {}
    bool UpdatePerformance(long rowId, bool makeBackup, SoundLibraryBase::ProgramUpdate& update) override
    {
        selectedDuringUpdate.push_back(mSelection.selected);
        // The default of -1 matches no row used here, so a test has to opt in to the failure.
        if (rowId == throwing)
            throw std::runtime_error("update failed");
        // Even rows stand for performances that were not written; they are asked but must not be
        // reported.
        if (rowId % 2 == 0)
            return false;
        update.backupRowId = makeBackup ? rowId + 100 : 0;
        update.oldProgramNames = {"Old"};
        update.newProgramNames = {"New"};
        return true;
    }
    std::vector<long> selectedDuringUpdate;
    long throwing = -1;

private:
    FakeSelection& mSelection;
};

class SoundLibraryProgramUpdatesTest : public StoredRecordFixture {
protected:
    void SetUp() override
    {
        StoredRecordFixture::SetUp();
        SoundLibraryServices services;
        services.currentPerformance = &mSelection;
        Library().InstallServices(services);
        // The updater is installed through a static call and points at a fixture member, so
        // TearDown has to take it out before that member is destroyed.
        PerformanceProgramUpdater::Install(&mUpdater);
    }
    void TearDown() override
    {
        PerformanceProgramUpdater::Install(nullptr);
        Library().InstallServices({});
        StoredRecordFixture::TearDown();
    }

    FakeSelection mSelection;
    // Must stay declared after mSelection, since members are initialised in order and this one
    // binds a reference to it.
    FakeUpdater mUpdater{mSelection};
};

TEST_F(SoundLibraryProgramUpdatesTest, UpdatesParkTheCurrentPerformanceAndReportOnlyWhatWasWritten)
{
    CommitCheckingListener listener(Library());
    std::vector<SoundLibraryBase::ProgramUpdate> updates;
    ASSERT_TRUE(Library().UpdateProgramInPerformance(Ids({1, 2, 3}), true, updates));
    // Three entries, because row 2 is also offered to the updater although it yields no update.
    EXPECT_EQ(mUpdater.selectedDuringUpdate, (std::vector<long>{0, 0, 0}));
    EXPECT_EQ(mSelection.selected, 7);
    ASSERT_EQ(updates.size(), 2u);
    // The fake never sets performanceRowId, so this value has to come from the library.
    EXPECT_EQ(updates[0].performanceRowId, 1);
    EXPECT_EQ(updates[0].backupRowId, 101);
    EXPECT_EQ(updates[1].performanceRowId, 3);
    ASSERT_EQ(listener.changed.size(), 1u);
    EXPECT_EQ(listener.changed[0], Ids({1, 3}));

    ASSERT_TRUE(Library().UpdateProgramInPerformance(Ids({1}), false, updates));
    EXPECT_EQ(updates[0].backupRowId, 0);
}

TEST_F(SoundLibraryProgramUpdatesTest, AnEmptySetParksAndRestoresAndTellsNobody)
{
    CommitCheckingListener listener(Library());
    std::vector<SoundLibraryBase::ProgramUpdate> updates;
    ASSERT_TRUE(Library().UpdateProgramInPerformance(SparseSet<long>(), false, updates));
    EXPECT_TRUE(updates.empty());
    EXPECT_EQ(mSelection.selected, 7);
    EXPECT_TRUE(listener.changed.empty());
}

TEST_F(SoundLibraryProgramUpdatesTest, AnExceptionStillRestoresTheCurrentPerformance)
{
    mUpdater.throwing = 3;
    std::vector<SoundLibraryBase::ProgramUpdate> updates;
    EXPECT_THROW(Library().UpdateProgramInPerformance(Ids({1, 3}), false, updates), std::runtime_error);
    EXPECT_EQ(mSelection.selected, 7);
    EXPECT_EQ(Library().GetPerformanceParking().GetDepth(), 0);
}

} // namespace SoundLibraryProgramUpdatesTests
} // namespace Quorvane
