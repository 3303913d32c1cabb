/*
 * Sets up an open sound library whose rows have stored files, and offers helpers to add such pairs
 * and to read either side back. Row and file are linked by a UUID built from a small number, so a
 * test finds a file by that number and a row by the id it was given. Two recorders complete it: a
 * listener that keeps the ids of each notification and counts those that came inside a
 * transaction, and a pools object that lists reload requests.
 */
#pragma once

#include "Bank/Program.pb.h"
#include "Database/SQLiteDatabase.h"
#include "Database/ScopedTransaction.h"
#include "SoundLibraryFixture.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/StoredFile.h"

#include <string>
#include <vector>

namespace Quorvane {

// An open library whose records have stored files.
class StoredRecordFixture : public SoundLibraryFixture {
protected:
    using Record = SoundDatabase::Record;
    using ObjectInfo = ZarnProtocolMessage::ObjectInfo;

    void SetUp() override
    {
        SoundLibraryFixture::SetUp();
        ASSERT_TRUE(Library().OpenDatabase());
        int counter = 0;
        // The lambda keeps its own counter, so generated UUIDs follow a fixed sequence: byte 15 is
        // 1, then 2, and so on. The first byte 0x42 keeps them apart from those of TestUuid, which
        // start with 0x10.
        Library().SetUuidGenerator([counter]() mutable {
            Uuid::Bytes bytes{};
            bytes[0] = 0x42;
            bytes[15] = static_cast<std::uint8_t>(++counter);
            bytes[14] = 0x77;
            return Uuid(bytes);
        });
    }

    static Uuid TestUuid(std::uint8_t n)
    {
        Uuid::Bytes bytes{};
        bytes[0] = 0x10;
        bytes[15] = n;
        return Uuid(bytes);
    }

    // A row and its stored file holding `message` (type, version) and the
    // row's ObjectInfo.
    long AddStored(int dataType, const std::string& name, std::uint8_t n, const google::protobuf::Message& message,
                   const std::string& typeName, int version, ObjectInfo extra = {})
    {
        Record record;
        record.set_data_type(static_cast<ZarnProtocolMessage::SoundDatabase::DataType>(dataType));
        ObjectInfo& info = *record.mutable_info();
        // extra is copied first, so a name or UUID set in it is overwritten by the arguments.
        info = extra;
        info.set_name(name);
        info.set_uuid(TestUuid(n).ToBuffer());
        const long id = static_cast<long>(Database().WriteRecordGetRowId(record));
        // info refers into the record, so the file gets its ObjectInfo from the same object the
        // row was written from.
        EXPECT_TRUE(StoredFile::Write(Library().FindStoredObject(TestUuid(n)), typeName, version, message, &info));
        return id;
    }

    long AddProgram(const std::string& name, std::uint8_t n, int version = 2, ObjectInfo extra = {})
    {
        ZarnProtocolMessage::Program program;
        program.set_name(name);
        return AddStored(4, name, n, program, "Program", version, extra);
    }

    Record ReadRow(long id)
    {
        Record record;
        // A failed lookup marks the test as failed but doesn't stop it; the caller then gets
        // whatever the record holds.
        EXPECT_TRUE(Database().SelectRecordsWhere(ZarnProtocolMessage::SoundDatabase::COLUMN_ID, id, record));
        return record;
    }

    ObjectInfo ReadInfo(std::uint8_t n)
    {
        ObjectInfo info;
        // Reads the copy in the stored file, not the one in the row, so a test can compare the
        // two.
        EXPECT_TRUE(StoredFile::ReadObjectInfo(Library().FindStoredObject(TestUuid(n)), info));
        return info;
    }

    static SparseSet<long> Ids(std::initializer_list<long> ids)
    {
        SparseSet<long> set;
        for (const long id : ids)
            set.Add(id);
        return set;
    }
};

// Records the notifications and whether a transaction was still open on
// the database when each came.
class CommitCheckingListener : public SoundLibraryBase::Listener {
public:
    // Registers on construction and unregisters on destruction, so the library has to outlive the
    // listener.
    explicit CommitCheckingListener(SoundLibrary& library) : mLibrary(library) { library.AddListener(this); }
    ~CommitCheckingListener() override { mLibrary.RemoveListener(this); }

    void SoundsAdded(SoundLibraryBase*, const SparseSet<long>& ids) override { Note(added, ids); }
    void SoundsRemoved(SoundLibraryBase*, const SparseSet<long>& ids) override { Note(removed, ids); }
    void SoundsChanged(SoundLibraryBase*, const SparseSet<long>& ids) override { Note(changed, ids); }

    std::vector<SparseSet<long>> added;
    std::vector<SparseSet<long>> removed;
    std::vector<SparseSet<long>> changed;
    int insideTransaction = 0;

private:
    void Note(std::vector<SparseSet<long>>& list, const SparseSet<long>& ids)
    {
        list.push_back(ids);
        // A final count of zero means that no notification came inside a transaction. The library
        // must have a database whenever one arrives, because the pointer is dereferenced here.
        if (SQLiteDatabase::ScopedTransaction::GetCurrent(*mLibrary.GetDatabase()) != nullptr)
            ++insideTransaction;
    }

    SoundLibrary& mLibrary;
};

} // namespace Quorvane

namespace Quorvane {

// Records the pooled objects the library asks to load again.
class RecordingPools : public SoundLibraryPools {
public:
    void ReloadPooledObject(long rowId, const std::string& storageTypeName) override
    {
        reloads.emplace_back(rowId, storageTypeName);
    }
    std::vector<std::pair<long, std::string>> reloads;
};

} // namespace Quorvane
