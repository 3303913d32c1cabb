/*
 * Supplies the content of a track's arpeggiator slot and forwards to it. CreateObject builds the
 * content for a type, AttachObject gives a standard one the sounding slot remembered here, and the
 * other methods reach it through GetStandardSlot, which yields null for Off, or through GetSlot.
 */
#include "Bank/DynamicArpeggiator.h"

#include "Bank/ArpeggiatorSlot.h"
#include "Parameter/Catalogue/ArpeggiatorDescriptors.h"

namespace Quorvane {

DynamicArpeggiator::DynamicArpeggiator(const char* name) : TypedStorableObjectBase(name)
{
    Initialize(&GetArpeggiatorDescriptors().arpeggiatorType,
               ParameterValue(std::int32_t{static_cast<int>(DynamicArpeggiatorType::Off)}));
}

DynamicArpeggiator::~DynamicArpeggiator() = default;

ArpeggiatorSlotBase* DynamicArpeggiator::CreateObject(int type)
{
    switch (static_cast<DynamicArpeggiatorType>(type)) {
    case DynamicArpeggiatorType::Off:
        return new ArpeggiatorSlotBase("Arpeggiator");
    case DynamicArpeggiatorType::Standard:
        return new ArpeggiatorSlot(this, IsPerformanceActive());
    }
    return nullptr;
}

void DynamicArpeggiator::AttachObject(ArpeggiatorSlotBase* newObject)
{
    if (auto* standard = dynamic_cast<ArpeggiatorSlot*>(newObject))
        standard->SetSoundingSlot(mSoundingSlot.load(std::memory_order_relaxed));
}

ArpeggiatorSlot* DynamicArpeggiator::GetStandardSlot() const
{
    // The static_cast relies on CreateObject pairing Standard with an ArpeggiatorSlot.
    return GetType() == DynamicArpeggiatorType::Standard ? static_cast<ArpeggiatorSlot*>(GetObject()) : nullptr;
}

bool DynamicArpeggiator::IsArpeggiatorEnabled()
{
    const ArpeggiatorSlot* standard = GetStandardSlot();
    return standard != nullptr && const_cast<ArpeggiatorSlot*>(standard)->GetEnable().IsOn();
}

void DynamicArpeggiator::ReleaseAllNotes(bool forgetHeldKeys)
{
    if (ArpeggiatorSlotBase* slot = GetSlot())
        slot->ReleaseAllNotes(forgetHeldKeys);
}

void DynamicArpeggiator::SetSoundingSlot(int slot)
{
    // Anything but 1 becomes 0, so 2 is kept as 0. Remembered here even while the type is Off, for
    // AttachObject to hand on later.
    mSoundingSlot.store(slot == 1 ? 1 : 0, std::memory_order_relaxed);
    if (ArpeggiatorSlot* standard = GetStandardSlot())
        standard->SetSoundingSlot(slot);
}

void DynamicArpeggiator::Store(Message& message) const
{
    // Off leaves the message untouched: an empty message then reports oneof case 0 and is read
    // back as Off.
    if (ArpeggiatorSlot* standard = GetStandardSlot())
        standard->Store(*message.mutable_arpeggiator_standard());
}

void DynamicArpeggiator::Recall(const Message& message)
{
    // The "Type" descriptor turns the oneof case into the kind: 10 is
    // "Standard", every other case "Off".
    GetTypeParameter().SetValueFromStorage(
        ParameterValue(static_cast<std::int32_t>(message.arpeggiator_type_case())));
    // Asked only after the type is set, since setting it can replace the content.
    if (ArpeggiatorSlot* standard = GetStandardSlot())
        standard->Recall(message.arpeggiator_standard());
}

} // namespace Quorvane
