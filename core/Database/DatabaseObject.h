#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Database/SoundDatabaseRecord.pb.h"
#include "Database/SoundLibraryBase.h"
#include "Database/SparseSet.h"
#include "Engine/Context/Context.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/RecallAction.h"
#include "Storage/ServerObject.h"
#include "Storage/StoredObjectFile.h"
#include "Storage/UndoManagerBase.h"
#include "Storage/Uuid.h"

namespace Quorvane {

class SoundDatabase;
class SoundLibrary;

// The row id of the row whose UUID column holds the UUID's text form (the
// text travels as a bound value). `rowId` is written only when a row is
// found; false otherwise. Failures of the statement are the database
// library's exceptions.
bool GetRowIdForUuid(SoundDatabase& database, const Uuid& uuid, std::int64_t& rowId);

// What database objects use of the sound library, kept out of the template.
// Lookups go to the database of the library the selectors see (no library
// is created for them; none open: nothing is found); writes and recalls use
// the sound library itself, created on first use.
class DatabaseObjectLibrary {
public:
    using Record = ZarnProtocolMessage::SoundDatabase::Record;

    DatabaseObjectLibrary() = delete;

    // The library with an open database, or null with an "ERROR: " line
    // naming `operation`.
    static SoundLibrary* RequireLibrary(const char* operation);
    static SoundDatabase& GetDatabase(SoundLibrary& library);

    // The row of the UUID in the open database; 0 for none, for the null
    // UUID and without a database ("ERROR: " line on a database failure).
    static std::int64_t FindRowIdOfUuid(const Uuid& uuid);
    // The row into `record` (its reference ids kept); false when there is
    // none or no database is open ("ERROR: " line on a database failure).
    static bool ReadRecord(std::int64_t rowId, Record& record);
    static bool ReadRecord(SoundDatabase& database, std::int64_t rowId, Record& record);
    // The UUID stored for the row; the null UUID for none.
    static Uuid FindUuidOfRowId(SoundDatabase& database, std::int64_t rowId);

    // The UUID and the time a write gives a record: a fresh UUID from the
    // library's generator; the time in whole seconds since 1970 when the
    // product says its date and time are valid, else 0.
    static Uuid CreateUuid(SoundLibrary& library);
    static std::uint64_t GetWriteTime(SoundLibrary& library);
    // The product's name code; empty without a library or a product.
    static std::string GetProductNameCode();

    // Writes the record and stages `image` as the stored file of the
    // record's UUID, so that both change together: inside the calling
    // thread's open transaction on the database when there is one (its
    // commit decides, and `afterCommit` runs after it), else in a
    // transaction of its own that commits only when the file is staged and
    // flushed. `afterCommit` gets the row id and runs once after the commit,
    // never after a rollback. Answers the row id written; 0, with nothing
    // changed and `afterCommit` dropped, when the file could not be staged
    // or the commit failed. Exceptions of the database library pass on.
    static std::int64_t WriteRecordAndFile(SoundLibrary& library, Record& record, const std::string& image,
        std::function<void(std::int64_t)> afterCommit);
    // The sounds-changed notification for [rowId, rowId + 1) when the row
    // was replaced, else the sounds-added one.
    static void NotifyWritten(SoundLibrary& library, std::int64_t rowId, bool replaced);

    // The stored file of the UUID as the library places it.
    static std::string GetStoredFilePath(SoundLibrary& library, const Uuid& uuid);
    // For the UUID of an item of one of the maker's factory collections:
    // the stored file of its collection (the UUID with bytes 12 to 15 all
    // 0xFF) and the item's index in it (those bytes, little-endian). False
    // for another UUID, an index above 0x7FFFFFFF and a collection file
    // that is not there.
    static bool FindFactoryCollectionItem(SoundLibrary& library, const Uuid& uuid, std::string& collectionPath,
        int& item);
    static bool IsRegularFile(const std::string& path);

    // Joins the sound library's listeners (the live library and every one
    // created later) and leaves them.
    static void Register(SoundLibraryBase::Listener* listener);
    static void Unregister(SoundLibraryBase::Listener* listener);
};

// An object of the tree that is a sound of the sound database: it writes
// itself as a row with a stored file (WriteToDatabase), loads itself from a
// row (RecallFromDatabase, CopyFromDatabase), remembers the row it was
// written to or loaded from (its origin, "copied from"), and keeps its
// metadata (GetObjectInfo) in step with its child "Name" and, for objects
// that keep their database identity, with later changes of its own row.
//
// Two identities: the own record (a row id and the metadata's UUID; most
// objects hold one only while a write runs or after a recall that takes the
// row's identity) and the origin. After a write an object that does not
// keep its identity is a copy of the new row: no own row, the row as its
// origin.
//
// The own UUID counts only when the metadata's `uuid` is exactly 16 bytes
// long. Without metadata the reads see an empty ObjectInfo; callers of
// GetObjectInfo only read through the pointer.
//
// Threads: control side. WriteToDatabase takes the engine context's
// object-tree lock for writing for its whole run; RecallFromDatabase runs
// under its caller's arrangements and takes it only for its last
// notification. The info mutex guards the metadata; notifications go out
// with it released. SoundsChanged arrives on the thread that changed the
// database.
template <class Base>
class DatabaseObject : public Base, public SoundLibraryBase::Listener {
public:
    using Record = ZarnProtocolMessage::SoundDatabase::Record;
    using ObjectInfo = ZarnProtocolMessage::ObjectInfo;
    using ChangeType = typename Base::ChangeType;
    // The object's listeners, as in every object.
    using Listener = typename Base::Listener;

    enum State : int {
        kIdle = 0,
        kWriting = 1,
        kRecalling = 2,
    };

    using Base::Base;
    // Leaves the sound library's listeners.
    ~DatabaseObject() override;

    // ----- Object interface. -----

    // Loads the origin's metadata on first use (EnsureObjectInfoLoaded).
    ObjectInfo* GetObjectInfo() override;
    // Takes every field but `uuid`, which stays the object's own; then
    // "Name" follows and ObjectInfoChanged goes out.
    void SetObjectInfo(const ObjectInfo& info) override;
    Uuid GetDatabaseUuid() override;
    std::int64_t GetDatabaseRowId() override;
    Uuid GetCopiedFromDatabaseUuid() override { return mCopiedFromUuid; }
    std::int64_t GetCopiedFromDatabaseRowId() override { return mCopiedFromRowId; }
    // Takes the UUID and the row id the database holds for it; 0 when no
    // row holds it, so the origin never names another sound.
    void SetCopiedFromDatabaseUuid(const Uuid& uuid) override;
    // rowId 0 asks for a new row, a UUID for the row of that UUID (replaced
    // when it exists). Without arguments a new sound with a fresh UUID is
    // made. The row and its stored file change together: the row id
    // written, or 0 with the object, the row and the file as they were and
    // nobody told when the file could not be written or the commit failed.
    // Time stamps are 0 until the product's date and time are valid.
    // Exceptions of the database library pass to the caller.
    std::int64_t WriteToDatabase(std::int64_t rowId, const Uuid* uuid) override;
    // EDIT: an undoable copy (CreateCopyFromDatabaseAction) through the
    // object's undo manager (made directly when it has none that keeps a
    // history). Otherwise RecallFromDatabase with the sub-rate processing
    // paused, taking the row's identity only when it is the object's own.
    bool CopyFromDatabase(std::int64_t rowId, ChangeType changeType) override;
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    // ----- Operations added by DatabaseObject, in their fixed order. -----

    // Fills the object's own fields of the metadata before a write.
    virtual void FillObjectInfo(ObjectInfo& info) {}
    // True: a write keeps the new row as the object's own record, and later
    // changes of that row reach the object (SoundsChanged).
    virtual bool KeepsDatabaseIdentity() { return false; }
    virtual void SetDatabaseRowId(std::int64_t rowId);
    // Reads the row's metadata and the sound's stored file (or, for an
    // item of the maker's factory collections, its item of the collection
    // file). With takeRecordIdentity the object becomes that row; without,
    // it keeps its own record and the row becomes its origin. False for a
    // missing row, a missing file and a file that does not read; metadata
    // and origin may have changed by then.
    virtual bool RecallFromDatabase(std::int64_t rowId, bool takeRecordIdentity);
    virtual void DatabaseRowIdChanged(std::int64_t oldRowId, std::int64_t newRowId) {}
    // Owned by the caller.
    virtual CopyFromDatabaseAction* CreateCopyFromDatabaseAction(std::int64_t rowId);
    // `rowRanges`: half-open ranges [first, end) as consecutive pairs. An
    // identity-keeping object whose row lies in one reloads its metadata.
    virtual void SoundsChanged(SoundLibraryBase* library, const std::vector<std::int64_t>& rowRanges);

    // ----- The sound library's notification. -----

    void SoundsChanged(SoundLibraryBase* library, const SparseSet<long>& ids) override;

    // ----- Non-virtual operations. -----

    // The row's metadata replaces the object's, its own `uuid` kept;
    // nothing when the row is missing.
    void LoadObjectInfoFromDatabase(std::int64_t rowId);
    void EnsureObjectInfoLoaded();
    // "Name" := the metadata's name (no undo).
    void SyncNameParameter();
    // The origin's 16 bytes (empty for the null UUID) when the object has
    // an origin row; `bytes` untouched otherwise.
    void GetCopiedFromDatabaseUuidBytes(std::string* bytes) const;
    // For Recall of stored classes: 16 bytes become the origin (its row
    // looked up), any other length clears it; ObjectDatabaseIdChanged
    // follows. Ignored while a recall from the database runs.
    void SetCopiedFromDatabaseUuidBytes(const std::string& bytes);

    int GetDatabaseState() const { return mState.load(); }
    bool IsRegisteredWithLibrary() const { return mRegistered.load(); }

private:
    // Sets the state and puts the previous one back when it goes.
    class StateScope {
    public:
        StateScope(std::atomic<int>& state, int value) : mState(state), mPrevious(state.exchange(value)) {}
        ~StateScope() { mState.store(mPrevious); }
        StateScope(const StateScope&) = delete;
        StateScope& operator=(const StateScope&) = delete;

    private:
        std::atomic<int>& mState;
        int mPrevious;
    };

    Uuid GetOwnUuidLocked() const;
    // Steps of a write once its row is committed.
    void FinishWrite(SoundLibrary& library, std::int64_t oldRowId, std::int64_t newRowId, bool replaced,
        const Uuid& uuid);
    void RegisterWithLibrary();
    ObjectTreeLock& GetTreeLock() { return this->GetContext().GetObjectTreeLock(); }

    Record mRecord;
    Uuid mCopiedFromUuid;
    std::int64_t mCopiedFromRowId = 0;
    std::atomic<bool> mRegistered{false};
    std::atomic<int> mState{kIdle};
    // Recursive: FillObjectInfo and the "Name" hook may read the metadata
    // while it is held.
    mutable std::recursive_mutex mInfoMutex;
};

// ----- Implementation. -----

template <class Base>
DatabaseObject<Base>::~DatabaseObject()
{
    if (mRegistered.load())
        DatabaseObjectLibrary::Unregister(this);
}

template <class Base>
typename DatabaseObject<Base>::ObjectInfo* DatabaseObject<Base>::GetObjectInfo()
{
    EnsureObjectInfoLoaded();
    std::lock_guard lock(mInfoMutex);
    if (!mRecord.has_info())
        return const_cast<ObjectInfo*>(&ObjectInfo::default_instance());
    return mRecord.mutable_info();
}

template <class Base>
void DatabaseObject<Base>::SetObjectInfo(const ObjectInfo& info)
{
    {
        std::lock_guard lock(mInfoMutex);
        std::string uuid = mRecord.info().uuid();
        ObjectInfo& own = *mRecord.mutable_info();
        own = info;
        own.set_uuid(std::move(uuid));
    }
    SyncNameParameter();
    this->NotifyObjectInfoChanged();
}

template <class Base>
Uuid DatabaseObject<Base>::GetDatabaseUuid()
{
    std::lock_guard lock(mInfoMutex);
    return GetOwnUuidLocked();
}

template <class Base>
std::int64_t DatabaseObject<Base>::GetDatabaseRowId()
{
    std::lock_guard lock(mInfoMutex);
    return mRecord.id();
}

template <class Base>
void DatabaseObject<Base>::SetCopiedFromDatabaseUuid(const Uuid& uuid)
{
    mCopiedFromUuid = uuid;
    mCopiedFromRowId = uuid.IsNull() ? 0 : DatabaseObjectLibrary::FindRowIdOfUuid(uuid);
}

template <class Base>
std::int64_t DatabaseObject<Base>::WriteToDatabase(std::int64_t rowId, const Uuid* uuid)
{
    ObjectTreeLock::WriteGuard treeLock(GetTreeLock());
    StateScope state(mState, kWriting);
    SoundLibrary* library = DatabaseObjectLibrary::RequireLibrary("writing an object to the sound database");
    if (library == nullptr)
        return 0;
    SoundDatabase& database = DatabaseObjectLibrary::GetDatabase(*library);
    const std::uint64_t time = DatabaseObjectLibrary::GetWriteTime(*library);

    Record saved;
    {
        std::lock_guard lock(mInfoMutex);
        saved = mRecord;
    }
    // The object, the row and the file stay as they were unless the row is
    // committed.
    bool done = false;
    struct Restore {
        DatabaseObject& object;
        const Record& saved;
        const bool& done;
        ~Restore()
        {
            if (done)
                return;
            std::lock_guard lock(object.mInfoMutex);
            object.mRecord = saved;
        }
    } restore{*this, saved, done};

    Record written;
    const std::int64_t oldRowId = saved.id();
    Uuid chosenUuid;
    {
        std::lock_guard lock(mInfoMutex);
        const Uuid own = GetOwnUuidLocked();
        // The UUID a row id has in the database, or a fresh one.
        auto fallback = [&]() {
            if (rowId != 0) {
                const Uuid stored = DatabaseObjectLibrary::FindUuidOfRowId(database, rowId);
                if (!stored.IsNull())
                    return stored;
            }
            return DatabaseObjectLibrary::CreateUuid(*library);
        };
        if (uuid == nullptr) {
            if (rowId != 0) {
                mRecord.set_id(rowId);
                chosenUuid = own.IsNull() ? fallback() : own;
            } else {
                chosenUuid = DatabaseObjectLibrary::CreateUuid(*library);
                mRecord.set_id(0);
            }
        } else {
            if (rowId == 0)
                GetRowIdForUuid(database, *uuid, rowId);
            mRecord.set_id(rowId);
            chosenUuid = uuid->IsNull() ? fallback() : *uuid;
        }
        ObjectInfo& info = *mRecord.mutable_info();
        info.set_uuid(chosenUuid.ToBuffer());

        if (rowId == 0)
            info.set_created_unix_time(time);
        else if (info.created_unix_time() == 0 && time != 0)
            info.set_created_unix_time(time);
        if (time != 0 || rowId == 0) {
            info.set_last_modified_unix_time(time);
            info.set_last_accessed_unix_time(time);
        }

        const int* types = this->GetDatabaseTypes();
        mRecord.set_data_type(static_cast<ZarnProtocolMessage::SoundDatabase::DataType>(
            types != nullptr ? types[0] : 0));
        FillObjectInfo(info);
        written = mRecord;
    }

    std::string image;
    if (!StoredObjectFile::Serialize(*this, image, &written.info())) {
        std::fprintf(stderr, "ERROR: DatabaseObject: the stored file of \"%s\" could not be made\n",
            written.info().name().c_str());
        return 0;
    }
    const bool replaced = rowId != 0;
    const std::int64_t newRowId = DatabaseObjectLibrary::WriteRecordAndFile(*library, written, image,
        [this, library, oldRowId, replaced, chosenUuid](std::int64_t committedRowId) {
            FinishWrite(*library, oldRowId, committedRowId, replaced, chosenUuid);
        });
    if (newRowId == 0)
        return 0;
    done = true;
    return newRowId;
}

template <class Base>
void DatabaseObject<Base>::FinishWrite(
    SoundLibrary& library, std::int64_t oldRowId, std::int64_t newRowId, bool replaced, const Uuid& uuid)
{
    // Also when the commit was a caller's: the object's own write must not
    // come back to it as a change.
    StateScope state(mState, kWriting);
    {
        std::lock_guard lock(mInfoMutex);
        mRecord.set_id(newRowId);
    }
    this->NotifyObjectInfoChanged();
    if (oldRowId != newRowId) {
        if (!KeepsDatabaseIdentity()) {
            std::lock_guard lock(mInfoMutex);
            mCopiedFromRowId = newRowId;
            mCopiedFromUuid = uuid;
            mRecord.set_id(0);
            mRecord.mutable_info()->clear_uuid();
        }
        DatabaseRowIdChanged(oldRowId, newRowId);
        this->NotifyDatabaseIdChanged();
    }
    DatabaseObjectLibrary::NotifyWritten(library, newRowId, replaced);
    RegisterWithLibrary();
}

template <class Base>
bool DatabaseObject<Base>::CopyFromDatabase(std::int64_t rowId, ChangeType changeType)
{
    if (changeType == Object::EDIT) {
        UndoManagerBase* manager = this->GetUndoManager();
        if (manager != nullptr && manager != GetDefaultUndoManager())
            return manager->Perform(CreateCopyFromDatabaseAction(rowId), std::string());
    }
    bool result = false;
    this->PauseSubrateWhileRunningTask(
        [&] { result = RecallFromDatabase(rowId, rowId == GetDatabaseRowId()); });
    return result;
}

template <class Base>
void DatabaseObject<Base>::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    Base::HandleChildValueChanged(child, changeType);
    if (child == nullptr || child->GetName() == nullptr || std::strcmp(child->GetName(), "Name") != 0)
        return;
    const ParameterValue value = child->GetValue();
    {
        std::lock_guard lock(mInfoMutex);
        mRecord.mutable_info()->set_name(value.IsString() ? value.GetString() : "");
    }
    this->NotifyObjectInfoChanged();
}

template <class Base>
void DatabaseObject<Base>::SetDatabaseRowId(std::int64_t rowId)
{
    std::lock_guard lock(mInfoMutex);
    mRecord.set_id(rowId);
}

template <class Base>
bool DatabaseObject<Base>::RecallFromDatabase(std::int64_t rowId, bool takeRecordIdentity)
{
    StateScope state(mState, kRecalling);
    SoundLibrary* library = DatabaseObjectLibrary::RequireLibrary("loading a sound from the sound database");
    if (library == nullptr)
        return false;
    bool identityChanged = false;
    Uuid loadedUuid;
    {
        std::lock_guard lock(mInfoMutex);
        const std::int64_t ownRowId = mRecord.id();
        std::string ownUuid = mRecord.info().uuid();
        if (!DatabaseObjectLibrary::ReadRecord(DatabaseObjectLibrary::GetDatabase(*library), rowId, mRecord))
            return false;
        UuidFromBuffer(mRecord.info().uuid(), loadedUuid);
        if (!takeRecordIdentity) {
            mRecord.mutable_info()->set_uuid(std::move(ownUuid));
            mRecord.set_id(ownRowId);
            if (mCopiedFromRowId != rowId) {
                mCopiedFromUuid = loadedUuid;
                mCopiedFromRowId = rowId;
                identityChanged = true;
            }
        }
    }
    this->NotifyObjectInfoChanged();
    RegisterWithLibrary();

    bool read = false;
    const std::string path = DatabaseObjectLibrary::GetStoredFilePath(*library, loadedUuid);
    if (DatabaseObjectLibrary::IsRegularFile(path)) {
        std::string name;
        {
            std::lock_guard lock(mInfoMutex);
            name = mRecord.info().name();
        }
        read = this->ReadFromFile(path, nullptr);
        if (read) {
            {
                std::lock_guard lock(mInfoMutex);
                mRecord.mutable_info()->set_name(name);
            }
            SyncNameParameter();
        }
    } else {
        // An item of a factory collection.
        std::string collection;
        int item = 0;
        if (!DatabaseObjectLibrary::FindFactoryCollectionItem(*library, loadedUuid, collection, item))
            return false;
        read = this->ReadFromCollectionFile(collection, 0, item, nullptr);
    }
    if (read && identityChanged) {
        ObjectTreeLock::WriteGuard treeLock(GetTreeLock());
        this->NotifyDatabaseIdChanged();
    }
    return read;
}

template <class Base>
CopyFromDatabaseAction* DatabaseObject<Base>::CreateCopyFromDatabaseAction(std::int64_t rowId)
{
    return new CopyFromDatabaseAction(this, rowId);
}

template <class Base>
void DatabaseObject<Base>::SoundsChanged(SoundLibraryBase* library, const std::vector<std::int64_t>& rowRanges)
{
    if (mState.load() == kWriting || !mRegistered.load() || !KeepsDatabaseIdentity())
        return;
    const std::int64_t rowId = GetDatabaseRowId();
    if (rowId == 0)
        return;
    for (std::size_t i = 0; i + 1 < rowRanges.size(); i += 2) {
        if (rowId >= rowRanges[i] && rowId < rowRanges[i + 1]) {
            LoadObjectInfoFromDatabase(rowId);
            ObjectTreeLock::WriteGuard treeLock(GetTreeLock());
            SyncNameParameter();
            this->NotifyObjectInfoChanged();
            return;
        }
    }
}

template <class Base>
void DatabaseObject<Base>::SoundsChanged(SoundLibraryBase* library, const SparseSet<long>& ids)
{
    const std::vector<long>& boundaries = ids.GetBoundaries();
    SoundsChanged(library, std::vector<std::int64_t>(boundaries.begin(), boundaries.end()));
}

template <class Base>
void DatabaseObject<Base>::LoadObjectInfoFromDatabase(std::int64_t rowId)
{
    Record record;
    if (!DatabaseObjectLibrary::ReadRecord(rowId, record))
        return;
    std::lock_guard lock(mInfoMutex);
    std::string uuid = mRecord.info().uuid();
    mRecord.mutable_info()->Swap(record.mutable_info());
    mRecord.mutable_info()->set_uuid(std::move(uuid));
}

template <class Base>
void DatabaseObject<Base>::EnsureObjectInfoLoaded()
{
    if (KeepsDatabaseIdentity() || mCopiedFromRowId == 0 || mRegistered.load())
        return;
    LoadObjectInfoFromDatabase(mCopiedFromRowId);
    RegisterWithLibrary();
}

template <class Base>
void DatabaseObject<Base>::SyncNameParameter()
{
    Object* name = this->FindChildByName("Name");
    if (name == nullptr)
        return;
    std::string text;
    {
        std::lock_guard lock(mInfoMutex);
        text = mRecord.info().name();
    }
    name->SetValue(ParameterValue(text), Object::DIRECT);
}

template <class Base>
void DatabaseObject<Base>::GetCopiedFromDatabaseUuidBytes(std::string* bytes) const
{
    if (mCopiedFromRowId != 0 && bytes != nullptr)
        UuidToBufferIfNotNull(mCopiedFromUuid, *bytes);
}

template <class Base>
void DatabaseObject<Base>::SetCopiedFromDatabaseUuidBytes(const std::string& bytes)
{
    if (mState.load() == kRecalling)
        return;
    Uuid uuid;
    if (UuidFromBuffer(bytes, uuid)) {
        SetCopiedFromDatabaseUuid(uuid);
    } else {
        mCopiedFromUuid = Uuid();
        mCopiedFromRowId = 0;
    }
    ObjectTreeLock::WriteGuard treeLock(GetTreeLock());
    this->NotifyDatabaseIdChanged();
}

template <class Base>
Uuid DatabaseObject<Base>::GetOwnUuidLocked() const
{
    Uuid uuid;
    UuidFromBuffer(mRecord.info().uuid(), uuid);
    return uuid;
}

template <class Base>
void DatabaseObject<Base>::RegisterWithLibrary()
{
    if (!mRegistered.exchange(true))
        DatabaseObjectLibrary::Register(this);
}

extern template class DatabaseObject<ServerObject>;

} // namespace Quorvane
