/*
 * These tests check how SoundLibraryBase hands notifications to its listeners and how the one-row
 * UpdateMetadata uses the form for a set of rows. Recording listeners write into one shared
 * journal, so a single comparison shows who was called, with what and in which order. A hook
 * inside the recording listener lets a test add or remove listeners, notify again or throw while a
 * notification is under way. The library holds bare listener pointers and calls them once more
 * when it is destroyed, so a listener must be removed before it dies or outlive the library. The
 * last test notifies from several threads while the list of listeners changes.
 */
#include "Database/SoundLibraryBase.h"

#include "FailingSoundLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Quorvane {
namespace SoundLibraryBaseTests {

using ZarnProtocolMessage::SoundDatabase::COLUMN_NAME;
using ZarnProtocolMessage::SoundDatabase::COLUMN_RATING;

// The failing library, whose set form of UpdateMetadata records its call.
class TestSoundLibrary : public FailingSoundLibrary {
public:
    using SoundLibraryBase::UpdateMetadata;

    // An override hides the other overloads of its name, so the using declaration above is needed
    // to call the one-row form on this class. That form is expected to end up here, where the
    // arguments are kept and updateResult is returned.
    bool UpdateMetadata(const SparseSet<long>& ids, const ColumnSet& columns, const Record& example) override
    {
        updatedIds.push_back(ids);
        updatedColumns = columns;
        updatedExample = example;
        return updateResult;
    }

    std::vector<SparseSet<long>> updatedIds;
    ColumnSet updatedColumns;
    Record updatedExample;
    bool updateResult = true;
};

// Writes one line per slot call into a shared journal; `onCall` runs inside
// the slot.
class RecordingListener : public SoundLibraryBase::Listener {
public:
    // The journal is kept by reference and must outlive the listener. Sharing one among several
    // listeners makes the order between them visible.
    RecordingListener(std::string name, std::vector<std::string>& journal) : mName(std::move(name)), mJournal(journal)
    {
    }

    void CollectionsAdded(SoundLibraryBase* library, const SoundLibraryBase::CollectionNameMap& collections) override
    {
        Record(library, "CollectionsAdded " + Names(collections));
    }
    void CollectionsRemoved(SoundLibraryBase* library, const SoundLibraryBase::CollectionNameMap& collections) override
    {
        Record(library, "CollectionsRemoved " + Names(collections));
    }
    void SoundsAdded(SoundLibraryBase* library, const SparseSet<long>& ids) override
    {
        // Only the number of ids is written, so the expected lines do not depend on which rows
        // were sent.
        Record(library, "SoundsAdded " + std::to_string(ids.GetCount()));
    }
    void SoundsRemoved(SoundLibraryBase* library, const SparseSet<long>& ids) override
    {
        Record(library, "SoundsRemoved " + std::to_string(ids.GetCount()));
    }
    void SoundsChanged(SoundLibraryBase* library, const SparseSet<long>& ids) override
    {
        Record(library, "SoundsChanged " + std::to_string(ids.GetCount()));
    }
    void CollectionPreloadChanged(SoundLibraryBase* library, const Uuid& collection, bool preload) override
    {
        Record(library, "CollectionPreloadChanged " + collection.ToString() + (preload ? " on" : " off"));
    }
    void SoundLibraryDeleted(SoundLibraryBase* library) override
    {
        Record(library, "SoundLibraryDeleted");
    }

    SoundLibraryBase* lastLibrary = nullptr;
    std::function<void()> onCall;

private:
    static std::string Names(const SoundLibraryBase::CollectionNameMap& collections)
    {
        std::string names;
        // The names come in the key order of the map, not in the order in which a test lists them.
        for (const auto& [uuid, name] : collections)
            names += name + ";";
        return names;
    }

    void Record(SoundLibraryBase* library, const std::string& what)
    {
        lastLibrary = library;
        // The entry is written before the hook runs, so a call stays in the journal even when the
        // hook throws or removes the listener.
        mJournal.push_back(mName + " " + what);
        if (onCall)
            onCall();
    }

    std::string mName;
    std::vector<std::string>& mJournal;
};

SparseSet<long> IdsOf(std::initializer_list<long> ids)
{
    SparseSet<long> set;
    for (long id : ids)
        set.Add(id);
    return set;
}

const Uuid kCollection = Uuid::Parse("5a61726e-0a00-0000-0001-3412ffffffff");

using Notification = std::function<void(TestSoundLibrary&)>;

// The slots take different arguments, so each case wraps its own NotifyListeners call in a
// function. The journalled text leaves out the listener's name, which the test puts in front.
struct SlotCase {
    const char* slot;
    Notification notify;
    const char* journalled;
};

class SoundLibraryListenerSlotTest : public testing::TestWithParam<SlotCase> {};

TEST_P(SoundLibraryListenerSlotTest, EveryListenerHearsTheSlotInRegistrationOrder)
{
    std::vector<std::string> journal;
    auto library = std::make_unique<TestSoundLibrary>();
    RecordingListener first("first", journal), second("second", journal);
    library->AddListener(&first);
    library->AddListener(&second);
    library->AddListener(&first);  // once only

    GetParam().notify(*library);

    const std::string expected = GetParam().journalled;
    EXPECT_EQ(journal, (std::vector<std::string>{"first " + expected, "second " + expected}));
    EXPECT_EQ(first.lastLibrary, library.get());
    EXPECT_EQ(second.lastLibrary, library.get());
    // The listeners are declared after the library and destroyed before it, so they must leave the
    // list first, or the library would call dead objects when it is deleted. One removal is enough
    // for the first one although it was added twice.
    library->RemoveListener(&first);
    library->RemoveListener(&second);
}

INSTANTIATE_TEST_SUITE_P(Slots, SoundLibraryListenerSlotTest,
    testing::Values(
        SlotCase{"CollectionsAdded",
            [](TestSoundLibrary& l) {
                // The default Uuid sorts before kCollection, so Other is expected first although
                // it is listed second.
                l.NotifyListeners(&SoundLibraryBase::Listener::CollectionsAdded,
                    SoundLibraryBase::CollectionNameMap{{kCollection, "Bank A"}, {Uuid(), "Other"}});
            },
            "CollectionsAdded Other;Bank A;"},
        SlotCase{"CollectionsRemoved",
            [](TestSoundLibrary& l) {
                l.NotifyListeners(&SoundLibraryBase::Listener::CollectionsRemoved,
                    SoundLibraryBase::CollectionNameMap{{kCollection, "Bank A"}});
            },
            "CollectionsRemoved Bank A;"},
        SlotCase{"SoundsAdded",
            [](TestSoundLibrary& l) { l.NotifyListeners(&SoundLibraryBase::Listener::SoundsAdded, IdsOf({1, 2, 3})); },
            "SoundsAdded 3"},
        SlotCase{"SoundsRemoved",
            [](TestSoundLibrary& l) {
                // The id does not fit into 32 bits, so this needs a long of 64 bits.
                l.NotifyListeners(&SoundLibraryBase::Listener::SoundsRemoved, IdsOf({5000000000L}));
            },
            "SoundsRemoved 1"},
        SlotCase{"SoundsChanged",
            [](TestSoundLibrary& l) {
                // A named constant set is passed here and a temporary in the cases above, so
                // NotifyListeners has to accept both.
                const SparseSet<long> ids = IdsOf({7, 9});
                l.NotifyListeners(&SoundLibraryBase::Listener::SoundsChanged, ids);
            },
            "SoundsChanged 2"},
        SlotCase{"CollectionPreloadChanged",
            [](TestSoundLibrary& l) {
                l.NotifyListeners(&SoundLibraryBase::Listener::CollectionPreloadChanged, kCollection, true);
            },
            "CollectionPreloadChanged 5a61726e-0a00-0000-0001-3412ffffffff on"}),
    [](const testing::TestParamInfo<SlotCase>& info) { return std::string(info.param.slot); });

TEST(SoundLibraryBaseTest, DefaultSlotsDoNothing)
{
    auto library = std::make_unique<TestSoundLibrary>();
    SoundLibraryBase::Listener plain;
    library->AddListener(&plain);
    library->NotifyListeners(&SoundLibraryBase::Listener::SoundsAdded, IdsOf({1}));
    library->NotifyListeners(&SoundLibraryBase::Listener::CollectionPreloadChanged, kCollection, false);
    // Destroyed while the listener is still alive, since that listener was never removed. There is
    // nothing to compare: the test passes when the empty slots can be called.
    library.reset();  // SoundLibraryDeleted reaches the default too
}

TEST(SoundLibraryBaseTest, UpdateMetadataForOneRowUsesTheSetFormWithThatRowOnly)
{
    TestSoundLibrary library;
    SoundLibraryBase::Record example;
    example.mutable_info()->set_name("Lead");
    const SoundLibraryBase::ColumnSet columns{COLUMN_NAME, COLUMN_RATING};

    // The id is 2 to the power of 32, which would turn into 0 if it were cut to 32 bits on its way
    // into the set.
    EXPECT_TRUE(library.UpdateMetadata(4294967296L, columns, example));
    ASSERT_EQ(library.updatedIds.size(), 1u);
    EXPECT_EQ(library.updatedIds[0].GetCount(), 1);
    EXPECT_TRUE(library.updatedIds[0].Contains(4294967296L));
    EXPECT_EQ(library.updatedColumns, columns);
    EXPECT_EQ(library.updatedExample.info().name(), "Lead");

    // The result of the set form must come back unchanged, so a refusal is checked as well as a
    // success.
    library.updateResult = false;
    EXPECT_FALSE(library.UpdateMetadata(3, columns, example));
}

TEST(SoundLibraryBaseTest, ListenerRemovedDuringANotificationIsNotCalledAgain)
{
    std::vector<std::string> journal;
    TestSoundLibrary library;
    RecordingListener first("first", journal), second("second", journal), third("third", journal);
    library.AddListener(&first);
    library.AddListener(&second);
    library.AddListener(&third);
    // The first removes itself and the third; the second still hears this
    // notification.
    first.onCall = [&] {
        library.RemoveListener(&first);
        library.RemoveListener(&third);
    };

    // The third is removed before its turn and must be skipped in the same pass, while the second
    // must not be lost because an entry before it went away.
    library.NotifyListeners(&SoundLibraryBase::Listener::SoundsChanged, IdsOf({1}));
    EXPECT_EQ(journal, (std::vector<std::string>{"first SoundsChanged 1", "second SoundsChanged 1"}));

    journal.clear();
    library.NotifyListeners(&SoundLibraryBase::Listener::SoundsRemoved, IdsOf({1}));
    EXPECT_EQ(journal, (std::vector<std::string>{"second SoundsRemoved 1"}));

    // The list was compacted: the removed ones can register again, at the
    // end.
    library.AddListener(&first);
    journal.clear();
    // Without this the first would take itself and the third off the list again during the next
    // notification.
    first.onCall = nullptr;
    library.NotifyListeners(&SoundLibraryBase::Listener::SoundsAdded, IdsOf({2}));
    EXPECT_EQ(journal, (std::vector<std::string>{"second SoundsAdded 1", "first SoundsAdded 1"}));
    library.RemoveListener(&first);
    library.RemoveListener(&second);
}

TEST(SoundLibraryBaseTest, ListenerAddedDuringANotificationHearsOnlyTheNextOne)
{
    std::vector<std::string> journal;
    TestSoundLibrary library;
    RecordingListener first("first", journal), late("late", journal);
    library.AddListener(&first);
    // The hook runs in the second notification too and adds the same listener again. That has no
    // effect, so late appears only once there.
    first.onCall = [&] { library.AddListener(&late); };

    library.NotifyListeners(&SoundLibraryBase::Listener::SoundsAdded, IdsOf({1}));
    EXPECT_EQ(journal, (std::vector<std::string>{"first SoundsAdded 1"}));

    journal.clear();
    library.NotifyListeners(&SoundLibraryBase::Listener::SoundsAdded, IdsOf({1}));
    EXPECT_EQ(journal, (std::vector<std::string>{"first SoundsAdded 1", "late SoundsAdded 1"}));
    library.RemoveListener(&first);
    library.RemoveListener(&late);
}

TEST(SoundLibraryBaseTest, ListenerMayCauseANestedNotification)
{
    std::vector<std::string> journal;
    TestSoundLibrary library;
    RecordingListener first("first", journal), second("second", journal);
    library.AddListener(&first);
    library.AddListener(&second);
    // Adding sounds makes the first listener report a change; the second
    // removes itself from inside the nested notification.
    bool nested = false;
    // The nested notification reaches this listener as well, so without the flag it would notify
    // itself without end.
    first.onCall = [&] {
        if (nested)
            return;
        nested = true;
        library.NotifyListeners(&SoundLibraryBase::Listener::SoundsChanged, IdsOf({1, 2}));
    };
    second.onCall = [&] { library.RemoveListener(&second); };

    library.NotifyListeners(&SoundLibraryBase::Listener::SoundsAdded, IdsOf({1}));
    // The nested pass runs to its end inside the first listener's call. The second hears
    // SoundsChanged there and removes itself, so the outer pass finds it gone and it never hears
    // SoundsAdded.
    EXPECT_EQ(journal, (std::vector<std::string>{"first SoundsAdded 1", "first SoundsChanged 2",
                                                 "second SoundsChanged 2"}));

    journal.clear();
    // The flag is still set, so this is a plain notification without a nested one.
    library.NotifyListeners(&SoundLibraryBase::Listener::SoundsRemoved, IdsOf({1}));
    EXPECT_EQ(journal, (std::vector<std::string>{"first SoundsRemoved 1"}));
    library.RemoveListener(&first);
}

TEST(SoundLibraryBaseTest, ExceptionOfAListenerReachesTheNotifierAndKeepsTheList)
{
    std::vector<std::string> journal;
    TestSoundLibrary library;
    RecordingListener first("first", journal), second("second", journal);
    library.AddListener(&first);
    library.AddListener(&second);
    first.onCall = [&] {
        // Removed before the throw, so the pass is left halfway with an entry already taken out.
        // The next notification must still work, reach the second and skip the first.
        library.RemoveListener(&first);
        throw std::runtime_error("refused");
    };

    EXPECT_THROW(library.NotifyListeners(&SoundLibraryBase::Listener::SoundsAdded, IdsOf({1})), std::runtime_error);
    journal.clear();
    library.NotifyListeners(&SoundLibraryBase::Listener::SoundsAdded, IdsOf({1}));
    EXPECT_EQ(journal, (std::vector<std::string>{"second SoundsAdded 1"}));
    library.RemoveListener(&second);
}

TEST(SoundLibraryBaseTest, DestructionTellsEveryListenerTheLibraryIsDeleted)
{
    std::vector<std::string> journal;
    auto library = std::make_unique<TestSoundLibrary>();
    // Kept apart because unique_ptr clears its own pointer before it deletes the object, so
    // library.get() would be null inside the hook. After the deletion the address is only
    // compared.
    SoundLibraryBase* const address = library.get();
    RecordingListener first("first", journal), second("second", journal), third("third", journal),
        gone("gone", journal);
    library->AddListener(&first);
    library->AddListener(&second);
    library->AddListener(&third);
    library->AddListener(&gone);
    library->RemoveListener(&gone);
    // The first lets go of the library as a listener should; the second
    // fails, which must not keep the third from hearing of it.
    first.onCall = [&] { address->RemoveListener(&first); };
    second.onCall = [] { throw std::runtime_error("listener broke"); };

    // An exception must not leave a destructor, so the failure of the second listener is expected
    // as an error text on the standard error stream, which is captured to check it.
    testing::internal::CaptureStderr();
    library.reset();
    const std::string errors = testing::internal::GetCapturedStderr();

    // The listener that was removed in time is missing here, and the third is present although the
    // second threw.
    EXPECT_EQ(journal, (std::vector<std::string>{"first SoundLibraryDeleted", "second SoundLibraryDeleted",
                                                 "third SoundLibraryDeleted"}));
    EXPECT_EQ(first.lastLibrary, address);
    EXPECT_EQ(third.lastLibrary, address);
    EXPECT_EQ(errors.rfind("ERROR: ", 0), 0u) << errors;
    EXPECT_NE(errors.find("listener broke"), std::string::npos) << errors;
}

TEST(SoundLibraryBaseTest, NotificationsRunOnSeveralThreadsAtOnce)
{
    class CountingListener : public SoundLibraryBase::Listener {
    public:
        void SoundsChanged(SoundLibraryBase*, const SparseSet<long>&) override { ++calls; }
        // Atomic because several notifying threads may be inside this slot at the same moment.
        std::atomic<int> calls{0};
    };
    constexpr int kThreads = 4;
    constexpr int kNotifications = 2000;

    TestSoundLibrary library;
    CountingListener steady, churning;
    library.AddListener(&steady);
    std::atomic<bool> done{false};
    // Adds and removes one listener without pause, so the list changes while the other threads
    // walk through it. Each round ends with the removal, so churning is off the list once this
    // thread has been joined.
    std::thread churner([&] {
        while (!done) {
            library.AddListener(&churning);
            library.RemoveListener(&churning);
        }
    });
    std::vector<std::thread> notifiers;
    for (int t = 0; t < kThreads; ++t) {
        notifiers.emplace_back([&] {
            const SparseSet<long> ids = IdsOf({1});
            for (int i = 0; i < kNotifications; ++i)
                library.NotifyListeners(&SoundLibraryBase::Listener::SoundsChanged, ids);
        });
    }
    for (std::thread& notifier : notifiers)
        notifier.join();
    // Set only after the notifiers have ended, so the list keeps changing during all their calls.
    done = true;
    churner.join();

    // The steady listener is registered throughout and must hear all 4 * 2000 = 8000 calls. For
    // the churning one the number depends on timing; only the upper limit is certain, since one
    // notification may reach it once at most.
    EXPECT_EQ(steady.calls.load(), kThreads * kNotifications);
    EXPECT_LE(churning.calls.load(), kThreads * kNotifications);
    library.RemoveListener(&steady);
}

} // namespace SoundLibraryBaseTests
} // namespace Quorvane
