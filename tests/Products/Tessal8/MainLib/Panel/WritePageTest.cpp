/*
 * Drives the write page of a whole panel by key presses and checks what it offers, what it says
 * and what it stores in the sound library's database. Write opens the page, Write or Shift+Write
 * then asks for confirmation, and Enter carries it out, so the tests go through that order and
 * look at the page, the records and the undo history between steps. The fixture adds a performance
 * selector to the rig and a way to make the data folder unusable. Messages time out on a test
 * clock that the helpers advance, and every test starts with a performance that has no record.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8WriteScreenPage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Bank/SstStateMachine.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundDatabaseView.h"
#include "Database/DatabaseSelectorParameterDescriptor.h"
#include "Parameter/IdParameter.h"
#include "Products/Common/MainLib/CommonRootObject.h"
#include "Products/Common/MainLib/Panel/FavoritesSection.h"
#include "UI/Panel/PanelSectionSelectLayers.h"
#include "tests/Products/Tessal8/MainLib/Panel/SoundingPagesRig.h"

namespace Quorvane::Testing {
namespace {

using CommonPanel::WriteScreenPage;
using Tessal8Panel::Tessal8WriteScreenPage;
namespace Db = ZarnProtocolMessage::SoundDatabase;

// Input numbers of the panel's controls, as given to Press and Tap. Steps count up from
// kFirstStep, so step index 5 is input 41.
constexpr int kPerform = 2;
constexpr int kSetList = 34;
constexpr int kFirstStep = 36;
constexpr int kWaveSequenceSelect = 59;
constexpr int kFirstLaneButton = 60;
// A path below a track, so it has to be looked up from Track(n) and not from the performance.
constexpr const char* kResonance = "Program|Patches|0|Object|Voice|Filter|Object|Resonance";

// Holds two pieces of state beyond the rig's: the selector, which is put into the performance's
// tree while the fixture owns it, and the path of a moved data folder. TearDown has to undo both
// before the rig goes down.
class WritePageTest : public SoundingPagesRig {
protected:
    void SetUp() override
    {
        SoundingPagesRig::SetUp();
        // A fatal failure in the rig's SetUp returns only from that function. Without this check
        // the lines below would run on a rig that is half built.
        if (HasFatalFailure())
            return;
        // What the program's performance selector is: the row of the
        // performance that plays.
        select = std::make_unique<DatabaseIdParameter>();
        // The tree gets a plain pointer while the unique_ptr keeps ownership, which is why
        // TearDown takes the parameter out again. The selector starts at row 0.
        currentPerformance->AddParameter(select.get(), "Select",
                                         DatabaseSelectorParameterDescriptor::GetForDataType(Db::DATA_TYPE_PERFORMANCE),
                                         ParameterValue(std::int64_t{0}));
        // Dismiss and SaveNew move this clock past a message's timeout instead of waiting for it.
        UseTestClock();
    }
    void TearDown() override
    {
        // Called here as well as in the test that breaks the folder, because a failed ASSERT there
        // returns before its own call. With nothing moved it does nothing.
        RestoreDataFolder();
        // Both can still be null when SetUp returned early. The selector leaves the tree before
        // reset destroys it, otherwise the performance would hold a pointer to a dead object while
        // the rig shuts down.
        if (currentPerformance != nullptr && select != nullptr) {
            const int index = currentPerformance->GetChildIndex(select.get());
            if (index >= 0)
                currentPerformance->RemoveChildObjects(index, 1, false);
        }
        select.reset();
        SoundingPagesRig::TearDown();
    }

    Tessal8WriteScreenPage& Page() { return *Write(); }
    CommonRootObject& Root() { return *panel->GetProductRoot(); }
    SoundDatabase& Database() { return *SoundLibrary::GetInstance()->GetDatabase(); }
    // Asks both the page and the page manager, so a page that counts as active while another is
    // current is not taken as shown.
    bool Shown() { return Page().IsActive() && screen->GetPageManager().GetCurrentPage() == &Page(); }
    int Type() { return Page().GetMainPage()->GetTypeField()->GetCurrentType(); }
    bool Confirming() { return Page().GetConfirmation().IsShown(); }
    // Gives an empty list when no message is up, so one comparison covers both whether a message
    // shows and what it says.
    std::vector<std::string> Message()
    {
        auto& message = Page().GetMessagePopup();
        return message.IsShown() ? message.GetLines() : std::vector<std::string>{};
    }
    // Used after errors as well as completions. The ASSERT ends only this helper, so a message
    // that stays up fails the test without stopping it.
    void Dismiss()
    {
        AdvanceClock(WriteScreenPage::kCompleteTimeoutMs);
        ASSERT_TRUE(Message().empty());
    }
    // The input is tapped while Write is still down, which makes it a shortcut for a type rather
    // than a key press of its own. Write is released last.
    void WriteHeldWith(int input)
    {
        Press(kWrite);
        Tap(input);
        Release(kWrite);
    }
    // What this asks for depends on the sub-page: saving as a new record on the main page,
    // deleting the chosen record on the delete page.
    void ShiftWrite()
    {
        Press(kShift);
        Tap(kWrite);
        Release(kShift);
    }
    // The object's own row wins; a row of 0 falls back to the one it was copied from. Own 0 and
    // copied 7 give 7, and 0 from both means there is no record. The object must not be null.
    static std::int64_t RecordOfObject(Object* object)
    {
        const std::int64_t own = object->GetDatabaseRowId();
        return own != 0 ? own : object->GetCopiedFromDatabaseRowId();
    }
    // The record the performance was written to (a performance keeps the
    // row it came from, not an identity of its own).
    std::int64_t Row()
    {
        // A result of 0 means the performance has not been written yet, which the cancel and slot
        // tests rely on.
        const std::int64_t own = mPerformance->GetDatabaseRowId();
        return own != 0 ? own : mPerformance->GetCopiedFromDatabaseRowId();
    }
    bool Dirty()
    {
        // The flag is read inside Edit and carried out by reference, so this depends on Edit
        // having run the function by the time it returns.
        bool dirty = false;
        Edit([&] { dirty = mPerformance->GetOwnUndoManager().IsDirty(); });
        return dirty;
    }
    // An undoable edit of layer A's filter.
    void EditResonance(int value)
    {
        Edit([&] { Track(0)->FindObjectByPath(kResonance)->SetValue(ParameterValue(std::int32_t{value}), Object::EDIT); });
    }
    int Resonance() { return Track(0)->FindObjectByPath(kResonance)->GetValue().GetAsInt(); }
    void SetName(Object* object, const std::string& name)
    {
        // Set with DIRECT where EditResonance uses EDIT. Tests that need a dirty performance
        // therefore make a resonance edit and do not count on the name.
        Edit([&] { object->FindChildByName("Name")->SetValue(ParameterValue(name), Object::DIRECT); });
    }
    // The user records of a data type.
    std::vector<Db::Record> Records(Db::DataType type)
    {
        // Only the id and the name are asked for. A test that needs categories or write protection
        // reads the whole record through Record.
        SoundDatabaseView::ColumnList columns;
        columns.Add(Db::COLUMN_ID);
        columns.Add(Db::COLUMN_NAME);
        Db::SearchCondition search;
        search.add_data_type(type);
        Db::SortCondition sort;
        sort.add_sort_key_order()->set_key(Db::SortCondition::KEY_NAME);
        SoundDatabaseView view(&Database(), nullptr, nullptr, columns, sort, search);
        google::protobuf::RepeatedPtrField<Db::Record> found;
        // A new view is made on each call, so the count reflects the writes and deletes so far.
        // With no results the read is skipped and the list comes back empty.
        const int count = view.CountResults();
        if (count > 0)
            view.ReadRecords(&found, count, 0);
        return std::vector<Db::Record>(found.begin(), found.end());
    }
    Db::Record Record(std::int64_t rowId)
    {
        // A row that is not found fails the test but still returns a default record, so the checks
        // that follow see empty fields.
        Db::Record record;
        EXPECT_TRUE(Database().SelectRecordsWhere(Db::COLUMN_ID, rowId, record)) << rowId;
        return record;
    }
    // The performance saved as a new record through the page.
    std::int64_t SaveNew()
    {
        // The page has to be left first: Write opens it only from elsewhere, while on the page it
        // would already ask for confirmation. If the save fails, Row still gives the earlier
        // record, so callers compare the rows they get or check for 0.
        Leave();
        Tap(kWrite);
        EXPECT_TRUE(Shown());
        ShiftWrite();
        EXPECT_TRUE(Confirming());
        Tap(kEnter);
        AdvanceClock(WriteScreenPage::kCompleteTimeoutMs);
        Leave();
        return Row();
    }
    // Another page shown, as the completion shows the Perform page (which
    // this panel does not have).
    void Leave() { Show(CommonPanel::kUtilityPage); }

    // No stored file can be written: the library's data folder is a file.
    void BreakDataFolder()
    {
        // The folder is created first so that there is something to move even if the library has
        // not made it yet. The file put in its place makes creating anything below that path fail,
        // while the real contents stay intact under the ".moved" name.
        const std::filesystem::path folder = SoundLibrary::GetInstance()->GetDataFolder();
        mMovedDataFolder = folder.string() + ".moved";
        std::filesystem::create_directories(folder);
        std::filesystem::rename(folder, mMovedDataFolder);
        std::ofstream(folder.string()) << "not a folder";
    }
    void RestoreDataFolder()
    {
        // An empty path means the folder is in its place, which makes a second call harmless.
        if (mMovedDataFolder.empty())
            return;
        const std::filesystem::path folder = SoundLibrary::GetInstance()->GetDataFolder();
        std::error_code ignored;
        // The file has to go before the folder can be renamed back to its path. Errors are
        // swallowed so that cleaning up does not throw out of TearDown.
        std::filesystem::remove(folder, ignored);
        std::filesystem::rename(mMovedDataFolder, folder, ignored);
        mMovedDataFolder.clear();
    }

    // Also a child of currentPerformance while a test runs; see TearDown for the order in which it
    // is released.
    std::unique_ptr<DatabaseIdParameter> select;
    std::int64_t Selected() { return select->GetValue().GetAsInt64(); }

private:
    // Where the real data folder is while it is broken, and empty otherwise.
    std::string mMovedDataFolder;
};

// One performance is written three times. The first write gives it a row, the overwrite must keep
// that row, and Shift+Write must give another, so two records are left at the end.
TEST_F(WritePageTest, GoldenWriteSavesANewRecordThenOverwritesItAndShiftWriteSavesAnother)
{
    SetName(mPerformance.get(), "Dusk Chords");
    EditResonance(40);
    ASSERT_TRUE(Dirty());
    Tap(kWrite);
    ASSERT_TRUE(Shown());
    EXPECT_EQ(Type(), WriteScreenPage::kTypePerformance);
    EXPECT_EQ(Page().GetBoundObject(), mPerformance.get());
    EXPECT_TRUE(MatchesGolden("write-new"));

    // The first Write opened the page and this one asks. With no record to overwrite, plain Write
    // means saving as new; after the save the same key means overwrite.
    Tap(kWrite);
    ASSERT_TRUE(Confirming());
    EXPECT_EQ(Page().GetConfirmation().mode, WriteScreenPage::kModeSaveAsNew);
    EXPECT_TRUE(MatchesGolden("write-confirm-new"));
    Tap(kEnter);
    EXPECT_EQ(Message(), (std::vector<std::string>{"Performance", "Save New Complete"}));
    EXPECT_TRUE(MatchesGolden("write-saved"));
    const std::int64_t first = Row();
    ASSERT_NE(first, 0);
    EXPECT_EQ(Record(first).info().name(), "Dusk Chords");
    EXPECT_FALSE(Dirty()) << "a write clears the undo history";
    Dismiss();
    Leave();

    Tap(kWrite);
    ASSERT_TRUE(Shown());
    EXPECT_TRUE(MatchesGolden("write-overwrite"));
    Tap(kWrite);
    ASSERT_TRUE(Confirming());
    EXPECT_EQ(Page().GetConfirmation().mode, WriteScreenPage::kModeOverwrite);
    EXPECT_EQ(Page().GetConfirmation().text, "Dusk Chords") << "the stored record's name";
    EXPECT_TRUE(MatchesGolden("write-confirm-overwrite"));
    Tap(kEnter);
    EXPECT_EQ(Message(), (std::vector<std::string>{"Performance", "Overwrite Complete"}));
    EXPECT_EQ(Row(), first);
    Dismiss();
    // A completed write shows the Perform page; Write opens the page again.
    Tap(kWrite);
    ASSERT_TRUE(Shown());

    ShiftWrite();
    ASSERT_TRUE(Confirming());
    EXPECT_EQ(Page().GetConfirmation().mode, WriteScreenPage::kModeSaveAsNew);
    Tap(kEnter);
    EXPECT_NE(Row(), first);
    // Two and not three: the overwrite in between added no record.
    EXPECT_EQ(Records(Db::DATA_TYPE_PERFORMANCE).size(), 2u);
}

// Whether to overwrite must be decided by the row and not by the name, since an empty name is a
// valid one. The record count of 1 shows that no second record was made.
TEST_F(WritePageTest, ARecordWithAnEmptyNameIsOverwritten)
{
    SetName(mPerformance.get(), "");
    const std::int64_t first = SaveNew();
    ASSERT_NE(first, 0);
    Tap(kWrite);
    Tap(kWrite);
    ASSERT_TRUE(Confirming());
    EXPECT_EQ(Page().GetConfirmation().mode, WriteScreenPage::kModeOverwrite);
    EXPECT_EQ(Page().GetConfirmation().text, "");
    Tap(kEnter);
    EXPECT_EQ(Row(), first);
    EXPECT_EQ(Records(Db::DATA_TYPE_PERFORMANCE).size(), 1u);
}

// Write and Perform each close the confirmation, while a turn of the encoder leaves it open. The
// row of 0 and the empty record list at the end show that none of them wrote anything.
TEST_F(WritePageTest, AnyOtherKeyCancelsAndWriteCancelsWithoutWriting)
{
    Tap(kWrite);
    Tap(kWrite);
    ASSERT_TRUE(Confirming());
    Tap(kWrite);
    EXPECT_FALSE(Confirming());
    Tap(kWrite);
    ASSERT_TRUE(Confirming());
    Turn(1);
    EXPECT_TRUE(Confirming()) << "the encoder is swallowed";
    Tap(kPerform);
    EXPECT_FALSE(Confirming());
    EXPECT_EQ(Row(), 0);
    EXPECT_TRUE(Records(Db::DATA_TYPE_PERFORMANCE).empty());
}

TEST_F(WritePageTest, GoldenMemoryProtectFullStorageAndWriteProtectionDecideWhatIsOffered)
{
    Edit([&] { Root().GetMemoryProtect().SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT); });
    Tap(kWrite);
    EXPECT_TRUE(MatchesGolden("write-memory-protect"));
    Tap(kWrite);
    ShiftWrite();
    EXPECT_FALSE(Confirming()) << "nothing is written under Memory Protect";
    Edit([&] { Root().GetMemoryProtect().SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT); });

    // Free storage exactly equal to the amount needed still counts as full, so this tests the
    // edge. The page is drawn by hand because changing the number in the product does not notify
    // it.
    product->freeStorage = WriteScreenPage::kStorageNeeded;
    OnPanel([&] { Page().Draw(); });
    EXPECT_TRUE(MatchesGolden("write-storage-full"));
    Tap(kWrite);
    EXPECT_FALSE(Confirming()) << "no room for a new record";
    // Room again, 1073741824, so that the save below can go through.
    product->freeStorage = std::uint64_t{1} << 30;

    // A protected record: overwrite refused, save-new offered.
    const std::int64_t first = SaveNew();
    ASSERT_NE(first, 0);
    Edit([&] {
        // The info is copied, changed and set back whole, so its other fields stay as they were.
        // The flag is put on the performance that is loaded, after its record was stored.
        ZarnProtocolMessage::ObjectInfo info = *mPerformance->GetObjectInfo();
        info.set_write_protected(true);
        mPerformance->SetObjectInfo(info);
    });
    Tap(kWrite);
    ASSERT_TRUE(Shown());
    EXPECT_TRUE(MatchesGolden("write-protected"));
    Tap(kWrite);
    EXPECT_FALSE(Confirming()) << "a protected record is not overwritten";
    ShiftWrite();
    ASSERT_TRUE(Confirming());
    EXPECT_EQ(Page().GetConfirmation().mode, WriteScreenPage::kModeSaveAsNew);
    Tap(kEnter);
    EXPECT_NE(Row(), first);
    EXPECT_FALSE(Record(Row()).info().write_protected()) << "the copy is the player's";
}

TEST_F(WritePageTest, GoldenTheShortcutsWithWriteHeldChooseTheType)
{
    // The layer buttons' inputs are taken from the section itself. The offset of 2 is the third
    // layer, which must show as 2 in the layer field and bind the program of Track(2).
    const int layers = panel->GetLayersSection()->GetFirstInput();
    WriteHeldWith(layers + 2);
    EXPECT_EQ(Type(), WriteScreenPage::kTypeProgram);
    EXPECT_EQ(Page().GetMainPage()->GetLayerField()->GetValue(), 2);
    EXPECT_EQ(Page().GetBoundObject(), Track(2)->FindChildByName("Program"));
    EXPECT_TRUE(MatchesGolden("write-program"));
    WriteHeldWith(kPerform);
    EXPECT_EQ(Type(), WriteScreenPage::kTypePerformance);
    WriteHeldWith(kSetList);
    EXPECT_EQ(Type(), WriteScreenPage::kTypeSetList);
    EXPECT_EQ(Page().GetBoundObject(), &Root().GetSetList());
    WriteHeldWith(kFirstStep + 5);
    EXPECT_EQ(Type(), WriteScreenPage::kTypeSetListSlot);
    EXPECT_EQ(Page().GetMainPage()->GetSlotField()->GetValue(), 5);
    EXPECT_TRUE(MatchesGolden("write-slot"));
    // Set List held too: the bank of the step.
    Press(kSetList);
    // Set List is already down here, so the step chooses a bank of 16 slots and the place within
    // the bank is kept: slot 5 with bank 2 gives 5 + 2 * 16 = 37.
    WriteHeldWith(kFirstStep + 2);
    Release(kSetList);
    EXPECT_EQ(Page().GetMainPage()->GetSlotField()->GetValue(), 5 % 16 + 32);
}

TEST_F(WritePageTest, TheLaneTypesWithoutAWaveSequenceBindNothingAndOfferNothing)
{
    WriteHeldWith(kWaveSequenceSelect);
    EXPECT_EQ(Type(), Tessal8WriteScreenPage::kTypeWaveSequence);
    EXPECT_EQ(Page().GetBoundObject(), nullptr) << "never the performance in its place";
    WriteHeldWith(kFirstLaneButton);
    EXPECT_EQ(Type(), Tessal8WriteScreenPage::kTypeMasterLane);
    EXPECT_EQ(Page().GetBoundObject(), nullptr);
    // Both ways of asking are tried. Had the page fallen back to the performance, it would have
    // had something to confirm.
    Tap(kWrite);
    ShiftWrite();
    EXPECT_FALSE(Confirming());
    EXPECT_TRUE(Records(Db::DATA_TYPE_PERFORMANCE).empty());
}

TEST_F(WritePageTest, GoldenTheCategoriesGoWithTheRecord)
{
    Tap(kWrite);
    OnPanel([&] { Page().ShowSubPage(1); });
    WriteScreenPage::MetadataPage* metadata = Page().GetMetadataPage();
    CommonPanel::CategoryNameValueField* first = metadata->GetCategoryField(0);
    // Entries 2 and 3 are used below, so the list needs at least four.
    ASSERT_GT(first->GetStrings().size(), 3u);
    OnPanel([&] {
        first->SetValue(2, true);
        metadata->GetCategoryField(1)->SetValue(3, true);
    });
    EXPECT_TRUE(MatchesGolden("write-metadata"));
    // The names are copied before the write, since the record stores categories as text and not as
    // list positions.
    const std::string one = first->GetStrings()[2];
    const std::string two = metadata->GetCategoryField(1)->GetStrings()[3];
    // From the metadata page this Write only changes the sub-page, so a further key is needed
    // before a confirmation appears.
    Tap(kWrite);
    EXPECT_EQ(Page().GetSubPage(), 0) << "Write on the metadata goes back to the main page";
    ShiftWrite();
    ASSERT_TRUE(Confirming());
    Tap(kEnter);
    const Db::Record record = Record(Row());
    // Checked before the entries are read by index. Their order in the record is that of the two
    // category fields.
    ASSERT_EQ(record.info().instrument_main_category_size(), 2);
    EXPECT_EQ(record.info().instrument_main_category(0), one);
    EXPECT_EQ(record.info().instrument_main_category(1), two);
}

TEST_F(WritePageTest, GoldenCompareTogglesBetweenTheSavedAndTheEditedPerformance)
{
    Tap(kWrite);
    OnPanel([&] { Page().ShowSubPage(2); });
    EXPECT_TRUE(Page().GetComparePage()->CannotCompare()) << "no record to compare with";
    EXPECT_TRUE(MatchesGolden("write-cannot-compare"));

    // The saved value is 30 and the edited one 90, so the resonance alone tells which version is
    // loaded.
    EditResonance(30);
    SaveNew();
    EditResonance(90);
    ASSERT_TRUE(Dirty());
    Tap(kWrite);
    OnPanel([&] { Page().ShowSubPage(2); });
    ASSERT_FALSE(Page().GetComparePage()->CannotCompare());
    EXPECT_EQ(Page().GetComparePage()->GetSelectField()->GetValue(), 1) << "the edited one shows";
    EXPECT_TRUE(MatchesGolden("write-compare"));
    // The first toggle puts the edits into the edit buffer and loads the saved performance; the
    // second brings the edits back, 90 again.
    OnPanel([&] { Page().GetComparePage()->ToggleCompare(); });
    EXPECT_EQ(Resonance(), 30) << "the saved performance";
    EXPECT_FALSE(Page().GetComparePage()->GetEditBuffer().empty());
    OnPanel([&] { Page().GetComparePage()->ToggleCompare(); });
    EXPECT_EQ(Resonance(), 90) << "the edits again";
}

TEST_F(WritePageTest, GoldenASetListSlotNeverTakesRowZeroAndTheNoticeWritesThePerformanceAndTheSlotAgain)
{
    EditResonance(50);
    WriteHeldWith(kFirstStep + 3);
    ASSERT_EQ(Type(), WriteScreenPage::kTypeSetListSlot);
    Tap(kWrite);
    // The performance has no row yet. Enter must therefore write it before the slot, or the slot
    // would store row 0.
    ASSERT_TRUE(Confirming());
    Tap(kEnter);
    const std::int64_t written = Row();
    ASSERT_NE(written, 0) << "the performance without a record is written first";
    // Child 3 belongs to step index 3. The pointer is kept across the second write, so the later
    // checks look at the same slot.
    Object* item = Root().GetSetList().FindChildByName("Items")->GetChildObject(3);
    EXPECT_EQ(item->GetValue().GetAsInt64(), written);
    EXPECT_NE(RecordOfObject(&Root().GetSetList()), 0) << "the set list is stored";
    // The performance's edits came before its write, so they are in the
    // record, but the undo history still holds them: the notice asks to
    // write the performance, and that write stores the slot again.
    ASSERT_TRUE(Page().GetNotice().IsShown());
    EXPECT_TRUE(MatchesGolden("write-notice"));
    Tap(kWrite);
    ASSERT_TRUE(Confirming());
    Tap(kEnter);
    EXPECT_EQ(item->GetValue().GetAsInt64(), Row()) << "the slot follows the record written";
    EXPECT_NE(item->GetValue().GetAsInt64(), 0);
}

TEST_F(WritePageTest, GoldenDeleteKeepsTheLastSetListAndSelectsTheNextPerformance)
{
    // Set lists are deleted down to the last one, which stays.
    WriteHeldWith(kSetList);
    // Saves the set list as a new record, so that there are at least two and the loop below has
    // something to delete.
    ShiftWrite();
    ASSERT_TRUE(Confirming());
    Tap(kEnter);
    Dismiss();
    ASSERT_GE(Records(Db::DATA_TYPE_SOUND_LIST).size(), 2u);
    Tap(kWrite);
    WriteScreenPage::DeletePage* page = Page().GetDeletePage();
    // Setting the type field's value is followed by ListCommitted, as when the player closes the
    // list on a choice. FindType turns the type into its position in the list.
    OnPanel([&] {
        Page().ShowSubPage(3);
        page->GetTypeField()->SetValue(page->GetTypeField()->FindType(WriteScreenPage::kTypeSetList), true);
        page->GetTypeField()->ListCommitted();
    });
    // Each pass must lower the count by exactly one. The ASSERT ends the test when a delete has no
    // effect, where the loop would otherwise run forever.
    while (page->CountSetLists() > 1) {
        const int before = page->CountSetLists();
        ShiftWrite();
        ASSERT_TRUE(Confirming());
        Tap(kEnter);
        Dismiss();
        ASSERT_EQ(page->CountSetLists(), before - 1);
    }
    EXPECT_EQ(Records(Db::DATA_TYPE_SOUND_LIST).size(), 1u);
    EXPECT_TRUE(MatchesGolden("write-delete-last-set-list"));
    ShiftWrite();
    EXPECT_FALSE(Confirming()) << "there must be one set list";

    // Three performances; the current one deleted: the next is chosen.
    SetName(mPerformance.get(), "A Perf");
    const std::int64_t a = SaveNew();
    SetName(mPerformance.get(), "B Perf");
    const std::int64_t b = SaveNew();
    SetName(mPerformance.get(), "C Perf");
    const std::int64_t c = SaveNew();
    ASSERT_TRUE(a != 0 && b != 0 && c != 0);
    ASSERT_TRUE(a != b && b != c && a != c) << a << " " << b << " " << c;
    // The middle one of the three is made the selected performance, so deleting it has to move the
    // selection. In name order C follows B, which makes c the expected row.
    Edit([&] { select->SetValue(ParameterValue(b), Object::DIRECT); });
    Tap(kWrite);
    OnPanel([&] {
        Page().ShowSubPage(3);
        page->GetTypeField()->SetValue(page->GetTypeField()->FindType(WriteScreenPage::kTypePerformance), true);
        page->GetTypeField()->ListCommitted();
        page->GetSelectField()->SetValue(page->GetSelectField()->FindRowId(b), true);
    });
    ASSERT_EQ(page->GetSelectedRowId(), b);
    // Asked before the delete, while b is still in the list and has a neighbour.
    EXPECT_EQ(page->GetRowIdToSelectAfterDelete(), c);
    EXPECT_TRUE(MatchesGolden("write-delete"));
    ShiftWrite();
    ASSERT_TRUE(Confirming());
    EXPECT_EQ(Page().GetConfirmation().mode, WriteScreenPage::kModeDelete);
    EXPECT_TRUE(MatchesGolden("write-confirm-delete"));
    Tap(kEnter);
    EXPECT_EQ(Message(), std::vector<std::string>{"Deleted"});
    EXPECT_EQ(Records(Db::DATA_TYPE_PERFORMANCE).size(), 2u);
    EXPECT_EQ(Selected(), c) << "the next performance is chosen";
    EXPECT_EQ(page->GetSelectedRowId(), c);
    // Either state means that no transition is running, so both are accepted.
    const SstStateMachine::SstState state = mPerformance->GetState();
    EXPECT_TRUE(state == SstStateMachine::Finished || state == SstStateMachine::Inactive)
        << "the deleted performance's transition was stopped";
}

TEST_F(WritePageTest, GoldenAFailedWriteSaysSoStaysAndKeepsTheUndoHistory)
{
    SetName(mPerformance.get(), "Kept Edits");
    const std::int64_t first = SaveNew();
    ASSERT_NE(first, 0);
    EditResonance(77);
    ASSERT_TRUE(Dirty());
    // Broken only after the first save, so there is a record for the overwrite to fail on and an
    // undo history to keep.
    BreakDataFolder();

    // Overwrite.
    Tap(kWrite);
    ASSERT_TRUE(Shown());
    Tap(kWrite);
    ASSERT_TRUE(Confirming());
    ASSERT_EQ(Page().GetConfirmation().mode, WriteScreenPage::kModeOverwrite);
    Tap(kEnter);
    EXPECT_EQ(Message(), std::vector<std::string>{"ERROR: Performance not written"});
    EXPECT_TRUE(MatchesGolden("write-error"));
    EXPECT_TRUE(Shown()) << "it stays on the page";
    EXPECT_TRUE(Dirty()) << "the undo history stays";
    EXPECT_EQ(Row(), first);
    Dismiss();

    // Save as new.
    ShiftWrite();
    ASSERT_TRUE(Confirming());
    Tap(kEnter);
    EXPECT_EQ(Message(), std::vector<std::string>{"ERROR: Performance not written"});
    EXPECT_EQ(Row(), first);
    // The failed save must not leave a record behind: only the first one is there, and the
    // performance still points to it.
    EXPECT_EQ(Records(Db::DATA_TYPE_PERFORMANCE).size(), 1u);
    EXPECT_TRUE(Dirty());
    Dismiss();

    // The set list and a slot.
    WriteHeldWith(kSetList);
    ShiftWrite();
    ASSERT_TRUE(Confirming());
    Tap(kEnter);
    EXPECT_EQ(Message(), std::vector<std::string>{"ERROR: Set List not written"});
    Dismiss();
    // Step index 0, the first slot. The performance already has a row, so what fails here is
    // storing the set list, and the message differs from that of writing a set list directly.
    WriteHeldWith(kFirstStep);
    Tap(kWrite);
    ASSERT_TRUE(Confirming());
    Tap(kEnter);
    EXPECT_EQ(Message(), std::vector<std::string>{"ERROR: Set List not saved"});
    EXPECT_TRUE(Dirty());

    // The folder comes back before the last write, and the slot's error message is timed out so
    // that the next message is the new one.
    RestoreDataFolder();
    Dismiss();
    WriteHeldWith(kPerform);
    Tap(kWrite);
    ASSERT_TRUE(Confirming());
    Tap(kEnter);
    EXPECT_EQ(Message(), (std::vector<std::string>{"Performance", "Overwrite Complete"}))
        << "the same write works once the folder is back";
    // The history that survived all the failures is cleared by the first write that succeeds.
    EXPECT_FALSE(Dirty());
}

} // namespace
} // namespace Quorvane::Testing
