/*
 * Builds and stores a built-in modulation together with a list of further modulations that act on
 * its Intensity. The constructor adds the list as a child, and each entry made by CreateChild
 * targets the Intensity of the owning BuiltInModulation. Descriptor changes and message transfer
 * go through ModulationBase for the built-in itself first and then cover the entries. Reading a
 * message replaces the whole list, whereas writing one leaves it as it is.
 */
#include "SubRate/Modulation/BuiltInModulation.h"

#include "SubRate/Modulation/ModulationContext.h"
#include "SubRate/Modulation/ModulationMatrix.h"
#include "SubRate/Modulation/ModulationSum.h"

namespace Quorvane {

BuiltInModulation::SimpleIntensityModulation::SimpleIntensityModulation(const char* name, BuiltInModulation& owner)
    : ModulationBase(name, &owner.GetIntensity(), owner.GetModulationContext(), -1)
{
}

BuiltInModulation::SimpleIntensityModulationList::SimpleIntensityModulationList(BuiltInModulation& owner)
    : DynamicSizeObjectGroupBase("Intensity Modulations"), mOwner(owner)
{
}

Object* BuiltInModulation::SimpleIntensityModulationList::CreateChild(int index)
{
    return new SimpleIntensityModulation(GetDynamicChildName(index), mOwner);
}

void BuiltInModulation::SimpleIntensityModulationList::HandleChildrenAdded(int index, int count)
{
    ModulationContext* context = mOwner.GetModulationContext();
    // Without a context or a matrix the children get no alias rows, but the base call below still
    // has to run for them.
    if (context != nullptr && context->GetModulationMatrix() != nullptr) {
        for (int i = index; i < index + count; ++i) {
            if (auto* modulation = dynamic_cast<ServerObject*>(GetChildObject(i)))
                ModulationMatrix::AddObjectAliasRow(context->GetModulationMatrix(), modulation, context);
        }
    }
    DynamicSizeObjectGroupBase::HandleChildrenAdded(index, count);
}

BuiltInModulation::BuiltInModulation(const char* name, ParameterBase* target, ModulationContext* context,
                                     int filterIndex)
    : TypedStorableObjectBase(name, target, context, filterIndex), mIntensityModulations(*this)
{
    SetContributionTag(ModulationSum::kBuiltInTag);
    AddChildObject(&mIntensityModulations);
}

// The body runs before members and base classes are destroyed, so Intensity still exists while the
// entries are deleted.
BuiltInModulation::~BuiltInModulation()
{
    // The intensity modulations refer to this object's Intensity.
    if (mIntensityModulations.GetNumChildren() > 0)
        mIntensityModulations.DeleteChildObject(0, mIntensityModulations.GetNumChildren(), DIRECT);
}

int BuiltInModulation::GetFixedCost()
{
    if (ModulationBase::GetFixedCost() == 0)
        return 0;
    // Entries count whether or not they have a source of their own: two of them turn a base cost
    // of 300 into 900.
    return ModulationBase::GetFixedCost() * (1 + mIntensityModulations.GetNumChildren());
}

void BuiltInModulation::AttachIntensityDescriptor(ParameterBase& parent)
{
    // The built-in takes its descriptor first, because its Intensity is then the parent from which
    // the entries take theirs.
    ModulationBase::AttachIntensityDescriptor(parent);
    const int count = mIntensityModulations.GetNumChildren();
    for (int i = 0; i < count; ++i) {
        if (auto* modulation = dynamic_cast<ModulationBase*>(mIntensityModulations.GetChildObject(i)))
            modulation->AttachIntensityDescriptor(GetIntensity());
    }
}

void BuiltInModulation::WriteToMessage(ZarnProtocolMessage::BuiltInModulation& message)
{
    ModulationBase::WriteToMessage(*message.mutable_modulation());
    ZarnProtocolMessage::ModulationList* list = message.mutable_intensity_modulation();
    list->Clear();
    const int count = mIntensityModulations.GetNumChildren();
    for (int i = 0; i < count; ++i) {
        // The message entry is added before the cast is tested, so message and child indices stay
        // equal even if a child is not a ModulationBase.
        ZarnProtocolMessage::Modulation* entry = list->add_modulation();
        if (auto* modulation = dynamic_cast<ModulationBase*>(mIntensityModulations.GetChildObject(i)))
            modulation->WriteToMessage(*entry);
    }
}

void BuiltInModulation::ReadFromMessage(const ZarnProtocolMessage::BuiltInModulation& message)
{
    ModulationBase::ReadFromMessage(message.modulation());
    if (mIntensityModulations.GetNumChildren() > 0)
        mIntensityModulations.DeleteChildObject(0, mIntensityModulations.GetNumChildren(), DIRECT);
    const ZarnProtocolMessage::ModulationList& list = message.intensity_modulation();
    const int created =
        list.modulation_size() > 0 ? mIntensityModulations.CreateChildObject(-1, list.modulation_size(), DIRECT) : 0;
    // Runs to the number of children really created, which leaves surplus stored entries unread
    // when fewer were made.
    for (int i = 0; i < created; ++i) {
        if (auto* modulation = dynamic_cast<ModulationBase*>(mIntensityModulations.GetChildObject(i)))
            modulation->ReadFromMessage(list.modulation(i));
    }
}

void BuiltInModulation::Store(ZarnProtocolMessage::BuiltInModulation& message) const
{
    message.Clear();
    const_cast<BuiltInModulation*>(this)->WriteToMessage(message);
}

void BuiltInModulation::Recall(const ZarnProtocolMessage::BuiltInModulation& message)
{
    ReadFromMessage(message);
}

} // namespace Quorvane
