/*
 * Keeps a list of scale-and-key pairs as child objects and converts it to and from protobuf
 * messages. Changes travel upwards: a parameter informs its entry, the entry informs the list that
 * is its parent, and the list calls the one function set by its owner. Adding and removing entries
 * ends in the same function, so the owner has a single place to react.
 */
#include "Engine/Preferences/GlobalScaleList.h"

#include <cstdio>
#include <string>

#include "Database/DatabaseUuidSelectorParameterDescriptor.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"

namespace Quorvane {

namespace {

template <class Descriptor>
ParameterDescriptor* Use(const Descriptor& descriptor)
{
    // The catalogue's descriptors are constant after static initialisation;
    // parameters hold them through non-const pointers.
    return const_cast<Descriptor*>(&descriptor);
}

} // namespace

GlobalScaleEntry::GlobalScaleEntry(const char* name) : TypedStorableObjectBase(name)
{
    constexpr int kScale = ZarnProtocolMessage::SoundDatabase::DATA_TYPE_SCALE;
    AddParameter(&mScaleId, "Scale Id", DatabaseUuidSelectorParameterDescriptor::GetForDataType(kScale),
                 ParameterValue(Uuid()));
    AddParameter(&mBaseKey, "Base Key", Use(GetSharedValueDescriptors().keySignature),
                 ParameterValue(std::int32_t{0}));
}

GlobalScaleEntry::~GlobalScaleEntry() = default;

// The UUID goes out as its raw bytes, the form from which Recall builds it again with FromBuffer.
void GlobalScaleEntry::Store(ZarnProtocolMessage::ScaleAndKey& message) const
{
    message.set_scale_uuid(mScaleId.GetRawValue().ToBuffer());
    // StoreValue does not change the parameter; it is not declared const.
    const_cast<IntParameter&>(mBaseKey).StoreValue(*message.mutable_base_key());
}

void GlobalScaleEntry::Recall(const ZarnProtocolMessage::ScaleAndKey& message)
{
    mScaleId.SetValue(ParameterValue(Uuid::FromBuffer(message.scale_uuid())), DIRECT);
    mBaseKey.RecallValue(message.base_key());
}

void GlobalScaleEntry::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    ServerObject::HandleChildValueChanged(child, changeType);
    if (child != &mScaleId && child != &mBaseKey)
        return;
    // An entry whose parent is not a scale list, or that has no parent, gives a null pointer here
    // and reports to nobody.
    if (auto* list = dynamic_cast<GlobalScaleList*>(GetParent()))
        list->NotifyEntryChanged();
}

GlobalScaleList::GlobalScaleList() : DynamicSizeObjectGroupBase("Scale List") {}

GlobalScaleList::~GlobalScaleList()
{
    // From here on a notification finds no function, so taking the entries down does not call into
    // the owner.
    mChanged = nullptr;
}

const char* GlobalScaleList::GetChildStorageTypeName()
{
    // Static, because the caller receives a bare pointer into the string and it must stay valid
    // after the return.
    static const std::string name = ZarnProtocolMessage::ScaleAndKey::descriptor()->name();
    return name.c_str();
}

Object* GlobalScaleList::CreateChild(int index)
{
    return new GlobalScaleEntry(GetDynamicChildName(index));
}

void GlobalScaleList::HandleChildrenAdded(int index, int count)
{
    // The base class handles the new entries first, so the change function runs only after that
    // step is complete.
    DynamicSizeObjectGroupBase::HandleChildrenAdded(index, count);
    NotifyEntryChanged();
}

void GlobalScaleList::HandleChildrenRemoved(int index, int count)
{
    DynamicSizeObjectGroupBase::HandleChildrenRemoved(index, count);
    NotifyEntryChanged();
}

void GlobalScaleList::NotifyEntryChanged()
{
    if (mChanged)
        mChanged();
}

// One call can run the change function many times: for the removal, for the creation and for
// values that Recall changes. An owner that wants a single reaction has to collect them, as
// SystemPreferences does while it reads.
void GlobalScaleList::Rebuild(const google::protobuf::RepeatedPtrField<ZarnProtocolMessage::ScaleAndKey>& entries)
{
    const int present = GetNumChildren();
    if (present > 0)
        RemoveChildObjects(0, present, true);
    const int wanted = entries.size();
    if (wanted > 0 && CreateChildObjectsDirectly(0, wanted) != wanted)
        std::fprintf(stderr, "ERROR: SystemPreferences: could not create %d scale list entries\n", wanted);
    const int created = GetNumChildren();
    // Bounded by both counts, so a partly failed creation still fills what exists: with 3 messages
    // and 2 entries, messages 0 and 1 are read and the third is dropped.
    for (int i = 0; i < created && i < wanted; ++i) {
        if (auto* entry = dynamic_cast<GlobalScaleEntry*>(GetChildObject(i)))
            entry->Recall(entries.Get(i));
    }
}

std::vector<ZarnProtocolMessage::ScaleAndKey> GlobalScaleList::GetEntries()
{
    std::vector<ZarnProtocolMessage::ScaleAndKey> result;
    const int count = GetNumChildren();
    result.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (auto* entry = dynamic_cast<GlobalScaleEntry*>(GetChildObject(i))) {
            // The message is appended first and filled in place, which avoids copying a finished
            // one.
            result.emplace_back();
            entry->Store(result.back());
        }
    }
    return result;
}

} // namespace Quorvane
