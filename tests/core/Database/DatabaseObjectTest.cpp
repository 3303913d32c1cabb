/*
 * Drives sounds through writing to a row plus a stored file, copying back, reloading on change
 * notices, undo and rollback. TestSound is the storable object, and its identity switch decides
 * whether a write gives it a row of its own or makes it a copy of the row written. The fixture
 * opens a library, installs a product whose date validity can be toggled and records the library's
 * notices, so tests can compare object, row, file and notices. The last case does without that
 * fixture and works in a forked child, because its file size limit applies to a whole process.
 */
#include "Database/DatabaseObject.h"

#include "Database/FixedSizeSoundList.h"
#include "Database/ScopedTransaction.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "Database/UuidText.h"
#include "Engine/Context/Context.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/StringParameter.h"
#include "SoundLibraryFixture.h"
#include "Storage/CodedStream.h"
#include "Storage/FileInfo.pb.h"
#include "Storage/StoredFile.h"
#include "Storage/TypedStorableObjectBase.h"
#include "Storage/UndoManager.h"
#include "Storage/UndoableAction.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Quorvane {
namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;
using ZarnProtocolMessage::ObjectInfo;
using SetList = FixedSizeSoundList<64>;

// A program-typed sound with a "Name" and a payload of any size, stored as
// a SoundList message (name and note); whether it keeps its database
// identity is chosen per object.
class TestSound : public TypedStorableObjectBase<ZarnProtocolMessage::SoundList, DatabaseObject<ServerObject>> {
public:
    explicit TestSound(const char* name, bool keepsIdentity = false)
        : TypedStorableObjectBase(name), mKeepsIdentity(keepsIdentity)
    {
        AddParameter(&mName, "Name",
            const_cast<NameStringParameterDescriptor*>(&GetSharedValueDescriptors().nameString), ParameterValue(""));
    }

    // The list of types ends with a 0 entry.
    const int* GetDatabaseTypes() override
    {
        static const int types[] = {Db::DATA_TYPE_PROGRAM, 0};
        return types;
    }
    // The origin's UUID is stored with the name and payload, so a recall can restore it. Without
    // an origin row the getter writes nothing and the field stays empty.
    void Store(ZarnProtocolMessage::SoundList& message) const override
    {
        message.set_name(const_cast<StringParameter&>(mName).GetRawValue());
        message.set_note(mPayload);
        GetCopiedFromDatabaseUuidBytes(message.mutable_copied_from_uuid());
    }
    void Recall(const ZarnProtocolMessage::SoundList& message) override
    {
        mName.SetValue(ParameterValue(message.name()), DIRECT);
        mPayload = message.note();
        SetCopiedFromDatabaseUuidBytes(message.copied_from_uuid());
    }
    // When true, a write makes the new row the object's own; when false, the object is left as a
    // copy of that row.
    bool KeepsDatabaseIdentity() override { return mKeepsIdentity; }
    // Keeps each change as an old and new pair, so a test can check both the ids and how often the
    // callback came.
    void DatabaseRowIdChanged(std::int64_t oldRowId, std::int64_t newRowId) override
    {
        rowIdChanges.emplace_back(oldRowId, newRowId);
    }

    std::string Name() { return mName.GetRawValue(); }
    void SetName(const std::string& name) { mName.SetValue(ParameterValue(name), DIRECT); }

    std::string mPayload;
    std::vector<std::pair<std::int64_t, std::int64_t>> rowIdChanges;

private:
    StringParameter mName;
    bool mKeepsIdentity;
};

// The date starts out invalid, so writes leave time stamps at zero until a test sets dateValid.
class TestProduct : public SoundLibraryProduct {
public:
    std::string GetProductNameCode() override { return "m52730"; }
    bool IsDateAndTimeValid() override { return dateValid; }
    bool dateValid = false;
};

// Stores one id set per notification, which lets tests tell one notice about two rows from two
// notices about one row each.
class SoundsListener : public SoundLibraryBase::Listener {
public:
    void SoundsAdded(SoundLibraryBase*, const SparseSet<long>& ids) override { added.push_back(ids); }
    void SoundsChanged(SoundLibraryBase*, const SparseSet<long>& ids) override { changed.push_back(ids); }
    std::vector<SparseSet<long>> added;
    std::vector<SparseSet<long>> changed;
};

class ObjectEvents : public ObjectListener {
public:
    void ObjectInfoChanged(Object*) override { ++infoChanged; }
    void ObjectDatabaseIdChanged(Object*) override { ++idChanged; }
    int infoChanged = 0;
    int idChanged = 0;
};

SparseSet<long> One(std::int64_t id)
{
    SparseSet<long> set;
    set.Add(static_cast<long>(id));
    return set;
}

class DatabaseObjectTest : public SoundLibraryFixture {
protected:
    // The library has to be open before the services and the listener are attached, and the base
    // fixture's own setup comes before both.
    void SetUp() override
    {
        SoundLibraryFixture::SetUp();
        ASSERT_TRUE(Library().OpenDatabase());
        SoundLibraryServices services;
        services.product = &mProduct;
        Library().InstallServices(services);
        Library().AddListener(&mSounds);
    }
    // The listener is a member of this fixture, so it is detached before the base fixture tears
    // down.
    void TearDown() override
    {
        Library().RemoveListener(&mSounds);
        SoundLibraryFixture::TearDown();
    }

    // An unknown id fails the running test, with the id in the message, and returns an empty
    // record. Callers need no check of their own.
    Db::Record Row(std::int64_t id)
    {
        Db::Record record;
        EXPECT_TRUE(Database().SelectRecordsWhere(Db::COLUMN_ID, id, record)) << id;
        return record;
    }
    // An empty list of types filters nothing, so this counts the rows of all types.
    std::int64_t RowCount()
    {
        std::vector<std::int64_t> ids;
        Database().GetIdsMatchingDataTypes({}, ids);
        return static_cast<std::int64_t>(ids.size());
    }
    // The path is derived from the UUID and need not exist: one test creates a file there, others
    // check whether a write has put one there.
    std::filesystem::path StoredFile(const Uuid& uuid) { return Library().FindStoredObject(uuid); }
    static Uuid UuidOf(const Db::Record& record) { return Uuid::FromBuffer(record.info().uuid()); }

    Context mContext;
    // Declared after the context, so it is installed once the context exists and is undone before
    // the context is destroyed.
    Context::ScopedInstall mInstall{&mContext};
    TestProduct mProduct;
    SoundsListener mSounds;
};

TEST_F(DatabaseObjectTest, WritesWithoutArgumentsMakeNewSoundsAndTheObjectACopyOfTheNewest)
{
    SetList list("Set List");
    list.GetNameParameter().SetValue(ParameterValue("Gig"), Object::DIRECT);
    ObjectEvents events;
    list.AddListener(&events);

    const std::int64_t first = list.WriteToDatabase(0, nullptr);
    ASSERT_NE(first, 0);
    const Uuid firstUuid = UuidOf(Row(first));
    // After the first write the object is a copy of that row, yet writing again without a row id
    // or UUID adds a second row instead of updating the first.
    const std::int64_t second = list.WriteToDatabase(0, nullptr);
    ASSERT_NE(second, 0);
    const Db::Record row = Row(second);
    const Uuid secondUuid = UuidOf(row);

    EXPECT_NE(first, second);
    EXPECT_FALSE(firstUuid.IsNull());
    EXPECT_NE(firstUuid, secondUuid);
    EXPECT_EQ(row.data_type(), Db::DATA_TYPE_SOUND_LIST);
    EXPECT_EQ(row.info().name(), "Gig");
    EXPECT_EQ(row.info().product(), "m52730");
    // The object is a copy of the newest row, with no own record.
    EXPECT_EQ(list.GetDatabaseRowId(), 0);
    EXPECT_TRUE(list.GetDatabaseUuid().IsNull());
    EXPECT_EQ(list.GetCopiedFromDatabaseRowId(), second);
    EXPECT_EQ(list.GetCopiedFromDatabaseUuid(), secondUuid);
    EXPECT_TRUE(list.IsRegisteredWithLibrary());
    // One event of each kind per write, and two writes were made.
    EXPECT_EQ(events.idChanged, 2);
    EXPECT_EQ(events.infoChanged, 2);
    ASSERT_EQ(mSounds.added.size(), 2u);
    EXPECT_EQ(mSounds.added[0], One(first));
    EXPECT_EQ(mSounds.added[1], One(second));
    EXPECT_TRUE(mSounds.changed.empty());

    // Both stored files are in place; the newest reads back with its metadata.
    EXPECT_TRUE(std::filesystem::is_regular_file(StoredFile(firstUuid)));
    // Reading into a separate object shows that the name and metadata really come from the file
    // and not from the state of the writing object.
    SetList copy("Copy");
    ObjectInfo info;
    ASSERT_TRUE(copy.ReadFromFile(StoredFile(secondUuid).string(), &info));
    EXPECT_EQ(copy.GetNameParameter().GetRawValue(), "Gig");
    EXPECT_EQ(Uuid::FromBuffer(info.uuid()), secondUuid);
    EXPECT_EQ(info.product(), "m52730");
    list.RemoveListener(&events);
}

TEST_F(DatabaseObjectTest, AnIdentityKeepingObjectKeepsItsRowAndReplacesIt)
{
    TestSound sound("Sound", true);
    sound.SetName("Pad");
    const std::int64_t row = sound.WriteToDatabase(0, nullptr);
    ASSERT_NE(row, 0);
    const Uuid uuid = sound.GetDatabaseUuid();
    EXPECT_EQ(sound.GetDatabaseRowId(), row);
    EXPECT_EQ(UuidOf(Row(row)), uuid);
    EXPECT_EQ(sound.GetCopiedFromDatabaseRowId(), 0);
    ASSERT_EQ(sound.rowIdChanges.size(), 1u);
    // Before its first write the object has row id 0, so the recorded change goes from 0 to the
    // new row.
    EXPECT_EQ(sound.rowIdChanges[0], std::make_pair(std::int64_t{0}, row));

    sound.SetName("Pad 2");
    // Passing the object's own row updates it in place. The UUID and row count stay the same, and
    // the library announces a change instead of an addition.
    EXPECT_EQ(sound.WriteToDatabase(row, nullptr), row);
    EXPECT_EQ(RowCount(), 1);
    EXPECT_EQ(Row(row).info().name(), "Pad 2");
    EXPECT_EQ(UuidOf(Row(row)), uuid);
    EXPECT_EQ(sound.rowIdChanges.size(), 1u) << "the row id did not change";
    ASSERT_EQ(mSounds.changed.size(), 1u);
    EXPECT_EQ(mSounds.changed[0], One(row));
    EXPECT_EQ(mSounds.added.size(), 1u);
}

TEST_F(DatabaseObjectTest, AUuidOfAnExistingSoundReplacesItsRow)
{
    const Uuid existing = MakerUuid(2, 1, 1, 3);
    const long row = AddRecord(Db::DATA_TYPE_PROGRAM, "Old", existing);
    TestSound sound("Sound");
    sound.SetName("New");
    // The row id is 0, but the UUID already belongs to a row, so that row is found and
    // overwritten. The object does not keep identities and therefore takes the row as its origin.
    EXPECT_EQ(sound.WriteToDatabase(0, &existing), row);
    EXPECT_EQ(RowCount(), 1);
    EXPECT_EQ(Row(row).info().name(), "New");
    EXPECT_EQ(sound.GetCopiedFromDatabaseRowId(), row);
    EXPECT_EQ(sound.GetCopiedFromDatabaseUuid(), existing);
    ASSERT_EQ(mSounds.changed.size(), 1u);
    EXPECT_TRUE(mSounds.added.empty());

    // A null UUID with a row id writes under the UUID that row has.
    const Uuid null;
    EXPECT_EQ(sound.WriteToDatabase(row, &null), row);
    EXPECT_EQ(UuidOf(Row(row)), existing);
    EXPECT_EQ(RowCount(), 1);
}

TEST_F(DatabaseObjectTest, TimeStampsAreZeroUntilTheDateIsSet)
{
    TestSound sound("Sound");
    const std::int64_t row = sound.WriteToDatabase(0, nullptr);
    ObjectInfo info = Row(row).info();
    EXPECT_EQ(info.created_unix_time(), 0u);
    EXPECT_EQ(info.last_modified_unix_time(), 0u);
    EXPECT_EQ(info.last_accessed_unix_time(), 0u);

    mProduct.dateValid = true;
    const std::int64_t dated = sound.WriteToDatabase(0, nullptr);
    info = Row(dated).info();
    // The exact time is unknown to the test, so it asks only for a plausible lower bound.
    EXPECT_GT(info.created_unix_time(), 1600000000u);
    // A new row takes all three stamps from a single time, so they must be equal and not merely
    // close.
    const std::uint64_t stamp = info.created_unix_time();
    EXPECT_EQ(info.last_modified_unix_time(), stamp);
    EXPECT_EQ(info.last_accessed_unix_time(), stamp);

    // An update without a valid date keeps the row's time stamps.
    mProduct.dateValid = false;
    EXPECT_EQ(sound.WriteToDatabase(dated, nullptr), dated);
    info = Row(dated).info();
    EXPECT_EQ(info.created_unix_time(), stamp);
    EXPECT_EQ(info.last_modified_unix_time(), stamp);
    // An update of the undated row with a valid date fills in its creation.
    mProduct.dateValid = true;
    TestSound other("Other");
    // A different object writes to the first row, so the creation time is filled in because of the
    // row's zero stamp and not because of anything the writer remembers.
    EXPECT_EQ(other.WriteToDatabase(row, nullptr), row);
    EXPECT_GT(Row(row).info().created_unix_time(), 0u);
}

TEST_F(DatabaseObjectTest, RecallKeepsTheIdentityOfItsOwnRowAndTakesOtherRowsAsOrigin)
{
    TestSound source("Source");
    source.SetName("Strings");
    source.mPayload = "strings payload";
    // This object keeps no identity, so its two writes produce two separate rows with different
    // payloads.
    const std::int64_t strings = source.WriteToDatabase(0, nullptr);
    source.SetName("Brass");
    source.mPayload = "brass payload";
    const std::int64_t brass = source.WriteToDatabase(0, nullptr);

    TestSound sound("Sound", true);
    ObjectEvents events;
    sound.AddListener(&events);
    // A plain copy only records where the data came from: the row becomes the origin, and the
    // object's own row id stays 0.
    ASSERT_TRUE(sound.CopyFromDatabase(strings, Object::DIRECT));
    EXPECT_EQ(sound.mPayload, "strings payload");
    EXPECT_EQ(sound.Name(), "Strings");
    EXPECT_EQ(sound.GetCopiedFromDatabaseRowId(), strings);
    EXPECT_EQ(sound.GetDatabaseRowId(), 0);
    EXPECT_EQ(events.idChanged, 1);

    // Taking the row's identity, then loading that same row again.
    ASSERT_TRUE(sound.RecallFromDatabase(brass, true));
    EXPECT_EQ(sound.GetDatabaseRowId(), brass);
    EXPECT_EQ(sound.GetDatabaseUuid(), UuidOf(Row(brass)));
    events.idChanged = 0;
    // Loading the object's own row refreshes its data but is not a copy from elsewhere. The origin
    // therefore still names the first row, and no id event is sent.
    ASSERT_TRUE(sound.CopyFromDatabase(brass, Object::DIRECT));
    EXPECT_EQ(sound.mPayload, "brass payload");
    EXPECT_EQ(sound.GetDatabaseRowId(), brass);
    EXPECT_EQ(sound.GetCopiedFromDatabaseRowId(), strings) << "the origin stays";
    EXPECT_EQ(events.idChanged, 0);

    // The database's name wins over the file's.
    Database().UpdateRows(One(strings), {{Db::COLUMN_NAME, Poco::Dynamic::Var(std::string("Renamed"))}});
    ASSERT_TRUE(sound.CopyFromDatabase(strings, Object::DIRECT));
    EXPECT_EQ(sound.Name(), "Renamed");
    EXPECT_EQ(sound.GetObjectInfo()->name(), "Renamed");
    // No row has this id, so the copy reports failure.
    EXPECT_FALSE(sound.CopyFromDatabase(9999, Object::DIRECT));
    sound.RemoveListener(&events);
}

TEST_F(DatabaseObjectTest, AFactoryCollectionItemIsReadThroughTheCollectionCache)
{
    // Items 0..2 of a maker collection file; the records name item 2 and a
    // UUID whose bytes 6 and 7 are not zero.
    const Uuid collection = MakerUuid(2, 7, 1, 0xFFFFFFFF);
    ZarnProtocolMessage::FileInfo header = NewFileInfo();
    // The header announces three SoundList payloads, and the loop below must write exactly that
    // many messages after it.
    AddPayload(header, "SoundList", 0, 3);
    std::string bytes;
    CodedStreamOutput out(bytes);
    ASSERT_TRUE(WriteFileInfo(header, out));
    for (int i = 0; i < 3; ++i) {
        ZarnProtocolMessage::SoundList item;
        item.set_name("Factory " + std::to_string(i));
        item.set_note("item " + std::to_string(i));
        out.WriteMessage(item);
    }
    WriteFile(StoredFile(collection), bytes);

    // It shares its first three arguments with the collection, and the last one is the item's
    // index from zero: 2 selects the third message, whose note is "item 2".
    const Uuid itemUuid = MakerUuid(2, 7, 1, 2);
    const long item = AddRecord(Db::DATA_TYPE_PROGRAM, "Factory Two", itemUuid);
    Uuid::Bytes foreignBytes = itemUuid.GetBytes();
    // Changing this single byte is enough to keep the UUID from being resolved to the collection,
    // so the last copy in this test must fail.
    foreignBytes[6] = 1;
    const long foreign = AddRecord(Db::DATA_TYPE_PROGRAM, "Foreign", Uuid(foreignBytes));
    // The item has no stored file of its own, so its payload can only come out of the collection
    // file.
    ASSERT_FALSE(std::filesystem::exists(StoredFile(itemUuid)));

    TestSound sound("Sound");
    ASSERT_TRUE(sound.CopyFromDatabase(item, Object::DIRECT));
    EXPECT_EQ(sound.mPayload, "item 2");
    EXPECT_EQ(sound.GetCopiedFromDatabaseRowId(), item);
    EXPECT_EQ(sound.GetCopiedFromDatabaseUuid(), itemUuid);
    EXPECT_FALSE(sound.CopyFromDatabase(foreign, Object::DIRECT));
}

TEST_F(DatabaseObjectTest, NameAndMetadataFollowEachOtherAndKeepTheUuid)
{
    TestSound sound("Sound", true);
    sound.WriteToDatabase(0, nullptr);
    const Uuid uuid = sound.GetDatabaseUuid();
    // Setting the name parameter must show up in the metadata; the second half of the test goes
    // the other way, from metadata to name.
    sound.SetName("Lead");
    EXPECT_EQ(sound.GetObjectInfo()->name(), "Lead");

    ObjectInfo info;
    info.set_name("Bass");
    info.set_author("someone");
    // A foreign UUID is put into the metadata on purpose. SetObjectInfo takes over the name and
    // author but must leave the object's own UUID unchanged.
    info.set_uuid(MakerUuid(2, 1, 1, 1).ToBuffer());
    sound.SetObjectInfo(info);
    EXPECT_EQ(sound.Name(), "Bass");
    EXPECT_EQ(sound.GetObjectInfo()->author(), "someone");
    EXPECT_EQ(sound.GetDatabaseUuid(), uuid);
}

TEST_F(DatabaseObjectTest, MetadataOfTheOriginIsLoadedOnDemand)
{
    const Uuid origin = MakerUuid(2, 1, 1, 9);
    const long row = AddRecord(Db::DATA_TYPE_PROGRAM, "Origin", origin);
    TestSound sound("Sound");
    EXPECT_EQ(sound.GetObjectInfo()->name(), "") << "no origin yet";
    // Setting the origin looks up its row id at once but loads no metadata and does not register
    // with the library. Both happen at the first GetObjectInfo below.
    sound.SetCopiedFromDatabaseUuid(origin);
    EXPECT_EQ(sound.GetCopiedFromDatabaseRowId(), row);
    EXPECT_FALSE(sound.IsRegisteredWithLibrary());
    EXPECT_EQ(sound.GetObjectInfo()->name(), "Origin");
    EXPECT_TRUE(sound.GetObjectInfo()->uuid().empty()) << "the own UUID stays";
    EXPECT_TRUE(sound.IsRegisteredWithLibrary());
}

TEST_F(DatabaseObjectTest, AnUnknownOriginUuidClearsTheOriginRow)
{
    const Uuid known = MakerUuid(2, 1, 1, 4);
    const long row = AddRecord(Db::DATA_TYPE_PROGRAM, "Known", known);
    const Uuid unknown = MakerUuid(2, 1, 1, 5);
    struct Case {
        const char* label;
        bool bytes;
    };
    for (const Case c : {Case{"UUID", false}, Case{"bytes", true}}) {
        TestSound sound("Sound");
        // Starting from a known origin gives the object a row id that the unknown UUID then has to
        // clear. Otherwise the new UUID would be paired with the old row.
        sound.SetCopiedFromDatabaseUuid(known);
        ASSERT_EQ(sound.GetCopiedFromDatabaseRowId(), row) << c.label;
        if (c.bytes)
            sound.SetCopiedFromDatabaseUuidBytes(unknown.ToBuffer());
        else
            sound.SetCopiedFromDatabaseUuid(unknown);
        EXPECT_EQ(sound.GetCopiedFromDatabaseUuid(), unknown) << c.label;
        EXPECT_EQ(sound.GetCopiedFromDatabaseRowId(), 0) << c.label;
        std::string stored = "untouched";
        // The object still holds the unknown UUID, but the getter goes by the origin row, which is
        // now 0, and leaves the string as it was.
        sound.GetCopiedFromDatabaseUuidBytes(&stored);
        EXPECT_EQ(stored, "untouched") << c.label << ": no origin row, nothing written";
    }
    // The odd starting value shows that a failed lookup returns false without touching the output.
    std::int64_t found = 77;
    EXPECT_FALSE(GetRowIdForUuid(Database(), unknown, found));
    EXPECT_EQ(found, 77);
    EXPECT_TRUE(GetRowIdForUuid(Database(), known, found));
    EXPECT_EQ(found, row);
}

TEST_F(DatabaseObjectTest, ASoundsChangedRangeReloadsOnlyIdentityKeepingObjectsInside)
{
    for (std::int64_t id = 1; id <= 8; ++id) {
        Db::Record record;
        // Explicit ids from 1 to 8 let the cases below name rows directly.
        record.set_id(id);
        record.set_data_type(Db::DATA_TYPE_PROGRAM);
        record.mutable_info()->set_name("Row " + std::to_string(id));
        record.mutable_info()->set_uuid(MakerUuid(2, 1, 1, static_cast<std::uint32_t>(id)).ToBuffer());
        Database().WriteRecord(record);
    }
    struct Case {
        std::int64_t rowId;
        bool keepsIdentity;
        bool reloads;
    };
    // The notice covers 5 up to but not including 8. Rows 5 and 7 are the first and last inside, 4
    // and 8 lie just outside, and the final case is inside but keeps no identity.
    const Case cases[] = {{7, true, true}, {5, true, true}, {8, true, false}, {4, true, false}, {7, false, false}};
    for (const Case& c : cases) {
        TestSound sound("Sound", c.keepsIdentity);
        // The row has no stored file, so the recall fails, but the object
        // holds the row's identity and listens to the library.
        EXPECT_FALSE(sound.RecallFromDatabase(c.rowId, true));
        // The identity is taken even with keepsIdentity false, so that case differs from the first
        // one in nothing but the flag.
        ASSERT_EQ(sound.GetDatabaseRowId(), c.rowId);
        // The object and its row now have different names. "Changed" therefore proves a reload,
        // and "Local" proves that none took place.
        sound.SetName("Local");
        Database().UpdateRows(One(c.rowId), {{Db::COLUMN_NAME, Poco::Dynamic::Var(std::string("Changed"))}});
        SparseSet<long> range;
        range.AddRange(5, 8);
        Library().NotifySoundsChanged(range);
        EXPECT_EQ(sound.Name(), c.reloads ? "Changed" : "Local") << c.rowId << " " << c.keepsIdentity;
        // Puts the row's name back, because row 7 is used by two cases.
        Database().UpdateRows(One(c.rowId), {{Db::COLUMN_NAME, Poco::Dynamic::Var("Row " + std::to_string(c.rowId))}});
    }
}

TEST_F(DatabaseObjectTest, AnUndoableCopyRestoresThePreviousState)
{
    // A root with a real undo manager, found by the actions through the tree.
    class Root : public ServerObject {
    public:
        using ServerObject::ServerObject;
        UndoManagerBase* GetUndoManager() override { return &manager; }
        UndoManager manager{1000, 10};
    } root("");
    TestSound sound("Sound");
    // The undo actions look up their target through the tree finder, so the sound has to hang
    // below the root before the copy is made.
    root.AddChildObject(&sound);
    UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(&root));

    TestSound source("Source");
    source.SetName("Copied");
    source.mPayload = "copied payload";
    const std::int64_t row = source.WriteToDatabase(0, nullptr);
    sound.SetName("Before");
    sound.mPayload = "before payload";
    // EDIT sends the copy through the undo manager, unlike the DIRECT used by the other tests, and
    // gives Undo something to revert.
    ASSERT_TRUE(sound.CopyFromDatabase(row, Object::EDIT));
    EXPECT_EQ(sound.mPayload, "copied payload");
    EXPECT_EQ(sound.Name(), "Copied");
    ASSERT_TRUE(root.manager.Undo());
    EXPECT_EQ(sound.mPayload, "before payload");
    EXPECT_EQ(sound.Name(), "Before");
    ASSERT_TRUE(root.manager.Redo());
    EXPECT_EQ(sound.mPayload, "copied payload");
    // The finder is set for the whole class and searches from a local root, so it is cleared
    // before that root goes out of scope.
    UndoableAction::SetObjectFinder({});
    // The sound is a local variable, so it is detached from the tree before both objects are
    // destroyed.
    root.RemoveChildObjects(0, 1, false);
}

TEST_F(DatabaseObjectTest, AWriteInsideACallersTransactionFollowsItsCommit)
{
    // The rollback round comes first. Its row and notice must be absent, and the committing round
    // can then expect exactly one of each.
    for (const bool commit : {false, true}) {
        TestSound sound("Sound");
        std::int64_t row = 0;
        Uuid uuid;
        {
            SQLiteDatabase::ScopedTransaction transaction(Database());
            row = sound.WriteToDatabase(0, nullptr);
            ASSERT_NE(row, 0) << commit;
            EXPECT_TRUE(mSounds.added.empty()) << "nobody is told before the commit";
            Db::Record record;
            // The row is already visible inside the transaction, so its UUID can be read now;
            // after a rollback there would be nothing left to read it from.
            ASSERT_TRUE(Database().SelectRecordsWhere(Db::COLUMN_ID, row, record));
            uuid = UuidOf(record);
            transaction.commit = commit;
        }
        EXPECT_EQ(std::filesystem::is_regular_file(StoredFile(uuid)), commit);
        EXPECT_EQ(RowCount(), commit ? 1 : 0);
        EXPECT_EQ(mSounds.added.size(), commit ? 1u : 0u);
        // The write had already answered a row id, but a rollback must also return the object to
        // having no origin.
        EXPECT_EQ(sound.GetCopiedFromDatabaseRowId(), commit ? row : 0);
    }
}

// The stored file cannot be written (the process may not make files larger
// than 1 MiB, the object's file has 2 MiB): no row, no file, nobody told, and
// the object as it was. Runs in a child process, which opens the library
// over its own data root.
TEST(DatabaseObjectFailedWriteTest, AFileThatCannotBeWrittenLeavesNoRowNoFileAndNoNotification)
{
    DatabaseTestFolder folder;
    const std::string root = folder.File("root");
    std::filesystem::create_directories(std::filesystem::path(root) / "Internal");
    // The size limit set below applies to the whole process and its hard part cannot normally be
    // raised again, so it must not touch the process that runs the other tests.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Expectations failing in the child would not reach the parent, so results travel as bits
        // of the exit status: 5, for example, means a row id was answered (1) and the object
        // changed (4).
        int failures = 0;
        // The child inherits the parent's library instance. It is dropped so that the next one
        // opens below this test's root.
        SoundLibrary::DeleteInstance();
        FileSystem::GetInstance()->SetRootPath(root);
        SoundLibrary* library = SoundLibrary::GetInstance();
        if (library == nullptr || !library->OpenDatabase())
            ::_exit(100);
        SoundsListener sounds;
        library->AddListener(&sounds);
        Context context;
        Context::ScopedInstall install(&context);
        TestSound sound("Sound");
        // 2 << 20 is 2097152 bytes, twice the limit of 1048576 set below, so the stored file
        // cannot fit.
        sound.mPayload.assign(2 << 20, 'x');
        ObjectEvents events;
        sound.AddListener(&events);
        ::signal(SIGXFSZ, SIG_IGN);
        // Exceeding the limit normally kills the process with SIGXFSZ. As that signal is ignored,
        // the write fails with an error instead, which WriteToDatabase has to handle.
        rlimit limit{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        if (sound.WriteToDatabase(0, nullptr) != 0)
            failures |= 1;
        if (!sounds.added.empty() || !sounds.changed.empty() || events.infoChanged != 0 || events.idChanged != 0)
            failures |= 2;
        // The object must look as if the write had never been tried: no own row, no origin, and no
        // time stamp or UUID left in its metadata.
        if (sound.GetDatabaseRowId() != 0 || !sound.GetDatabaseUuid().IsNull() ||
            sound.GetCopiedFromDatabaseRowId() != 0 || sound.GetObjectInfo()->created_unix_time() != 0 ||
            !sound.GetObjectInfo()->uuid().empty())
            failures |= 4;
        sound.RemoveListener(&events);
        library->RemoveListener(&sounds);
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status has a meaning only if the child ended by itself and was not killed by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered a row id, 2: told someone, 4: the object changed";

    // The child's data root: no row, no stored file, nothing left staged.
    SoundLibrary::DeleteInstance();
    // Opening the child's root from the parent checks what is really on disk, independent of what
    // the child held in memory.
    FileSystem::GetInstance()->SetRootPath(root);
    SoundLibrary* library = SoundLibrary::GetInstance();
    ASSERT_TRUE(library->OpenDatabase());
    std::vector<std::int64_t> ids;
    library->GetDatabase()->GetIdsMatchingDataTypes({}, ids);
    EXPECT_TRUE(ids.empty());
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(library->GetDataFolder())) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(files.empty()) << files.front();
    // The staging folder may be missing altogether or be empty; a leftover file in it would mean
    // that the failed write was not cleaned up.
    const std::filesystem::path staging = library->GetDatabaseFolder() / "Staging";
    EXPECT_TRUE(!std::filesystem::exists(staging) || std::filesystem::is_empty(staging));
    // Later tests in this process must not go on using a library opened over this test's folder.
    SoundLibrary::DeleteInstance();
    FileSystem::GetInstance()->SetRootPath("");
}

} // namespace
} // namespace Quorvane
