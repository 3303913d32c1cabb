/*
 * Tests a list with a fixed number of slots, each holding the database row id of a sound, or 0
 * when empty. Stored messages carry uuids instead: Store turns row ids into uuids, and Recall
 * looks the uuids up in the database to get row ids back. The fixture adds two sounds with known
 * uuids and edits one list of 64 slots; the tests then check what a message, a buffer or a library
 * change does to it. Slot values left by an earlier step matter, so several tests first fill a
 * slot with a value that the expected result differs from.
 */
#include "Database/SoundListBase.h"

#include "Database/FixedSizeSoundList.h"
#include "Database/SoundListItemParameterDescriptor.h"
#include "Database/SoundListRegistry.h"
#include "Database/UuidText.h"
#include "Engine/Context/Context.h"
#include "SelectorLibraryFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace Quorvane {
namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;
using SetList = FixedSizeSoundList<64>;
using Message = ZarnProtocolMessage::SoundList;

// Stored for each empty slot. It is built from a count, because a string literal of zero
// characters would end at the first one.
const std::string kZeroUuid(16, '\0');

class SoundListTest : public SelectorLibraryFixture {
protected:
    SoundListTest()
    {
        // The last argument is the byte from which UuidBytes builds the matching uuid, so
        // UuidBytes(0x12) refers to Piano and UuidBytes(0x34) to Show throughout the tests.
        mPiano = Add(Db::DATA_TYPE_PROGRAM, "Piano", 0x12);
        mShow = Add(Db::DATA_TYPE_PERFORMANCE, "Show", 0x34);
        // Drops the log lines caused by adding the sounds, so that a test sees only its own
        // queries.
        mDatabase.TakeLog();
    }

    // GetItem returns null outside 0 to 63, so the index given to Slot and SetSlot must lie in
    // that range.
    std::int64_t Slot(int index) { return mList.GetItem(index)->GetRawValue(); }
    void SetSlot(int index, std::int64_t rowId)
    {
        mList.GetItem(index)->SetValue(ParameterValue(rowId), Object::DIRECT);
    }
    static std::string UuidBytes(std::uint8_t byte) { return OpenSoundDatabase::MakeUuid(byte).ToBuffer(); }

    // The order of these members matters: the context is built first and installed next, so it is
    // in place while mList is constructed and, as destruction runs backwards, until the list is
    // gone.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    std::int64_t mPiano = 0;
    std::int64_t mShow = 0;
    SetList mList{"Set List"};
};

TEST_F(SoundListTest, TreeDescriptorsAndRegistry)
{
    ASSERT_EQ(mList.GetNumChildren(), 3);
    EXPECT_STREQ(mList.GetChildObject(0)->GetName(), "Name");
    EXPECT_STREQ(mList.GetChildObject(1)->GetName(), "Notes");
    Object* items = mList.GetChildObject(2);
    EXPECT_STREQ(items->GetName(), "Items");
    ASSERT_EQ(items->GetNumChildren(), 64);
    EXPECT_EQ(mList.GetNumItems(), 64);
    EXPECT_STREQ(items->GetChildObject(63)->GetName(), "63");
    EXPECT_EQ(items->GetChildObject(5), mList.GetItem(5));
    // An index outside the list gives null instead of an error, at both ends.
    EXPECT_EQ(mList.GetItem(64), nullptr);
    EXPECT_EQ(mList.GetItem(-1), nullptr);
    EXPECT_STREQ(mList.GetStorageTypeName(), "SoundList");
    EXPECT_EQ(mList.GetStorageVersion(), 0);
    EXPECT_EQ(mList.GetDatabaseTypes()[0], Db::DATA_TYPE_SOUND_LIST);
    EXPECT_STREQ(mList.GetItem(0)->GetStorageTypeName(), "Item");

    const ParameterDescriptor* notes = mList.GetNotesParameter().GetParameterDescriptor();
    EXPECT_STREQ(notes->GetName(), "Sound List Notes");
    EXPECT_EQ(notes->GetMaxTextLength(), 1024);
    EXPECT_STREQ(mList.GetNameParameter().GetParameterDescriptor()->GetName(), "Name String");

    const ParameterDescriptor* item = mList.GetItem(0)->GetParameterDescriptor();
    EXPECT_EQ(item, SoundListItemParameterDescriptor::GetShared());
    EXPECT_STREQ(item->GetName(), "Sound List Item");
    EXPECT_EQ(item->GetType(), ParameterDescriptor::DATABASE_SELECTOR);
    EXPECT_TRUE(item->AllowUndo());
    EXPECT_EQ(item->GetAssociatedDatabaseTypes()[0], Db::DATA_TYPE_PROGRAM);
    EXPECT_EQ(item->GetAssociatedDatabaseTypes()[1], Db::DATA_TYPE_PERFORMANCE);
    // A 0 ends the list of types, so code that walks it needs no separate length.
    EXPECT_EQ(item->GetAssociatedDatabaseTypes()[2], 0);
    // Row id 0 means an empty slot and reads as "None"; other ids are shown by the name of their
    // record.
    EXPECT_EQ(mList.GetItem(0)->GetValueAsText(ParameterValue(std::int64_t{0})), "None");
    EXPECT_EQ(mList.GetItem(0)->GetValueAsText(ParameterValue(mPiano)), "Piano");

    // Compares addresses only and never looks into the list, which is why it may be asked about a
    // list that has already been deleted.
    const auto contains = [](SoundListBase* list) {
        const std::vector<SoundListBase*> all = SoundListRegistry::GetAll();
        return std::find(all.begin(), all.end(), list) != all.end();
    };
    EXPECT_TRUE(contains(&mList));
    // A list joins the registry when it is constructed and leaves it when it is destroyed. The
    // plain pointer is kept so the address can still be searched for after the reset.
    auto other = std::make_unique<FixedSizeSoundList<2>>("Other");
    SoundListBase* otherList = other.get();
    EXPECT_TRUE(contains(otherList));
    other.reset();
    EXPECT_FALSE(contains(otherList));
}

TEST_F(SoundListTest, AListAlwaysWritesEveryItem)
{
    SetSlot(0, mPiano);
    SetSlot(5, mShow);
    mList.GetNameParameter().SetValue(ParameterValue("Gig"), Object::DIRECT);
    mList.GetNotesParameter().SetValue(ParameterValue("Encore last"), Object::DIRECT);
    // The message starts with 70 stale entries. Storing 64 slots has to overwrite the first 64 and
    // drop the remaining 6.
    Message message;
    // Entries already in the message are reused; extra ones go.
    for (int i = 0; i < 70; ++i)
        message.add_item()->set_uuid("stale");
    mList.Store(message);
    EXPECT_EQ(message.name(), "Gig");
    EXPECT_EQ(message.note(), "Encore last");
    EXPECT_FALSE(message.is_system());
    // The list does not write a uuid of its own, and copied_from_uuid stays empty because no
    // copied-from row is set.
    EXPECT_TRUE(message.uuid().empty());
    EXPECT_TRUE(message.copied_from_uuid().empty());
    ASSERT_EQ(message.item_size(), 64);
    EXPECT_EQ(message.item(0).uuid(), UuidBytes(0x12));
    EXPECT_EQ(message.item(5).uuid(), UuidBytes(0x34));
    // The neighbours of the filled slots 0 and 5, and the last slot.
    for (int i : {1, 4, 6, 63})
        EXPECT_EQ(message.item(i).uuid(), kZeroUuid) << i;

    SetList empty{"Empty"};
    Message emptyMessage;
    empty.Store(emptyMessage);
    ASSERT_EQ(emptyMessage.item_size(), 64);
    EXPECT_EQ(emptyMessage.item(0).uuid(), kZeroUuid);
}

TEST_F(SoundListTest, RecallFillsTheSlotsFromTheEntries)
{
    struct Case {
        const char* label;
        int entries;
        int filled;  // slots 0 .. filled-1 hold mPiano afterwards, the rest 0
    };
    // Three entries fill slots 0 to 2 and empty slots 3 to 63. Of seventy entries the last 6 are
    // ignored, and a message without entries empties the whole list.
    const Case cases[] = {{"three", 3, 3}, {"ten", 10, 10}, {"seventy", 70, 64}, {"none", 0, 0}};
    for (const Case& c : cases) {
        // Every slot starts with mShow, so one that the recall leaves untouched differs both from
        // mPiano and from 0.
        for (int i = 0; i < 64; ++i)
            SetSlot(i, mShow);
        Message message;
        for (int i = 0; i < c.entries; ++i)
            message.add_item()->set_uuid(UuidBytes(0x12));
        mList.Recall(message);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(Slot(i), i < c.filled ? mPiano : 0) << c.label << " slot " << i;
    }
}

TEST_F(SoundListTest, AnItemWhoseUuidIsNot16BytesLongKeepsItsSlot)
{
    struct Case {
        const char* label;
        std::string uuid;
        // -1 stands for the slot's previous value, 1 for mPiano and 0 for an empty slot.
        std::int64_t expected;
    };
    // Length decides first: 15 or 17 bytes cannot be a uuid, and the slot keeps its sound. Sixteen
    // bytes that match no record are a valid uuid, and the slot is emptied.
    const Case cases[] = {
        {"empty", "", -1}, {"15 bytes", std::string(15, 'a'), -1}, {"17 bytes", std::string(17, 'a'), -1},
        {"unknown", UuidBytes(0x77), 0}, {"nil", kZeroUuid, 0}, {"known", UuidBytes(0x12), 1},
    };
    for (const Case& c : cases) {
        SetSlot(0, mShow);
        Message message;
        message.add_item()->set_uuid(c.uuid);
        mList.Recall(message);
        const std::int64_t expected = c.expected == -1 ? mShow : c.expected == 1 ? mPiano : 0;
        EXPECT_EQ(Slot(0), expected) << c.label;
    }
}

TEST_F(SoundListTest, IsSystemAndUuidAreNeverRead)
{
    mList.GetNameParameter().SetValue(ParameterValue("Mine"), Object::DIRECT);
    Message message;
    message.set_name("Theirs");
    message.set_note("Notes read");
    message.set_is_system(true);
    // This is Piano's uuid, so taking it for the copied-from uuid would give mPiano below instead
    // of 0.
    message.set_uuid(UuidBytes(0x12));
    message.add_item()->set_uuid(UuidBytes(0x34));
    mList.Recall(message);
    EXPECT_FALSE(mList.IsSystem());
    EXPECT_EQ(mList.GetNameParameter().GetRawValue(), "Theirs");
    EXPECT_EQ(mList.GetCopiedFromDatabaseRowId(), 0);

    // A system list keeps its name; notes and slots are still read.
    mList.SetSystem(true);
    message.set_name("Other");
    message.set_note("Second notes");
    // The message now contradicts the list's own flag, which has to stay set.
    message.set_is_system(false);
    message.mutable_item(0)->set_uuid(UuidBytes(0x12));
    mList.Recall(message);
    EXPECT_TRUE(mList.IsSystem());
    EXPECT_EQ(mList.GetNameParameter().GetRawValue(), "Theirs");
    EXPECT_EQ(mList.GetNotesParameter().GetRawValue(), "Second notes");
    EXPECT_EQ(Slot(0), mPiano);
}

TEST_F(SoundListTest, TheCopiedFromRecord)
{
    struct Case {
        const char* label;
        std::string copiedFrom;
        Uuid uuid;
        std::int64_t rowId;
    };
    const std::int64_t show = mShow;
    // An unknown uuid is remembered although its row id is 0. A missing or too short one clears
    // both the uuid and the row id.
    const Case cases[] = {
        {"known", UuidBytes(0x34), OpenSoundDatabase::MakeUuid(0x34), show},
        {"unknown", UuidBytes(0x56), OpenSoundDatabase::MakeUuid(0x56), 0},
        {"absent", "", Uuid(), 0},
        {"short", std::string(15, 'x'), Uuid(), 0},
    };
    for (const Case& c : cases) {
        // Each case starts from a valid Piano record, so a recall that merely left the old one in
        // place would be noticed.
        mList.SetCopiedFromDatabaseUuid(OpenSoundDatabase::MakeUuid(0x12));
        ASSERT_EQ(mList.GetCopiedFromDatabaseRowId(), mPiano);
        Message message;
        message.set_copied_from_uuid(c.copiedFrom);
        mList.Recall(message);
        EXPECT_EQ(mList.GetCopiedFromDatabaseUuid(), c.uuid) << c.label;
        EXPECT_EQ(mList.GetCopiedFromDatabaseRowId(), c.rowId) << c.label;
        // Written only while the list holds a copied-from row.
        Message stored;
        // In the unknown case the list still holds uuid 0x56, but with row id 0 nothing is
        // written.
        mList.Store(stored);
        EXPECT_EQ(stored.copied_from_uuid(), c.rowId != 0 ? c.copiedFrom : std::string()) << c.label;
    }
}

TEST_F(SoundListTest, ItemRecallBindsTheUuid)
{
    SoundListBase::Item* item = mList.GetItem(3);
    ZarnProtocolMessage::SoundList::Item message;
    message.set_uuid(UuidBytes(0x34));
    // Empties the log, so that the single line expected below is the lookup made by this recall.
    // The query holds the uuid as Base64 text, not as raw bytes.
    mDatabase.TakeLog();
    item->Recall(message);
    EXPECT_EQ(item->GetRawValue(), mShow);
    const std::vector<std::string> log = mDatabase.TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "SELECT ID FROM SoundDatabase WHERE UUID='" +
                          UuidToBase64Text(OpenSoundDatabase::MakeUuid(0x34)) + "'");

    // An item alone stores as a SoundList.Item.
    std::string buffer;
    ASSERT_TRUE(item->WriteToBuffer(buffer));
    // The slot is emptied first, so mShow can only come back from the buffer.
    SetSlot(3, 0);
    ASSERT_TRUE(item->ReadFromBuffer(buffer));
    EXPECT_EQ(item->GetRawValue(), mShow);
}

TEST_F(SoundListTest, BufferRoundTripAndAFailedParse)
{
    SetSlot(2, mShow);
    mList.GetNotesParameter().SetValue(ParameterValue("Notes"), Object::DIRECT);
    std::string buffer;
    ASSERT_TRUE(mList.WriteToBuffer(buffer));
    SetList copy{"Copy"};
    ASSERT_TRUE(copy.ReadFromBuffer(buffer));
    EXPECT_EQ(copy.GetItem(2)->GetRawValue(), mShow);
    EXPECT_EQ(copy.GetNotesParameter().GetRawValue(), "Notes");
    EXPECT_NE(copy.DebugString().find("Notes"), std::string::npos);

    // These three bytes do not parse as a message. The failed read must leave slot 2 as the
    // successful one filled it.
    EXPECT_FALSE(copy.ReadFromBuffer(std::string("\x0a\xff\xff", 3)));
    EXPECT_EQ(copy.GetItem(2)->GetRawValue(), mShow);
}

// Slots 7 and 9 hold the same sound and the lower index wins; a sound in no slot gives -1.
TEST_F(SoundListTest, GetIndexOfRowIdFindsTheFirstSlot)
{
    SetSlot(7, mPiano);
    SetSlot(9, mPiano);
    EXPECT_EQ(mList.GetIndexOfRowId(mPiano), 7);
    EXPECT_EQ(mList.GetIndexOfRowId(mShow), -1);
}

// The items share one descriptor, so a single listener on it hears about library changes for all
// of them. Added, removed and changed sounds each cause one call, 3 in all.
TEST_F(SoundListTest, LibraryChangesReachTheItemDescriptorsListeners)
{
    struct Counter : ParameterDescriptorListener {
        void ParameterDescriptorChanged(ParameterDescriptor*) override { ++changes; }
        int changes = 0;
    } counter;
    SoundListItemParameterDescriptor* descriptor = SoundListItemParameterDescriptor::GetShared();
    descriptor->AddListener(&counter);
    SparseSet<long> ids;
    ids.Add(mPiano);
    mLibrary.NotifyListeners(&SoundLibraryBase::Listener::SoundsAdded, ids);
    mLibrary.NotifyListeners(&SoundLibraryBase::Listener::SoundsRemoved, ids);
    mLibrary.NotifyListeners(&SoundLibraryBase::Listener::SoundsChanged, ids);
    EXPECT_EQ(counter.changes, 3);
    // The descriptor is shared and outlives the local counter, which therefore has to be removed
    // here.
    descriptor->RemoveListener(&counter);
}

} // namespace
} // namespace Quorvane
