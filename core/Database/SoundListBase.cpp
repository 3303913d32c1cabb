/*
 * Gives a sound list its parameters and carries it to and from its stored message. Slots hold row
 * ids in memory but UUIDs in storage, so Store and Recall hand each slot to Item, which converts
 * through the shared slot descriptor. The number of slots comes from the derived class through
 * GetNumItems and GetItem, and it decides how many message entries are written or read.
 */
#include "Database/SoundListBase.h"

#include <algorithm>

#include "Database/SoundListItemParameterDescriptor.h"
#include "Database/SoundListRegistry.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/SoundListDescriptors.h"

namespace Quorvane {

namespace {

// Only a pointer to this array is handed out, with no length, so the 0 has to stay last as the end
// mark.
constexpr int kSoundListDataTypes[] = {ZarnProtocolMessage::SoundDatabase::DATA_TYPE_SOUND_LIST, 0};

// The row id of the row holding the UUID, 0 for none.
std::int64_t FindRowIdOfUuid(const Uuid& uuid)
{
    return SoundListItemParameterDescriptor::GetShared()->ConvertValueFromStorage(ParameterValue(uuid)).GetAsInt64();
}

} // namespace

SoundListBase::Item::Item()
{
    Initialize("", SoundListItemParameterDescriptor::GetShared(), ParameterValue(std::int64_t{0}), 1);
}

void SoundListBase::Item::Store(ZarnProtocolMessage::SoundList::Item& message) const
{
    const std::int64_t rowId = GetRawValue();
    Uuid uuid;
    // An empty slot skips the lookup and stores the default-constructed UUID.
    if (rowId != 0)
        uuid = SoundListItemParameterDescriptor::GetShared()->ConvertValueToStorage(ParameterValue(rowId)).GetUuid();
    message.set_uuid(uuid.ToBuffer());
}

void SoundListBase::Item::Recall(const ZarnProtocolMessage::SoundList::Item& message)
{
    Uuid uuid;
    if (!UuidFromBuffer(message.uuid(), uuid))
        return;
    SetValue(ParameterValue(FindRowIdOfUuid(uuid)), DIRECT);
}

SoundListBase::SoundListBase(const char* name)
    : TypedStorableObjectBase<ZarnProtocolMessage::SoundList, DatabaseObject<ServerObject>>(name)
{
    // The shared descriptors are const while AddParameter takes a mutable pointer, hence the casts
    // here and below.
    AddParameter(&mName, "Name", const_cast<NameStringParameterDescriptor*>(&GetSharedValueDescriptors().nameString),
                 ParameterValue(""));
    AddParameter(&mNotes, "Notes", const_cast<StringParameterDescriptor*>(&GetSoundListDescriptors().notes),
                 ParameterValue(""));
    SoundListRegistry::Add(this);
}

SoundListBase::~SoundListBase()
{
    SoundListRegistry::Remove(this);
}

const int* SoundListBase::GetDatabaseTypes()
{
    return kSoundListDataTypes;
}

void SoundListBase::Store(ZarnProtocolMessage::SoundList& message) const
{
    // GetNumItems and GetItem are not const, so the cast is needed to reach the slots; they are
    // only read here.
    SoundListBase& self = const_cast<SoundListBase&>(*this);
    message.set_name(mName.GetRawValue());
    message.set_note(mNotes.GetRawValue());
    message.set_is_system(mIsSystem);
    message.clear_copied_from_uuid();
    GetCopiedFromDatabaseUuidBytes(message.mutable_copied_from_uuid());
    const int count = self.GetNumItems();
    for (int i = 0; i < count; ++i) {
        // Existing entries are overwritten in place, so a message can be filled again: with 8
        // slots and 3 entries, entries 0 to 2 are reused and 5 are added.
        ZarnProtocolMessage::SoundList::Item* entry =
            i < message.item_size() ? message.mutable_item(i) : message.add_item();
        self.GetItem(i)->Store(*entry);
    }
    // A message that held more entries keeps exactly one per slot.
    if (message.item_size() > count)
        message.mutable_item()->DeleteSubrange(count, message.item_size() - count);
}

void SoundListBase::Recall(const ZarnProtocolMessage::SoundList& message)
{
    if (!mIsSystem)
        mName.SetValue(ParameterValue(message.name()), DIRECT);
    mNotes.SetValue(ParameterValue(message.note()), DIRECT);
    SetCopiedFromDatabaseUuidBytes(message.copied_from_uuid());
    const int count = GetNumItems();
    // With 8 slots and 5 entries, slots 0 to 4 are read and 5 to 7 emptied below; with 10 entries,
    // the last 2 are ignored and the second loop does not run.
    const int entries = std::min(count, message.item_size());
    for (int i = 0; i < entries; ++i)
        GetItem(i)->Recall(message.item(i));
    for (int i = entries; i < count; ++i)
        GetItem(i)->SetValue(ParameterValue(std::int64_t{0}), DIRECT);
}

void SoundListBase::FillObjectInfo(ZarnProtocolMessage::ObjectInfo& info)
{
    info.set_product(DatabaseObjectLibrary::GetProductNameCode());
}

// Compares raw row ids from slot 0 upwards, so a row listed twice gives its lower index, and a row
// id of 0 finds the first empty slot.
int SoundListBase::GetIndexOfRowId(std::int64_t rowId)
{
    const int count = GetNumItems();
    for (int i = 0; i < count; ++i) {
        if (GetItem(i)->GetRawValue() == rowId)
            return i;
    }
    return -1;
}

} // namespace Quorvane
