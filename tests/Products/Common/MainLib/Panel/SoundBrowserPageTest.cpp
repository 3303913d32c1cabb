// The sound browser (page 5) on the instrument's panel over a sound library
// of our own: set-up for each kind of target, the load debounce on the test
// clock, cancel and restore, the filter page, the title-bar marks, the
// category LEDs, the empty-list texts and a database that cannot be read.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Database/SQLiteSession.h"
#include "Database/SoundDatabase.h"
#include "Database/SqlText.h"
#include "Database/SqlStatement.h"
#include "Database/UuidText.h"
#include "Products/Common/MainLib/Panel/DatabaseSelectFilterSortPage.h"
#include "Products/Common/MainLib/Panel/DatabaseSelectScreenPage.h"
#include "Storage/PoolObject.h"
#include "TestSupport/SoundPagesRig.h"

namespace Quorvane::Testing {
namespace {

using namespace CommonPanel;
namespace Db = ZarnProtocolMessage::SoundDatabase;

class SoundBrowserPageTest : public SoundPagesRig {
protected:
    DatabaseSelectScreenPage& Browser() { return PageAt<DatabaseSelectScreenPage>(kSoundBrowserPage); }
    DatabaseSelectScreenPage::FilterSortPage& Filters() { return Browser().GetFilterPage(); }
    ServerObject* SelectParameter() { return mSelect->FindChildByName("Select") ? dynamic_cast<ServerObject*>(mSelect->FindChildByName("Select")) : nullptr; }
    std::int64_t SelectedRow() { return mSelect->GetSelectedRowId(); }

    // Layer A's first insert effect: a stored object loaded in place.
    ServerObject* Effect()
    {
        return dynamic_cast<ServerObject*>(At(CurrentTrack(0), "Program|Effect Rack|Insert Effects|0"));
    }
    // Opens the browser on the effect presets for layer A's first effect
    // (a stored object), with the filter page.
    void OpenEffectBrowser(bool restoreOnCancel = true)
    {
        auto lock = Lock();
        Browser().Setup(4, Effect(), "", Db::SearchCondition(), restoreOnCancel);
        Browser().SetFilterPageEnabled(true);
        Pages().PushPage(kSoundBrowserPage, PageLocation{});
    }
    // Opens the browser on the programs without a target.
    void OpenProgramBrowser()
    {
        auto lock = Lock();
        Browser().Setup(3, nullptr, "", Db::SearchCondition(), true);
        Browser().SetFilterPageEnabled(true);
        Pages().PushPage(kSoundBrowserPage, PageLocation{});
    }
    std::string EffectName()
    {
        auto lock = Lock();
        Object* name = At(Effect(), "Name");
        return name != nullptr ? name->GetValueAsText(name->GetValue()) : std::string();
    }
    std::vector<std::string> ListTexts()
    {
        std::vector<std::string> texts;
        auto lock = Lock();
        for (int i = 0; i < Browser().GetListInterface().GetCount(); ++i)
            texts.push_back(Browser().GetListInterface().GetText(i));
        return texts;
    }
    // The statements run on the sound database from now on.
    void LogStatements()
    {
        mLibrary->GetDatabase()->GetConnection()->SetStatementLog([this](const std::string& text) {
            std::lock_guard lock(mLogMutex);
            mStatements.push_back(text);
        });
    }
    void StopLog() { mLibrary->GetDatabase()->GetConnection()->SetStatementLog({}); }
    bool Logged(const std::string& text)
    {
        std::lock_guard lock(mLogMutex);
        for (const std::string& statement : mStatements) {
            if (statement == text)
                return true;
        }
        return false;
    }
    void TearDown() override
    {
        StopLog();
        SoundPagesRig::TearDown();
    }

    std::mutex mLogMutex;
    std::vector<std::string> mStatements;
};

TEST_F(SoundBrowserPageTest, ShiftPerformOpensThePerformanceBrowserOnTheCurrentPerformanceWithItsFilterPage)
{
    Press(kShift);
    Press(kPerform);
    Release(kPerform);
    Release(kShift);
    Service();
    auto lock = Lock();
    // The Category list of the filter page shows over the browser.
    EXPECT_EQ(Pages().GetCurrentPageIndex(), CommonPanel::ListBoxScreenPage::kPageIndex);
    EXPECT_EQ(Browser().GetTypeIndex(), 2);
    EXPECT_EQ(Browser().GetTarget(), SelectParameter());
    EXPECT_EQ(Browser().GetTargetPath(), "|Current Performance|Object");
    EXPECT_FALSE(Browser().GetSavedBuffer().empty());
    EXPECT_EQ(Browser().GetStartRowId(), mPerformanceRows[0]);
    // The filter page shows with its Category list opened on the list page.
    EXPECT_EQ(Browser().GetSubPage(), DatabaseSelectScreenPage::kFilterSubPage);
    EXPECT_TRUE(Browser().IsCategorySelectionActive());
    // The performances of the product by name, the current one selected.
    EXPECT_EQ(Browser().GetListInterface().GetCount(), 3);
    EXPECT_EQ(Browser().GetListInterface().GetText(0), "Alpha Performance");
    EXPECT_EQ(Browser().GetListInterface().GetSelectedIndex(), 0);
    Db::SearchCondition search;
    Browser().BuildSearchCondition(search);
    ASSERT_EQ(search.data_type_size(), 1);
    EXPECT_EQ(search.data_type(0), Db::DATA_TYPE_PERFORMANCE);
}

TEST_F(SoundBrowserPageTest, ScrollingLoadsOnlyTheEntryWhereScrollingStoppedAfterOneHundredMilliseconds)
{
    OpenEffectBrowser();
    // The presets by name: Chorus Default, Chorus Wide, Compressor Default
    // (the slot's), Delay Default, Reverb Default, Tremolo Deep, Tremolo
    // Gentle.
    EXPECT_EQ(Browser().GetListInterface().GetSelectedIndex(), 2);
    EXPECT_EQ(EffectName(), "Compressor Default");
    // Three steps within 100 ms: nothing loads until the timer ran out.
    for (int i = 0; i < 3; ++i) {
        Turn(1);
        Advance(40);
    }
    EXPECT_EQ(Browser().GetLoadCount(), 0);
    EXPECT_EQ(EffectName(), "Compressor Default");
    Advance(60);
    EXPECT_EQ(Browser().GetLoadCount(), 1);
    EXPECT_EQ(Browser().GetListInterface().GetSelectedIndex(), 5);
    EXPECT_EQ(EffectName(), "Tremolo Deep");
    // Nothing more without another turn.
    Advance(200);
    EXPECT_EQ(Browser().GetLoadCount(), 1);
}

TEST_F(SoundBrowserPageTest, ATickAfterACancelDoesNothingAndTheLoadRunsOnlyOnThePanelsThread)
{
    OpenEffectBrowser();
    Turn(1);
    // The timer's tick only raises the load's signal: with the object-tree
    // lock held elsewhere the timer thread still runs every callback due.
    {
        std::promise<void> locked;
        std::promise<void> release;
        std::thread holder([&] {
            Context::ScopedInstall scope(mContext.get());
            ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
            locked.set_value();
            release.get_future().wait();
        });
        locked.get_future().wait();
        EXPECT_TRUE(SharedThreadTimer::AdvanceTestClock(100, 5000));
        // Stopping the timer there, with the lock held elsewhere, waits for
        // nothing that needs the lock.
        Browser().SharedThreadTimer::Stop(true);
        release.set_value();
        holder.join();
    }
    EXPECT_EQ(Browser().GetLoadCount(), 0) << "no load before the panel's thread takes the signal";
    Service();
    EXPECT_EQ(Browser().GetLoadCount(), 1);
    EXPECT_EQ(EffectName(), "Delay Default");

    // A turn, then Shift + Enter before the tick: the tick loads nothing.
    Turn(1);
    Press(kShift);
    Press(kEnter);
    Release(kEnter);
    Release(kShift);
    Advance(150);
    EXPECT_EQ(Browser().GetLoadCount(), 1);
    EXPECT_FALSE(Browser().IsLoadPending());
}

TEST_F(SoundBrowserPageTest, CancelPutsAStoredObjectBackWithItsEditsAndEnterKeepsTheLoadedRecord)
{
    {
        auto lock = Lock();
        At(Effect(), "Object|Wet/Dry")->SetValue(ParameterValue(std::int32_t{17}), Object::DIRECT);
    }
    const int before = [&] {
        auto lock = Lock();
        return At(Effect(), "Object|Wet/Dry")->GetValue().GetAsInt();
    }();
    OpenEffectBrowser();
    Turn(-2);
    Advance(100);
    EXPECT_EQ(EffectName(), "Chorus Default");
    Press(kShift);
    Tap(kEnter);
    Release(kShift);
    Service();
    EXPECT_EQ(EffectName(), "Compressor Default");
    {
        auto lock = Lock();
        EXPECT_EQ(At(Effect(), "Object|Wet/Dry")->GetValue().GetAsInt(), before);
        EXPECT_NE(Pages().GetCurrentPageIndex(), kSoundBrowserPage);
    }
    // Enter keeps what was loaded.
    OpenEffectBrowser();
    Turn(1);
    Advance(100);
    Tap(kEnter);
    Service();
    EXPECT_EQ(EffectName(), "Delay Default");
}

TEST_F(SoundBrowserPageTest, WithoutRestoreOnCancelShiftEnterLeavesTheLastLoadedRecord)
{
    OpenEffectBrowser(false);
    Turn(1);
    Advance(100);
    EXPECT_EQ(EffectName(), "Delay Default");
    Press(kShift);
    Tap(kEnter);
    Release(kShift);
    Service();
    EXPECT_EQ(EffectName(), "Delay Default");
}

TEST_F(SoundBrowserPageTest, ARowIdTargetIsSetBackToItsStartRowAndAUuidTargetToItsStartUuid)
{
    // Kind 1 (type 0, set lists: not undoable) on a row-id parameter of our
    // own, and kind 2 (type 6, multisamples) on the layer's multisample.
    for (int i = 0; i < 3; ++i) {
        Db::Record record;
        record.set_data_type(Db::DATA_TYPE_MULTISAMPLE);
        record.mutable_info()->set_name("Sample " + std::to_string(i));
        record.mutable_info()->set_uuid(Uuid::Parse("5a61726e-0000-0000-0002-0000000000" + std::to_string(10 + i)).ToBuffer());
        mLibrary->GetDatabase()->WriteRecordGetRowId(record);
    }
    ServerObject* multisample = nullptr;
    Uuid start;
    {
        auto lock = Lock();
        multisample = dynamic_cast<ServerObject*>(
            At(Voice(0), "Oscillator|MultiSample Set|Velocity Layers|0|Object|MultiSample"));
        ASSERT_NE(multisample, nullptr);
        start = Uuid::Parse("5a61726e-0000-0000-0002-000000000011");
        multisample->SetValue(ParameterValue(start), Object::DIRECT);
        LogStatements();
        Browser().Setup(6, multisample, "", Db::SearchCondition(), true);
        Pages().PushPage(kSoundBrowserPage, PageLocation{});
        EXPECT_EQ(Browser().GetStartUuid(), start);
        EXPECT_NE(Browser().GetStartRowId(), 0);
        EXPECT_EQ(Browser().GetListInterface().GetSelectedIndex(), 1);
    }
    EXPECT_TRUE(Logged("SELECT * FROM SoundDatabase WHERE UUID=" + QuoteSqlString(UuidToBase64Text(start))));
    Turn(1);
    Advance(100);
    {
        auto lock = Lock();
        EXPECT_EQ(multisample->GetValue().GetUuid(), Uuid::Parse("5a61726e-0000-0000-0002-000000000012"));
    }
    Press(kShift);
    Tap(kEnter);
    Release(kShift);
    Service();
    auto lock = Lock();
    EXPECT_EQ(multisample->GetValue().GetUuid(), start);
}

TEST_F(SoundBrowserPageTest, ShiftEnterAfterBrowsingPerformancesBringsTheStartPerformanceBackWithItsUnsavedEdit)
{
    {
        auto lock = Lock();
        At(&Current(), "Tempo")->SetValue(ParameterValue(std::int32_t{9000}), Object::EDIT);
    }
    const int references = Current().PoolObject::GetReferenceCount();
    Press(kShift);
    Tap(kPerform);
    Release(kShift);
    Service();
    // The set-up and the restore give back the reference they take.
    EXPECT_EQ(Current().PoolObject::GetReferenceCount(), references);
    // Back to the list, one step down: "Bravo Performance" is selected.
    {
        auto lock = Lock();
        Pages().PopPage(false, false);
        EXPECT_EQ(Pages().GetCurrentPageIndex(), kSoundBrowserPage);
        Browser().SetSubPage(DatabaseSelectScreenPage::kListSubPage);
    }
    Turn(1);
    Advance(100);
    EXPECT_EQ(SelectedRow(), mPerformanceRows[1]);
    MakeCurrent(SelectedRow());
    Service();
    // Shift + Enter: "Select" back, the restore pending until it is loaded.
    Press(kShift);
    Tap(kEnter);
    Release(kShift);
    Service();
    EXPECT_EQ(SelectedRow(), mPerformanceRows[0]);
    EXPECT_TRUE(mPanel->IsRestorePending());
    MakeCurrent(mPerformanceRows[0]);
    // The front panel's rebinding on the new performance asked for the
    // restore, which waited for the load; the panel's thread runs it once
    // the load's end has raised its signal (on the loader's thread, maybe
    // after MakeCurrent saw the load end).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        Service();
        std::this_thread::yield();
    } while (Browser().IsRestoreWaitingForLoad() && std::chrono::steady_clock::now() < deadline);
    {
        auto lock = Lock();
        EXPECT_FALSE(mPanel->IsRestorePending());
        EXPECT_FALSE(Browser().IsRestoreWaitingForLoad());
        EXPECT_EQ(At(&Current(), "Tempo")->GetValue().GetAsInt(), 9000);
        EXPECT_TRUE(Current().GetUndoManager()->IsDirty());
    }
}

TEST_F(SoundBrowserPageTest, EveryReferenceThatSetupAndTheRestoreTakeIsGivenBack)
{
    const int references = Current().PoolObject::GetReferenceCount();
    for (int i = 0; i < 5; ++i) {
        auto lock = Lock();
        Browser().Setup(2, SelectParameter(), "|Current Performance|Object", Db::SearchCondition(), true);
        Browser().RestoreSavedContents();
        Browser().RestoreFromOriginalBufferToObject();
    }
    EXPECT_EQ(Current().PoolObject::GetReferenceCount(), references);
}

TEST_F(SoundBrowserPageTest, SortOrdersCategoriesWithTheirAliasesAndCollections)
{
    OpenProgramBrowser();
    {
        auto lock = Lock();
        EXPECT_EQ(Filters().GetSortOrderField().GetStrings(),
                  (std::vector<std::string>{"Name A-Z", "Name Z-A", "Category"}));
        EXPECT_EQ(Filters().GetCollectionField().GetStrings(), (std::vector<std::string>{"All", "Our Collection"}));
        // "Pad" stands for "Soundscape" too.
        ASSERT_GE(Filters().SelectCategory(3), 0);
        EXPECT_EQ(Filters().GetCategoryField().GetSelectedText(), "Pad");
        Db::SearchCondition search;
        Browser().BuildSearchCondition(search);
        ASSERT_EQ(search.instrument_size(), 2);
        EXPECT_EQ(search.instrument(0).main_category(), "Pad");
        EXPECT_EQ(search.instrument(1).main_category(), "Soundscape");
    }
    EXPECT_EQ(ListTexts(), (std::vector<std::string>{"Pad One", "Soundscape One"}));
    {
        auto lock = Lock();
        Filters().SelectCategory(0);
        Filters().GetSortOrderField().SetValue(1, false);
        Browser().RefreshQuery();
        Db::SortCondition sort;
        Browser().BuildSortCondition(sort);
        ASSERT_EQ(sort.sort_key_order_size(), 1);
        EXPECT_EQ(sort.sort_key_order(0).key(), Db::SortCondition::KEY_NAME);
        EXPECT_EQ(sort.sort_key_order(0).order(), Db::SortCondition::ORDER_DESCENDING);
        Filters().GetSortOrderField().SetValue(2, false);
        Browser().BuildSortCondition(sort);
        ASSERT_EQ(sort.sort_key_order_size(), 2);
        EXPECT_EQ(sort.sort_key_order(0).key(), Db::SortCondition::KEY_INSTRUMENT_CATEGORY);
        EXPECT_EQ(sort.sort_key_order(1).key(), Db::SortCondition::KEY_NAME);
        Filters().GetSortOrderField().SetValue(1, false);
    }
    const std::vector<std::string> descending = ListTexts();
    ASSERT_GE(descending.size(), 2u);
    EXPECT_GT(descending.front(), descending.back());
    // Re-opening for the same type keeps the sort order, not the filters;
    // type 6 offers "Original Order" too.
    {
        auto lock = Lock();
        Filters().SelectCategory(1);
        Browser().Setup(3, nullptr, "", Db::SearchCondition(), true);
        EXPECT_EQ(Filters().GetSortOrderField().GetValue(), 1);
        EXPECT_EQ(Filters().GetCategoryField().GetValue(), 0);
        Browser().Setup(6, nullptr, "", Db::SearchCondition(), true);
        EXPECT_EQ(Filters().GetSortOrderField().GetStrings().size(), 4u);
        EXPECT_EQ(Filters().GetSortOrderField().GetValue(), 0);
    }
}

TEST_F(SoundBrowserPageTest, StepButtonsChooseCategoriesAndTheirLedsShowWhichExist)
{
    OpenProgramBrowser();
    const int categories = [&] {
        auto lock = Lock();
        return static_cast<int>(Filters().GetCategoryField().GetStrings().size());
    }();
    // Step 3 (entry 2, "Lead"): lit bright, the others that exist dim, the
    // rest dark.
    Tap(kFirstStep + 2);
    Service();
    {
        auto lock = Lock();
        EXPECT_EQ(Browser().GetCategoryLedIndex(), 2);
        EXPECT_EQ(Filters().GetCategoryField().GetSelectedText(), "Lead");
    }
    EXPECT_FLOAT_EQ(Led(28 + 2).GetColour().red, 1.0f);
    EXPECT_FLOAT_EQ(Led(28 + 2).GetColour().green, 0.5f);
    EXPECT_FLOAT_EQ(Led(28 + 0).GetColour().red, 0.3f);
    EXPECT_FLOAT_EQ(Led(28 + 0).GetColour().green, 0.15f);
    if (categories < 16) {
        EXPECT_FALSE(Led(28 + 15).IsLit());
    }
    EXPECT_EQ(ListTexts(), (std::vector<std::string>{"Lead One"}));
}

TEST_F(SoundBrowserPageTest, StepSixteenWithFiveCategoriesSelectsTheLast)
{
    auto lock = Lock();
    // The effect presets' type offers "All", "Factory", "User".
    Browser().Setup(4, nullptr, "", Db::SearchCondition(), true);
    Browser().SetFilterPageEnabled(true);
    EXPECT_EQ(Filters().SelectCategory(15), 2);
    EXPECT_EQ(Filters().GetCategoryField().GetSelectedText(), "User");
}

TEST_F(SoundBrowserPageTest, TheEmptyListShowsTheTwoLineOrTheFiveLineText)
{
    {
        auto lock = Lock();
        // Nothing of the scales' type at all: the two lines.
        Browser().Setup(5, nullptr, "", Db::SearchCondition(), true);
        Browser().SetFilterPageEnabled(true);
        Pages().PushPage(kSoundBrowserPage, PageLocation{});
    }
    EXPECT_TRUE(mScreen->HasCall("DrawTextAt 'No available items' 1 13"));
    EXPECT_TRUE(mScreen->HasCall("DrawTextAt 'of the selected type.' 1 23"));
    mScreen->calls.clear();
    {
        auto lock = Lock();
        Browser().Setup(3, nullptr, "", Db::SearchCondition(), true);
        // "Synth": no program of ours.
        Filters().SelectCategory(4);
    }
    EXPECT_TRUE(mScreen->HasCall("DrawTextAt 'No results for selected' 1 13"));
    EXPECT_TRUE(mScreen->HasCall("DrawTextAt 'Category and Collection.' 1 23"));
    EXPECT_TRUE(mScreen->HasCall("DrawTextAt 'Use PAGE+ to change.' 1 33"));
    EXPECT_TRUE(mScreen->HasCall("DrawTextAt 'To show everything,' 1 43"));
    EXPECT_TRUE(mScreen->HasCall("DrawTextAt 'set both to All.' 1 53"));
}

TEST_F(SoundBrowserPageTest, TheTitleBarShowsTheFilterAndTheSortOrder)
{
    OpenProgramBrowser();
    {
        auto lock = Lock();
        Filters().SelectCategory(2);
        Filters().GetSortOrderField().SetValue(2, false);
        mScreen->calls.clear();
        Browser().Draw();
    }
    EXPECT_TRUE(mScreen->HasCall("DrawText 'LEAD' 46 3 50 7 a0 c1 i1 k1"));
    EXPECT_TRUE(mScreen->HasCall("DrawText 'CAT' 97 3 19 7 a1 c1 i1 k1"));
    {
        auto lock = Lock();
        Filters().SelectCategory(0);
        mScreen->calls.clear();
        Browser().Draw();
    }
    EXPECT_TRUE(mScreen->HasCall("DrawText 'ALL' 46 3 50 7 a0 c1 i1 k1"));
}

TEST_F(SoundBrowserPageTest, TheNextRowIdWrapsAndIsNoneForASingleEntry)
{
    auto lock = Lock();
    Browser().Setup(3, nullptr, "", Db::SearchCondition(), true);
    const int count = Browser().GetListInterface().GetCount();
    ASSERT_GE(count, 2);
    Browser().GetListInterface().SelectIndex(count - 1);
    EXPECT_EQ(Browser().GetNextRowId(), Browser().GetListInterface().GetRowIdOfIndex(0));
    Filters().SelectCategory(2);
    EXPECT_EQ(Browser().GetListInterface().GetCount(), 1);
    EXPECT_EQ(Browser().GetNextRowId(), 0);
}

TEST_F(SoundBrowserPageTest, ADatabaseThatCannotBeReadShowsTheEmptyListWithOneErrorLineAndKeepsTheTarget)
{
    mLibrary->GetDatabase()->RequireConnection().Execute(SqlStatement("DROP TABLE SoundDatabase"));
    testing::internal::CaptureStderr();
    {
        auto lock = Lock();
        Browser().Setup(4, Effect(), "", Db::SearchCondition(), true);
        Pages().PushPage(kSoundBrowserPage, PageLocation{});
    }
    Turn(1);
    Advance(100);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("ERROR: "), std::string::npos) << errors;
    EXPECT_EQ(Browser().GetListInterface().GetCount(), 0);
    EXPECT_TRUE(mScreen->HasCall("DrawTextAt 'No available items' 1 13"));
    EXPECT_TRUE(mScreen->HasCall("DrawTextAt 'ERROR: sounds unreadable' 1 43"));
    EXPECT_EQ(Browser().GetLoadCount(), 0);
    EXPECT_EQ(EffectName(), "Compressor Default");
    // One line of the browser for the view, however often it was read (the
    // library says what its own queries met).
    std::size_t lines = 0;
    for (std::size_t at = errors.find("ERROR: sound browser"); at != std::string::npos;
         at = errors.find("ERROR: sound browser", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << errors;
}

} // namespace
} // namespace Quorvane::Testing
