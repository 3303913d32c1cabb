/*
 * Ties a stored scale id and base key to a live scale pointer that the sub-rate pass can read. A
 * change of the id arrives in HandleChildValueChanged, which resolves it through the context's
 * scale table; ResolveScale also enters the object in that table's entries, and the destructor
 * takes it out again.
 */
#include "Bank/ScaleAndKey.h"

#include "Bank/Scale.h"
#include "Bank/ScaleSettingsRefresh.h"
#include "Bank/ScaleTable.h"
#include "Database/DatabaseUuidSelectorParameterDescriptor.h"
#include "Engine/Context/Context.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"

namespace Quorvane {

namespace {

ParameterDescriptor* KeyDescriptor()
{
    // The catalogue's descriptors are constant after static initialisation;
    // parameters hold them through non-const pointers.
    return const_cast<KeySignatureParameterDescriptor*>(&GetSharedValueDescriptors().keySignature);
}

} // namespace

ScaleAndKey::ScaleAndKey(const char* name, bool notify) : TypedStorableObjectBase(name), mNotify(notify)
{
    constexpr int kScale = ZarnProtocolMessage::SoundDatabase::DATA_TYPE_SCALE;
    AddParameter(&mScaleId, "Scale Id", DatabaseUuidSelectorParameterDescriptor::GetForDataType(kScale),
                 ParameterValue(Uuid()));
    AddParameter(&mBaseKey, "Base Key", KeyDescriptor(), ParameterValue(std::int32_t{0}));
}

ScaleAndKey::~ScaleAndKey()
{
    // The shared pointer keeps the entries alive by itself, so leaving does not need the table.
    if (mJoined)
        mJoined->Leave(*this);
}

void ScaleAndKey::Store(ZarnProtocolMessage::ScaleAndKey& message) const
{
    message.set_scale_uuid(mScaleId.GetRawValue().ToBuffer());
    // StoreValue does not change the parameter; it is not declared const.
    const_cast<IntParameter&>(mBaseKey).StoreValue(*message.mutable_base_key());
}

void ScaleAndKey::Recall(const ZarnProtocolMessage::ScaleAndKey& message)
{
    mScaleId.SetValue(ParameterValue(Uuid::FromBuffer(message.scale_uuid())), DIRECT);
    mBaseKey.RecallValue(message.base_key());
}

void ScaleAndKey::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    TypedStorableObjectBase::HandleChildValueChanged(child, changeType);
    if (child == &mScaleId) {
        // Without a table the pointer is cleared, so that the scale of the previous id does not go
        // on sounding.
        if (ScaleTable* table = GetContext().GetComponent<ScaleTable>())
            ResolveScale(*table);
        else
            mScale.store(nullptr, std::memory_order_release);
    } else if (child != &mBaseKey) {
        // Other children get the base handling only. The base key passes on without resolving,
        // since GetPitchOffset reads it on each call.
        return;
    }
    // Comes after the resolve, so the refresh is requested with the new scale already in place.
    if (mNotify)
        ScaleSettingsRefresh::Request(GetContext());
}

void ScaleAndKey::ResolveScale(ScaleTable& table)
{
    // Resolving again through the same table skips this, so the entry joins once; with another
    // table it leaves the old entries first.
    if (mJoined != table.GetEntries()) {
        if (mJoined)
            mJoined->Leave(*this);
        mJoined = table.GetEntries();
        mJoined->Join(*this);
    }
    mScale.store(table.FindByUuid(mScaleId.GetRawValue()), std::memory_order_release);
}

std::int32_t ScaleAndKey::GetPitchOffset(int note) const
{
    const Scale* scale = GetScale();
    // The result is 16.16 semitones: 32768 raises the note by half a semitone.
    return scale != nullptr ? scale->GetPitchOffset(note, mBaseKey.GetIntValue()) : 0;
}

} // namespace Quorvane
