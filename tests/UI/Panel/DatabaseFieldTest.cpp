#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Bank/Program.pb.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundDatabaseSearchCondition.pb.h"
#include "Database/SoundLibrary.h"
#include "Parameter/Descriptors/StringParameterDescriptor.h"
#include "Parameter/StringParameter.h"
#include "Storage/StoredFile.h"
#include "System/FileSystem.h"
#include "UI/Panel/DatabaseBrowser.h"
#include "UI/Panel/DatabaseSelectNameValueField.h"
#include "UI/Panel/ObjectListBoxField.h"
#include "UI/Panel/ToolkitTestSupport.h"

namespace Quorvane {
namespace {

using namespace Testing::PanelTesting;
using namespace CommonPanel;
namespace Db = ZarnProtocolMessage::SoundDatabase;

// Whether a listener list has the waiting removal (the program-wide one).
template <class List>
constexpr bool kHasWaitingRemoval = requires(List& list) { list.RemoveAndWait(nullptr); };
// Decided at compile time from the library's listener list. When it is false, the test of the
// waiting destructor skips itself.
constexpr bool kWaitingRemoval = kHasWaitingRemoval<LockedListenerList<SoundLibraryBase::Listener>>;

// The sound browser as a stand-in (page 5): it records Setup and answers
// from the real library: the records of the data type, the first of them
// as its current selection.
class BrowserStandIn final : public PanelScreenPageBase, public DatabaseBrowser {
public:
    using PanelScreenPageBase::PanelScreenPageBase;
    void Draw() override { ++draws; }

    void Setup(PanelScreenPageBase* page, int dataType, ServerObject* currentObject, const std::string& currentItemPath,
               const Db::SearchCondition& condition, bool flag) override
    {
        ++setups;
        setupPage = page;
        setupType = dataType;
        setupObject = currentObject;
        setupPath = currentItemPath;
        // Keeps the size instead of a copy: a protobuf message with no field set serializes to 0
        // bytes, so 0 means a cleared condition.
        setupConditionBytes = condition.ByteSizeLong();
        setupFlag = flag;
        SparseSet<long> ids;
        SoundLibrary::GetInstance()->GetIdsMatchingDataTypes({static_cast<Db::DataType>(dataType)}, ids);
        count = 0;
        current = 0;
        // The first id visited becomes the current one. 0 stands for no selection, so an empty
        // result leaves current at 0 and count at 0.
        ids.ForEachId([&](long id) {
            if (current == 0)
                current = id;
            ++count;
        });
    }
    std::int64_t GetResultCount() override { return count; }
    void SetFilterPageEnabled(bool enabled) override { filterPage = enabled; }
    void SetDelegate(Delegate* d) override { delegate = d; }
    std::string GetCurrentItemText() override
    {
        // Reads the record again at each call, so a renamed record gives its new name without
        // another Setup. The text is empty when nothing is selected, no database is there or the
        // record is not found.
        SoundDatabase::Record record;
        SoundDatabase* database = SoundLibrary::GetInstance()->GetDatabase();
        if (current == 0 || database == nullptr || !database->SelectRecordsWhere(Db::COLUMN_ID, current, record))
            return {};
        return record.info().name();
    }

    int draws = 0;
    int setups = 0;
    PanelScreenPageBase* setupPage = nullptr;
    int setupType = -1;
    ServerObject* setupObject = nullptr;
    std::string setupPath;
    // Starts at 1 so that the 0 a test expects must come from a Setup call and cannot be the
    // initial value.
    std::size_t setupConditionBytes = 1;
    bool setupFlag = false;
    std::int64_t count = 0;
    long current = 0;
    bool filterPage = false;
    Delegate* delegate = nullptr;
};

class DatabaseFieldTest : public ToolkitFixture {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/toolkit-library-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        // Deleted before the root path changes, so that OpenDatabase below works on a new instance
        // and not on one left by an earlier test.
        SoundLibrary::DeleteInstance();
        FileSystem::GetInstance()->SetRootPath(folder + "/root");
        std::filesystem::create_directories(folder + "/root/Internal");
        ASSERT_TRUE(SoundLibrary::GetInstance()->OpenDatabase());
        // The base fixture is set up with the library already open. TearDown goes the other way
        // round, so the base fixture is also taken down while the library still exists.
        ToolkitFixture::SetUp();
        browser = new BrowserStandIn(panel.get(), screen.get());
        Manager().SetPage(DatabaseBrowser::kPageIndex, browser);
        ShowFieldPage();
    }
    void TearDown() override
    {
        ToolkitFixture::TearDown();
        SoundLibrary::DeleteInstance();
        FileSystem::GetInstance()->SetRootPath("");
        // With an error_code, a failed removal is ignored instead of throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // A record of ours with its stored file: a program named `name`.
    long AddProgram(const std::string& name, std::uint8_t n)
    {
        SoundDatabase::Record record;
        record.set_data_type(Db::DATA_TYPE_PROGRAM);
        ZarnProtocolMessage::ObjectInfo& info = *record.mutable_info();
        info.set_name(name);
        Uuid::Bytes bytes{};
        bytes[0] = 0x31;
        bytes[15] = n;
        info.set_uuid(Uuid(bytes).ToBuffer());
        SoundLibrary& library = *SoundLibrary::GetInstance();
        const long id = static_cast<long>(library.GetDatabase()->WriteRecordGetRowId(record));
        ZarnProtocolMessage::Program program;
        program.set_name(name);
        // info points into record, so the stored file gets the same name and uuid as the database
        // row.
        EXPECT_TRUE(StoredFile::Write(library.FindStoredObject(Uuid(bytes)), "Program", 2, program, &info));
        uuids.push_back(info.uuid());
        return id;
    }
    // Renames a record through the library.
    void Rename(std::size_t record, const std::string& name)
    {
        // Carries just the uuid, which picks the record, and the new name. Rename(0, ...) means
        // the program added first in the test.
        ZarnProtocolMessage::ObjectInfo info;
        info.set_uuid(uuids[record]);
        info.set_name(name);
        ASSERT_NE(SoundLibrary::GetInstance()->UpdateObjectInfo(info), 0);
    }

    std::string folder;
    BrowserStandIn* browser = nullptr;
    std::vector<std::string> uuids;
};

TEST_F(DatabaseFieldTest, TheBrowserIsSetUpAndPushedOnlyWhenItsQueryFoundRecords)
{
    auto* field = new AdjacentDatabaseSelectNameValueField(fieldPage, "Program", 1, 13, 50, 70);
    fieldPage->SetField(0, field);
    field->SetDataType(Db::DATA_TYPE_PROGRAM);
    // A turn opens the browser just as Enter does below. The library is still empty here, so Setup
    // runs but counts 0 records.
    field->ChangeValue(EncoderDelta{1, 0});
    EXPECT_EQ(browser->setups, 1);
    EXPECT_EQ(browser->setupConditionBytes, 0u) << "a cleared condition";
    EXPECT_EQ(Manager().GetCurrentPageIndex(), 0) << "nothing found: nothing pushed";
    AddProgram("Warm Pad", 1);
    AddProgram("Cold Lead", 2);
    EXPECT_TRUE(field->EnterPressed());
    EXPECT_EQ(browser->setups, 2);
    EXPECT_EQ(browser->setupType, Db::DATA_TYPE_PROGRAM);
    EXPECT_EQ(browser->setupPage, fieldPage);
    EXPECT_EQ(browser->setupObject, nullptr);
    EXPECT_EQ(browser->setupPath, "");
    EXPECT_TRUE(browser->setupFlag);
    EXPECT_EQ(browser->count, 2);
    EXPECT_FALSE(browser->filterPage) << "no filter page for data type 4";
    EXPECT_EQ(browser->delegate, static_cast<DatabaseBrowser::Delegate*>(field));
    EXPECT_EQ(Manager().GetCurrentPageIndex(), DatabaseBrowser::kPageIndex);
    EXPECT_EQ(field->GetCurrentValueText(), "Warm Pad");
    // Returns to the field's page, so that the Shift + Enter check does not start with the browser
    // open.
    Manager().PopPage(false, false);
    panel->HandleSwitchInput(Input(kShiftInput), 1);
    EXPECT_FALSE(field->EnterPressed()) << "Shift + Enter keeps its panel meaning";
    panel->HandleSwitchInput(Input(kShiftInput), 0);
}

TEST_F(DatabaseFieldTest, TheTextFollowsARecordRenamedThroughTheLibrary)
{
    AddProgram("Warm Pad", 1);
    auto* field = new AdjacentDatabaseSelectNameValueField(fieldPage, "Program", 1, 13, 50, 70);
    fieldPage->SetField(0, field);
    field->SetDataType(Db::DATA_TYPE_PROGRAM);
    field->OpenBrowser();
    Manager().PopPage(false, false);
    Rename(0, "Warmer Pad");
    EXPECT_EQ(field->GetLibraryRedrawCount(), 0) << "the library's thread only raised the signal";
    // Drops the draws recorded so far, so that the count below covers those made by ServiceOnce.
    screen->calls.clear();
    panel->GetThread().ServiceOnce();
    EXPECT_EQ(field->GetLibraryRedrawCount(), 1);
    EXPECT_EQ(Count("DrawText 'Warmer Pad' 49 12 72 10"), 1);
}

TEST_F(DatabaseFieldTest, APresetFieldShowsItsObjectsNameAndFollowsIt)
{
    AddProgram("Warm Pad", 1);
    StringParameterDescriptor nameDescriptor{"Toolkit Preset Name", 0};
    ServerObject preset{"Preset"};
    StringParameter name;
    preset.AddParameter(&name, "Name", &nameDescriptor, ParameterValue("Bright Keys"));
    sound.AddChildObject(&preset);
    // The field has no object yet, so its text is empty and a turn does not reach the browser.
    // Both change once SetServerObject binds the preset.
    auto* field = new AdjacentDatabasePresetNameValueField(fieldPage, "Preset", 1, 13, 50, 70);
    fieldPage->SetField(0, field);
    field->SetDataType(Db::DATA_TYPE_PROGRAM);
    EXPECT_EQ(field->GetCurrentValueText(), "");
    field->ChangeValue(EncoderDelta{1, 0});
    EXPECT_EQ(browser->setups, 0) << "a preset field without an object opens nothing";
    field->SetServerObject(&preset, false);
    EXPECT_EQ(field->GetCurrentValueText(), "Bright Keys");
    field->SetUpperCase(true);
    EXPECT_EQ(field->GetCurrentValueText(), "BRIGHT KEYS");
    field->SetUpperCase(false);
    screen->calls.clear();
    // Changes the name behind the field's back; the field has to learn of it by notification, and
    // the drawing follows in ServiceOnce.
    name.SetValue(ParameterValue("Dark Keys"), Object::DIRECT);
    panel->GetThread().ServiceOnce();
    EXPECT_EQ(Count("DrawText 'Dark Keys'"), 1);
    field->EnterPressed();
    EXPECT_EQ(browser->setupObject, &preset) << "the browser opens on the bound object";
    Manager().PopPage(false, false);
    // An object without "Name" shows its value's text.
    field->SetServerObject(&type, false);
    EXPECT_EQ(field->GetCurrentValueText(), "4");
    // The field belongs to a page that outlasts this test body, so it is left bound to nothing.
    field->SetServerObject(nullptr, false);
}

// The waiting removal: a field destroyed while another thread's
// notification runs in it returns only after that notification.
class BlockingListField final : public ObjectListBoxNameValueField {
public:
    using ObjectListBoxNameValueField::ObjectListBoxNameValueField;
    ~BlockingListField() override
    {
        // Raised before the wait below, because the test lets the held notification continue only
        // after it has seen this flag. Raised after the wait, the two would block each other.
        inDestructor = true;
        // The most derived part stops the notifications before it goes.
        if (ParameterDescriptor* descriptor = GetDescriptor())
            descriptor->RemoveListenerAndWait(this);
    }
    void DrawValue() override
    {
        // Off until the test turns it on, so ordinary drawing passes straight through. While it is
        // on, the notifying thread is held here until go is set.
        if (block) {
            entered = true;
            while (!go)
                std::this_thread::yield();
            // Takes the next number as the held call ends. The destroying thread takes one after
            // the page is gone, so 0 here and 1 there show that the notification ended first.
            returned = sequence->fetch_add(1);
        }
        ObjectListBoxNameValueField::DrawValue();
    }
    // Static, because the test reads these after the field itself has been destroyed.
    static inline std::atomic<bool> inDestructor{false};
    static inline std::atomic<bool> entered{false};
    static inline std::atomic<bool> go{false};
    static inline std::atomic<bool> block{false};
    static inline std::atomic<int> returned{-1};
    static inline std::atomic<int>* sequence = nullptr;
};

// Lets a test send the descriptor's change notification from a thread of its choice, without
// changing the range.
class NotifyingDescriptor final : public RangeDescriptor {
public:
    NotifyingDescriptor() : RangeDescriptor("Toolkit Notifying", 0, 3) {}
    void Changed() { NotifyListeners(&ParameterDescriptor::Listener::ParameterDescriptorChanged); }
};

// The steps are forced into one order: the notifier enters DrawValue and is held, the destroyer
// enters the field's destructor, and then go releases the notifier. Without the wait in the
// destructor, the field's parts would be destroyed under the running call.
TEST_F(DatabaseFieldTest, APageDestroyedWhileAnotherThreadNotifiesItsFieldWaitsForTheNotification)
{
    if (!kWaitingRemoval)
        GTEST_SKIP() << "the listener lists have no waiting removal in this build";
    NotifyingDescriptor descriptor;
    TestParameter mode{sound, "Notified", &descriptor, 1};
    auto page = std::make_unique<TestFieldPage>(panel.get(), screen.get(), 0);
    auto* field = new BlockingListField(page.get(), "Mode", 1, 13, 50, 70, nullptr);
    page->SetField(0, field);
    field->SetServerObject(&mode, false);
    std::atomic<int> sequence{0};
    BlockingListField::sequence = &sequence;
    // Turned on after SetServerObject: anything drawn by that call on this thread would otherwise
    // spin without end, as go is still false.
    BlockingListField::block = true;
    std::thread notifier([&] { descriptor.Changed(); });
    while (!BlockingListField::entered)
        std::this_thread::yield();
    // Needs no atomic, since the destroyer writes it and this thread reads it after the join.
    int destroyed = -1;
    std::thread destroyer([&] {
        page.reset();  // the page and its field
        destroyed = sequence.fetch_add(1);
    });
    while (!BlockingListField::inDestructor)
        std::this_thread::yield();
    // The destructor may already be waiting or be just about to; in both cases the notification
    // has to finish before page.reset() returns.
    BlockingListField::go = true;
    notifier.join();
    destroyer.join();
    EXPECT_LT(BlockingListField::returned.load(), destroyed) << "the destructor returned only after the notification";
    BlockingListField::block = false;
}

// A listener that leaves from inside its own call does not wait for itself.
TEST_F(DatabaseFieldTest, AListenerRemovedFromInsideItsOwnCallDoesNotWaitAndIsNotCalledAgain)
{
    struct Leaver final : SoundLibraryBase::Listener {
        void SoundsAdded(SoundLibraryBase* library, const SparseSet<long>& ids) override
        {
            ++calls;
            // Runs on the very thread that is delivering the notification, so a wait for that
            // notification to end would never finish.
            library->RemoveListenerAndWait(this);
        }
        int calls = 0;
    } leaver;
    SoundLibrary::GetInstance()->AddListener(&leaver);
    const long one = AddProgram("One", 1);
    const auto duplicate = [&] {
        std::vector<long> resultIds;
        std::vector<Uuid> resultUuids;
        std::vector<long> failed;
        return SoundLibrary::GetInstance()->DuplicateSound({one}, true, false, resultIds, resultUuids, failed);
    };
    bool copied = false;
    // The first copy runs on a different thread from the one that added the listener. The join
    // makes copied and leaver.calls readable here.
    std::thread worker([&] { copied = duplicate(); });
    worker.join();
    ASSERT_TRUE(copied);
    EXPECT_EQ(leaver.calls, 1);
    // The second copy has to succeed too, otherwise an unchanged count would say nothing about the
    // listener.
    ASSERT_TRUE(duplicate());
    EXPECT_EQ(leaver.calls, 1) << "not called again";
}

} // namespace
} // namespace Quorvane
