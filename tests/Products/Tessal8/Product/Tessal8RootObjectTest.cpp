/*
 * Exercises a live root object: its tree and initial values, the set list it creates or finds in
 * the database, the delayed load after a selection, and the way a slot selects a performance.
 * Selecting a set list only arms a timer; when that fires, the list is read from the database into
 * 64 slots. The fixture puts the timer on a test clock, so a load stays pending until a test
 * advances the clock and then waits for the load count to rise. Setting the slot parameter passes
 * that slot's performance, or the default performance if there is none, to the shared mSelect
 * object.
 */
#include "Products/Tessal8/Product/Tessal8RootObject.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Database/UuidText.h"
#include "Engine/Engine.h"
#include "Storage/ObjectListener.h"
#include "System/SharedThreadTimer.h"
#include "TestSupport/ToolRun.h"
#include "RootObjectFixture.h"

namespace Quorvane {
namespace {

using Tessal8::RootObject;
using Testing::CountingRootObject;

// On the test clock: a selection's load waits for the clock to pass the
// load delay, so that what a test reads before it cannot race the load.
class Tessal8RootObjectTest : public Testing::RootObjectFixture {
protected:
    void SetUp() override
    {
        // The clock is switched before the base fixture is set up, so that nothing made there can
        // start on the real clock.
        SharedThreadTimer::UseTestClock(true);
        RootObjectFixture::SetUp();
    }
    void TearDown() override
    {
        // Undone in reverse order: the base fixture is torn down while the test clock still holds,
        // and only then does real time return.
        RootObjectFixture::TearDown();
        SharedThreadTimer::UseTestClock(false);
    }
    static bool PassTheLoadDelay()
    {
        // Moves the clock by exactly one load delay. Callers still wait for the load count
        // afterwards, because the load may run on another thread.
        return SharedThreadTimer::AdvanceTestClock(CommonRootObject::kSetListLoadDelayMs);
    }
};

TEST_F(Tessal8RootObjectTest, TreeNamesAndInitialValues)
{
    RootObject root;
    EXPECT_STREQ(root.GetName(), "tessaloom");
    const char* const names[] = {"Set List Select", "Set List", "Set List Slot", "Panel Knob Mode",
                                 "Octave Switches Select Scale", "Memory Protect", "Select Set List A1 At Power On",
                                 "Display Brightness", "Midi CC Assign"};
    // Asserted, not just expected, because the loop below uses each child without a null check.
    ASSERT_EQ(root.GetNumChildren(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_STREQ(root.GetChildObject(i)->GetName(), names[i]) << i;
    EXPECT_EQ(root.GetSetListSlot().GetIntValue(), 0);
    EXPECT_EQ(root.GetPanelKnobMode().GetIntValue(), 0);
    EXPECT_EQ(root.GetDisplayBrightness().GetIntValue(), 100);
    EXPECT_STREQ(root.GetDisplayBrightness().GetParameterDescriptor()->GetName(), "Percent Unsigned");
    EXPECT_FALSE(root.GetDisplayBrightness().CanModulate());
    EXPECT_STREQ(root.GetMemoryProtect().GetParameterDescriptor()->GetName(), "Bool Non-Modulatable");
    EXPECT_EQ(root.GetSetListSelect().GetParameterDescriptor()->GetAssociatedDatabaseTypes()[0],
              ZarnProtocolMessage::SoundDatabase::DATA_TYPE_SOUND_LIST);
    EXPECT_STREQ(root.GetStorageTypeName(), "Product");
    EXPECT_EQ(root.GetStorageVersion(), 0);
    EXPECT_TRUE(root.IsStorable());
    // The UUIDs are spelled out here instead of taken from the class constants, so changing a
    // constant by accident fails the test.
    EXPECT_EQ(root.GetDefaultPerformanceUuid(), Uuid::Parse("326e443a-36fb-11e9-b01c-0023dfdf0b87"));
    EXPECT_EQ(root.GetDefaultSetListUuid(), Uuid::Parse("7626284e-dd06-11e9-8475-0023dfdf0b87"));
    // Path parts are child names or indexes counted from 0, joined by a bar, so "3" and "7" name
    // the same knob as GetLayer(3) and GetKnob(7).
    EXPECT_EQ(root.FindObjectByPath("Midi CC Assign|Layers|3|Mod Knobs|7"),
              &root.GetMidiCCAssignObject().GetLayer(3).GetModKnobs().GetKnob(7));

    // The descriptors' texts: "Set List Slot" signs positive slots only;
    // "Panel Knob Mode" reads every stored number but 1 as "Scale".
    IntParameter& slot = root.GetSetListSlot();
    EXPECT_STREQ(slot.GetParameterDescriptor()->GetName(), "Set List Slot");
    EXPECT_EQ(slot.GetValueAsText(ParameterValue(std::int32_t{5})), "+5");
    EXPECT_EQ(slot.GetValueAsText(ParameterValue(std::int32_t{0})), "0");
    EXPECT_EQ(slot.GetValueAsText(ParameterValue(std::int32_t{-1})), "-1");
    // 7 is neither of the two known modes. It goes in as a stored value would and must still give
    // a readable text.
    root.GetPanelKnobMode().SetValueFromStorage(ParameterValue(std::int32_t{7}));
    EXPECT_EQ(root.GetPanelKnobMode().GetValueText(false), "Scale");
    root.GetPanelKnobMode().SetValueFromStorage(ParameterValue(std::int32_t{1}));
    EXPECT_EQ(root.GetPanelKnobMode().GetValueText(false), "Jump");
}

TEST_F(Tessal8RootObjectTest, AnEmptyDatabaseGetsAnInitSetListOfTheDefaultPerformance)
{
    struct Case {
        const char* label;
        bool withDefaultPerformance;
    };
    for (const Case& c : {Case{"without the factory performance", false}, Case{"with it", true}}) {
        SCOPED_TRACE(c.label);
        // Both passes need a database without set lists, and the first pass leaves the one it
        // created.
        DeleteRecords();
        // Without the performance record its row id is 0, which is also what the slots of the new
        // list must then hold.
        const std::int64_t defaultPerformance = c.withDefaultPerformance ? AddDefaultPerformance() : 0;
        // The log has to run before the object is built, because the constructor itself counts the
        // product's set lists.
        StartLog();
        RootObject root;
        StopLog();
        EXPECT_TRUE(Logged("SELECT COUNT(*) FROM SoundDatabase WHERE DataType = 16 AND Product = 'm52730'"));
        ASSERT_EQ(CountSetListsOfProduct(), 1);
        const std::int64_t created = root.GetSetListSelect().GetRawValue();
        ASSERT_NE(created, 0);
        // Built and selected at once: no load follows after the timer.
        EXPECT_FALSE(root.IsRunning());
        Record record;
        ASSERT_TRUE(Database().SelectRecordsWhere(ZarnProtocolMessage::SoundDatabase::COLUMN_ID, created, record));
        EXPECT_EQ(record.info().name(), "Init Set List");
        EXPECT_EQ(record.info().product(), "m52730");
        EXPECT_EQ(root.GetSetList().GetNameParameter().GetRawValue(), "Init Set List");
        // The sqlite tool opens the database file on its own, so this shows that the row reached
        // the file and is not just visible through the program's connection.
        EXPECT_EQ(TestSupport::RunSqliteTool(DatabaseFile(), "SELECT ID, Name, Product FROM SoundDatabase "
                                                             "WHERE DataType = 16").Transcript(),
                  std::to_string(created) + "|Init Set List|m52730\n");
        // The first slot, one in the middle and the last one stand for all 64.
        for (int i : {0, 31, 63})
            EXPECT_EQ(Slot(root, i), defaultPerformance) << i;

        // The stored list holds the same 64 slots.
        FixedSizeSoundList<64> stored("Stored");
        // Reads the record into a separate list, so the check covers what was stored and not what
        // the root object holds in memory.
        ASSERT_TRUE(stored.CopyFromDatabase(created, Object::DIRECT));
        EXPECT_EQ(stored.GetItem(63)->GetRawValue(), defaultPerformance);
    }
}

TEST_F(Tessal8RootObjectTest, AProductSetListInTheDatabaseIsFoundNotCreated)
{
    const std::int64_t performance = AddPerformance("Lead", Uuid::Parse("11111111-2222-3333-4444-555555555555"));
    // "Zebra" is added before "Alpha", so order of creation and order by name give different
    // answers to which list is first.
    const std::int64_t later = AddSetList("Zebra", {performance});
    const std::int64_t first = AddSetList("Alpha", {performance, performance});
    ASSERT_EQ(CountSetListsOfProduct(), 2);

    CountingRootObject root;
    EXPECT_EQ(CountSetListsOfProduct(), 2);
    // An existing list stops the constructor from creating one, but it is not selected until the
    // defaults are recalled.
    EXPECT_EQ(root.GetSetListSelect().GetRawValue(), 0);

    // Without the factory set list the product's first list by name is the
    // default; with it, the factory list.
    StartLog();
    EXPECT_EQ(root.GetDefaultSetListId(), first);
    StopLog();
    EXPECT_TRUE(
        Logged("SELECT ID FROM SoundDatabase WHERE DataType = 16 AND Product = 'm52730' ORDER BY Name LIMIT 1"));
    root.RecallDefaults();
    EXPECT_EQ(root.GetSetListSelect().GetRawValue(), first);

    const Uuid factoryUuid = Uuid::Parse(RootObject::kDefaultSetListUuid);
    // "Factory" sorts after "Alpha", so choosing it shows that the factory UUID is tried before
    // the order by name.
    const std::int64_t factory = AddSetList("Factory", {performance}, &factoryUuid);
    EXPECT_EQ(root.GetDefaultSetListId(), factory);
    EXPECT_NE(factory, later);
    root.RecallDefaults();
    EXPECT_EQ(root.GetSetListSelect().GetRawValue(), factory);
    // Recalling defaults twice changed the selection twice, yet it must not ask for the settings
    // to be written.
    EXPECT_EQ(root.writes, 0);
}

TEST_F(Tessal8RootObjectTest, ThreeQuickSelectionsLoadTheSetListOnceAfterTheTimer)
{
    const std::int64_t a = AddPerformance("A", Uuid::Parse("aaaaaaaa-0000-0000-0000-000000000001"));
    const std::int64_t b = AddPerformance("B", Uuid::Parse("bbbbbbbb-0000-0000-0000-000000000002"));
    const std::int64_t listA = AddSetList("List A", {a});
    const std::int64_t listB = AddSetList("List B", {b, b});
    // The three lists differ in their first three slots. Only a, b, a proves that the last
    // selection was loaded.
    const std::int64_t listC = AddSetList("List C", {a, b, a});

    CountingRootObject root;
    // Later checks compare with this count, so loads done by the constructor do not matter.
    const int loadsBefore = root.GetSetListLoadCount();
    for (std::int64_t list : {listA, listB, listC})
        root.GetSetListSelect().SetValue(ParameterValue(list), Object::DIRECT);
    // Armed, not loaded yet: the list loads when the timer fires.
    EXPECT_EQ(root.GetInterval(), CommonRootObject::kSetListLoadDelayMs);
    // Reading the slot directly is free of a race here, since the test clock stands still and the
    // load cannot start.
    EXPECT_EQ(root.GetSetList().GetItem(0)->GetRawValue(), 0);
    // Write requests are not merged as loads are: three selections ask for three writes but lead
    // to one load.
    EXPECT_EQ(root.writes, 3);

    ASSERT_TRUE(PassTheLoadDelay());
    // Advancing the clock lets the timer fire but does not promise that the load has finished, so
    // the test waits for the count.
    ASSERT_TRUE(WaitForLoads(root, loadsBefore + 1));
    EXPECT_FALSE(root.IsRunning());
    EXPECT_EQ(root.GetSetListLoadCount(), loadsBefore + 1);
    EXPECT_EQ(Slot(root, 0), a);
    EXPECT_EQ(Slot(root, 1), b);
    EXPECT_EQ(Slot(root, 2), a);
    // The stored list has three entries, so the fourth slot is empty and reads as 0.
    EXPECT_EQ(Slot(root, 3), 0);
    EXPECT_EQ(root.GetSetList().GetNameParameter().GetRawValue(), "List C");
}

// Notes the name of the thread that changes the object.
class ThreadNameRecorder : public ObjectListener {
public:
    // Runs on whichever thread changes the value, so asking for the current thread's name
    // identifies the loading thread.
    void ObjectValueChanged(Object*) override
    {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        // The load thread appends here while the test thread may be reading, so both sides take
        // the lock.
        std::lock_guard lock(mutex);
        names.emplace_back(name);
    }
    // Returns a copy made under the lock. A reference would let the caller read the vector while
    // another thread appends to it.
    std::vector<std::string> Names()
    {
        std::lock_guard lock(mutex);
        return names;
    }

    // Guards names.
    std::mutex mutex;
    std::vector<std::string> names;
};

TEST_F(Tessal8RootObjectTest, WithTheEngineRunningTheSetListLoadsOnTheBackgroundTaskThread)
{
    const std::int64_t p = AddPerformance("P", Uuid::Parse("cccccccc-0000-0000-0000-000000000003"));
    const std::int64_t list = AddSetList("List", {p});
    Engine::StartOptions options;
    options.settingsFolder = (mRoot / "Settings").string();
    // The engine must be running before the selection, since the test expects its background
    // thread to do the load.
    ASSERT_TRUE(mContext->GetEngine().Start(options));
    {
        // The inner block destroys the root object before the engine is stopped.
        CountingRootObject root;
        ThreadNameRecorder recorder;
        // Only the first slot is watched. It goes from 0 to p, so a single load gives a single
        // notification.
        root.GetSetList().GetItem(0)->AddListener(&recorder);
        const int loads = root.GetSetListLoadCount();
        root.GetSetListSelect().SetValue(ParameterValue(list), Object::DIRECT);
        ASSERT_TRUE(PassTheLoadDelay());
        ASSERT_TRUE(WaitForLoads(root, loads + 1));
        EXPECT_EQ(Slot(root, 0), p);
        // Comparing the whole vector checks two things: the slot changed exactly once, and it did
        // so on the background thread.
        EXPECT_EQ(recorder.Names(), std::vector<std::string>{Engine::kBackgroundThreadName});
        // The recorder was declared after the root object and is destroyed before it, so it has to
        // be detached first or the slot would keep a dangling pointer.
        root.GetSetList().GetItem(0)->RemoveListener(&recorder);
    }
    mContext->GetEngine().Stop();
}

TEST_F(Tessal8RootObjectTest, ARootObjectGoingWithItsTimerArmedLoadsNothingAfterwards)
{
    const std::int64_t list = AddSetList("List", {});
    for (int i = 0; i < 3; ++i) {
        auto root = std::make_unique<CountingRootObject>();
        root->GetSetListSelect().SetValue(ParameterValue(list), Object::DIRECT);
        // Confirms that the timer is really armed, without which destroying the object would show
        // nothing.
        EXPECT_TRUE(root->IsRunning());
        // Destroys the object while its load is still pending, as the test clock has not moved
        // since the selection.
        root.reset();
    }
}

TEST_F(Tessal8RootObjectTest, SlotsSelectTheirPerformanceOrFallBackToTheDefault)
{
    const std::int64_t lead = AddPerformance("Lead", Uuid::Parse("11111111-0000-0000-0000-000000000001"));
    const std::int64_t gone = AddPerformance("Gone", Uuid::Parse("22222222-0000-0000-0000-000000000002"));
    const std::int64_t defaultPerformance = AddDefaultPerformance();
    const std::int64_t list = AddSetList("Gig", {lead, 0, gone});
    // Deleted only after the list was stored, so that slot 2 still names a performance but no
    // record matches it.
    DeleteRecord(gone);

    CountingRootObject root;
    root.GetSetListSelect().SetValue(ParameterValue(list), Object::DIRECT);
    // Stops the timer and loads directly on this thread, so the cases below need no clock and no
    // waiting.
    root.Stop(true);
    root.LoadSetList();
    ASSERT_EQ(Slot(root, 0), lead);

    struct Case {
        const char* label;
        int slot;
        std::int64_t selected;
    };
    // A marker that differs from the row ids expected in the other cases. Finding it again means
    // the slot selected nothing, as slot -1 must do.
    const std::int64_t unchanged = 4242;
    const Case cases[] = {
        {"a slot with a record", 0, lead},
        {"an empty slot", 1, defaultPerformance},
        {"a slot whose record was deleted", 2, defaultPerformance},
        {"no slot", -1, unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Through the parameter, from another slot, so that it changes.
        root.GetSetListSlot().SetValue(ParameterValue(std::int32_t{c.slot == 5 ? 6 : 5}), Object::DIRECT);
        // The marker goes in after the move to slot 5, because that slot is empty and has just
        // selected the default performance.
        mSelect->GetSelect().SetValue(ParameterValue(unchanged), Object::DIRECT);
        root.GetSetListSlot().SetValue(ParameterValue(std::int32_t{c.slot}), Object::DIRECT);
        EXPECT_EQ(mSelect->GetSelectedRowId(), c.selected);
    }

    // A panel started in a test mode keeps the slots from selecting.
    root.SetFrontPanelStartMode(2);
    mSelect->GetSelect().SetValue(ParameterValue(unchanged), Object::DIRECT);
    // The last case left the slot at -1, so this is a real change. Without the test mode it would
    // select the lead performance.
    root.GetSetListSlot().SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT);
    EXPECT_EQ(mSelect->GetSelectedRowId(), unchanged);
    // mSelect has a timer of its own, which is stopped so that no delayed work is left for the
    // teardown.
    mSelect->Stop(true);
}

// The cached default-performance row id follows the record when it is
// deleted and imported again under a new row id.
TEST_F(Tessal8RootObjectTest, TheCachedDefaultPerformanceIdIsLookedUpAgainWhenItsRecordIsGone)
{
    CountingRootObject root;
    StartLog();
    // With no record the answer is 0. That must not be remembered as final, since the record added
    // below has to be found by the next call.
    EXPECT_EQ(root.GetCachedDatabaseId(), 0);
    StopLog();
    // Found by the UUID's text in the UUID column.
    const std::string uuidText = UuidToBase64Text(Uuid::Parse(RootObject::kDefaultPerformanceUuid));
    // Comparing the complete list of logged statements with this text shows that the UUID was
    // looked up once, by one query.
    EXPECT_EQ(LoggedWith(uuidText),
              std::vector<std::string>{"SELECT ID FROM SoundDatabase WHERE UUID='" + uuidText + "'"});
    const std::int64_t first = AddDefaultPerformance();
    EXPECT_EQ(root.GetCachedDatabaseId(), first);

    DeleteRecord(first);
    // The id cached a moment ago no longer has a record, so it must be dropped rather than
    // returned.
    EXPECT_EQ(root.GetCachedDatabaseId(), 0);
    const std::int64_t again = AddDefaultPerformance();
    // If the new row had the old id, a stale cache could not be told from a fresh lookup, so the
    // test stops here.
    ASSERT_NE(again, first);
    EXPECT_EQ(root.GetCachedDatabaseId(), again);

    // The slot fallback uses the new row.
    root.GetSetListSlot().SetValue(ParameterValue(std::int32_t{7}), Object::DIRECT);
    EXPECT_EQ(mSelect->GetSelectedRowId(), again);
    mSelect->Stop(true);
}

TEST_F(Tessal8RootObjectTest, RecallDefaultsKeepsTheSlotAndReselectsTheDefaultSetList)
{
    // As the only set list in the database, it is the default the recall must select.
    const std::int64_t list = AddSetList("Only", {});
    CountingRootObject root;
    root.GetSetListSlot().SetValue(ParameterValue(std::int32_t{12}), Object::DIRECT);
    root.GetPanelKnobMode().SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    root.GetOctaveSwitchesSelectScale().SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    root.GetMemoryProtect().SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    root.GetSelectSetListA1AtPowerOn().SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    root.GetDisplayBrightness().SetValue(ParameterValue(std::int32_t{40}), Object::DIRECT);
    RootObject::MidiCCAssign& assign = root.GetMidiCCAssignObject();
    // Changes a knob whose default is checked below, so its return to 102 proves a reset.
    assign.GetLayer(2).GetModKnobs().GetKnob(0).SetValue(ParameterValue(std::int32_t{50}), Object::DIRECT);
    // Counted after the edits, which ask for writes themselves. The recall must add none.
    const int writes = root.writes;

    EXPECT_TRUE(root.RecallDefaultSettings());
    EXPECT_EQ(root.writes, writes);
    EXPECT_FALSE(root.IsRunning());
    // The slot is the one setting that a recall of defaults leaves as it was, here 12, while the
    // others go back.
    EXPECT_EQ(root.GetSetListSlot().GetIntValue(), 12);
    EXPECT_EQ(root.GetPanelKnobMode().GetIntValue(), 0);
    EXPECT_EQ(root.GetOctaveSwitchesSelectScale().GetIntValue(), 0);
    EXPECT_EQ(root.GetMemoryProtect().GetIntValue(), 0);
    EXPECT_EQ(root.GetSelectSetListA1AtPowerOn().GetIntValue(), 0);
    EXPECT_EQ(root.GetDisplayBrightness().GetIntValue(), 100);
    EXPECT_EQ(root.GetSetListSelect().GetRawValue(), list);
    EXPECT_EQ(assign.GetScaleSelect().GetIntValue(), 9);
    // The performance knobs default to 24 through 31, one number per knob.
    EXPECT_EQ(assign.GetPerformanceModKnobs().GetKnob(0).GetIntValue(), 24);
    EXPECT_EQ(assign.GetPerformanceModKnobs().GetKnob(7).GetIntValue(), 31);
    // The 16 knobs of layers 0 and 1 span 80 to 95. Layers 2 and 3 do not carry on from there but
    // span 102 to 117, so layer 2 starts at 102 and not at 96.
    EXPECT_EQ(assign.GetLayer(0).GetModKnobs().GetKnob(0).GetIntValue(), 80);
    EXPECT_EQ(assign.GetLayer(1).GetModKnobs().GetKnob(7).GetIntValue(), 95);
    EXPECT_EQ(assign.GetLayer(2).GetModKnobs().GetKnob(0).GetIntValue(), 102);
    EXPECT_EQ(assign.GetLayer(3).GetModKnobs().GetKnob(7).GetIntValue(), 117);
}

TEST_F(Tessal8RootObjectTest, TheSetListKeepsSixtyFourSlotsForShortAndLongStoredLists)
{
    const std::int64_t p = AddPerformance("P", Uuid::Parse("33333333-0000-0000-0000-000000000003"));
    CountingRootObject root;
    RootObject::SetList& list = root.GetSetList();
    // One count below the 64 slots, one equal to it and one above it.
    for (int count : {10, 64, 70}) {
        SCOPED_TRACE(count);
        // Fills the slots with a value that no recall produces, so a slot the recall skipped would
        // still show 9999.
        for (int i = 0; i < 64; ++i)
            list.GetItem(i)->SetValue(ParameterValue(std::int64_t{9999}), Object::DIRECT);
        ZarnProtocolMessage::SoundList message;
        for (int i = 0; i < count; ++i)
            message.add_item()->set_uuid(Uuid::Parse("33333333-0000-0000-0000-000000000003").ToBuffer());
        list.Recall(message);
        EXPECT_EQ(list.GetNumItems(), 64);
        // The last slot that received an entry: index 9 for 10 entries, and index 63 for both 64
        // and 70, as the entries past 64 are dropped.
        EXPECT_EQ(list.GetItem(std::min(count, 64) - 1)->GetRawValue(), p);
        if (count < 64) {
            // With 10 entries, slot 10 must be cleared to 0 and not keep its 9999.
            EXPECT_EQ(list.GetItem(count)->GetRawValue(), 0);
        }
        ZarnProtocolMessage::SoundList stored;
        list.Store(stored);
        // Empty slots are stored too, so the list keeps its length and each entry its position.
        EXPECT_EQ(stored.item_size(), 64);
    }
    // Indexes just outside 0 to 63 give null, so a caller with an unchecked index has to test the
    // result.
    EXPECT_EQ(list.GetItem(64), nullptr);
    EXPECT_EQ(list.GetItem(-1), nullptr);
    EXPECT_EQ(list.IndexOfItem(list.GetItem(5)), 5);
    EXPECT_EQ(list.IndexOfItem(list.GetItem(63)), 63);
    // An object that is not one of the slots gives -1, and that includes the list's own name
    // parameter.
    EXPECT_EQ(list.IndexOfItem(&root), -1);
    EXPECT_EQ(list.IndexOfItem(&list.GetNameParameter()), -1);
    Object* items = list.FindChildByName("Items");
    // Asserted because the next lines go through this pointer. The container's own child lookup
    // must apply the same limits as GetItem.
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->GetChildObject(-1), nullptr);
    EXPECT_EQ(items->GetChildObject(64), nullptr);
}

} // namespace
} // namespace Quorvane
