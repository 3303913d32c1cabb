#pragma once

#include <cstdint>

#include "Database/DatabaseObject.h"
#include "Database/SoundList.pb.h"
#include "Parameter/IdParameter.h"
#include "Parameter/StringParameter.h"
#include "Storage/TypedStorableObjectBase.h"
#include "Storage/Uuid.h"

namespace Quorvane {

// A sound list (a set list): a name, a notes text and a fixed number of
// slots, each naming a program or a performance of the sound database by its
// row id (0: an empty slot). Stored as ZarnProtocolMessage::SoundList
// ("SoundList", version 0), where each slot holds the record's UUID; reading
// turns the UUIDs back into row ids. As a database object it is a sound of
// the database itself (DATA_TYPE_SOUND_LIST): its row id, UUID and origin
// come from DatabaseObject, and its records carry the product's name code.
//
// Children: "Name", "Notes", then the derived class's "Items". Every sound
// list is in the registry of live sound lists (SoundListRegistry) from its
// construction to its destruction.
//
// Reading takes "Name" only while the list is no system list, never takes
// `is_system` or `uuid`, keeps a 16-byte `copied_from_uuid` with the row id
// the database holds for it (0 for none; any other length clears the
// copied-from record; ignored while the list is recalled from the
// database, which sets the origin itself), fills the slots from the first entries (entries past
// the last slot are ignored, an entry whose UUID is not 16 bytes long leaves
// its slot as it was) and empties the slots after the last entry. Writing
// always writes every slot.
//
// Threads: control side, under the object-tree lock; the UUID lookups run
// SQL on the calling thread's connection of the sound library's database
// (none attached: every row id reads as absent).
class SoundListBase : public TypedStorableObjectBase<ZarnProtocolMessage::SoundList, DatabaseObject<ServerObject>> {
public:
    // One slot: a row id whose descriptor is the shared "Sound List Item".
    // Stored alone as a SoundList.Item ("Item").
    class Item : public TypedStorableObjectBase<ZarnProtocolMessage::SoundList::Item, DatabaseIdParameter> {
    public:
        Item();

        // `uuid`: the 16 bytes of the UUID of the slot's row; 16 zero bytes
        // for an empty slot or a row the database lacks.
        void Store(ZarnProtocolMessage::SoundList::Item& message) const override;
        // A 16-byte `uuid` sets the row id of the row holding it, 0 for none
        // (no undo step); any other length leaves the value as it is.
        void Recall(const ZarnProtocolMessage::SoundList::Item& message) override;
    };

    explicit SoundListBase(const char* name);
    ~SoundListBase() override;

    int GetStorageVersion() override { return ZarnProtocolMessage::SoundList::CURRENT_VERSION; }
    // DATA_TYPE_SOUND_LIST.
    const int* GetDatabaseTypes() override;

    void Store(ZarnProtocolMessage::SoundList& message) const override;
    void Recall(const ZarnProtocolMessage::SoundList& message) override;

    // `product` := the product's name code.
    void FillObjectInfo(ZarnProtocolMessage::ObjectInfo& info) override;

    virtual int GetNumItems() = 0;
    // Null outside 0 .. GetNumItems() - 1.
    virtual Item* GetItem(int index) = 0;
    // The first slot holding the row id, or -1.
    int GetIndexOfRowId(std::int64_t rowId);

    // A system list keeps its name when read.
    bool IsSystem() const { return mIsSystem; }
    void SetSystem(bool system) { mIsSystem = system; }

    StringParameter& GetNameParameter() { return mName; }
    StringParameter& GetNotesParameter() { return mNotes; }

private:
    StringParameter mName;
    StringParameter mNotes;
    bool mIsSystem = false;
};

} // namespace Quorvane
