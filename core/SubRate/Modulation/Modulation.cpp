/*
 * Adds a second selector and a note text to the basic modulation, both as child objects and in the
 * stored message, and plugs the class into the parameter layer. Once InstallModulationFactory has
 * run, parameters make their modulations through Create, and ModulationInserted gives a new one
 * its row in the matrix.
 */
#include "SubRate/Modulation/Modulation.h"

#include "Parameter/Catalogue/ProgramPatchDescriptors.h"
#include "SubRate/Modulation/Descriptors/ModulationSource.h"
#include "SubRate/Modulation/ModulationContext.h"
#include "SubRate/Modulation/ModulationMatrix.h"
#include "SubRate/Modulation/ModulationSourceId.h"
#include "SubRate/Modulation/ModulationSum.h"

namespace Quorvane {

Modulation::Modulation(const char* name, ParameterBase* target, ModulationContext* context)
    : TypedStorableObjectBase(name, target, context, -1), mIntensityModSource("Intensity Mod Source", context, -1)
{
    SetContributionTag(ModulationSum::kModulationTag);
    // The base constructor has already added Source and Intensity, so this selector and the notes
    // become the third and fourth children.
    AddChildObject(&mIntensityModSource);
    AddParameter(&mNotes, "Notes",
                 const_cast<StringParameterDescriptor*>(&GetProgramPatchDescriptors().modulationNote),
                 ParameterValue(std::string()));
}

void Modulation::WriteToMessage(ZarnProtocolMessage::Modulation& message)
{
    ModulationBase::WriteToMessage(message);
    mIntensityModSource.WriteToMessage(*message.mutable_intensity_mod_source());
    // Copied from the submessage written just above, so the two stored output indices agree; the
    // selector has to be written first.
    message.set_intensity_mod_source_output_index(message.intensity_mod_source().output_index());
    message.set_notes(mNotes.GetRawValue());
}

void Modulation::ReadFromMessage(const ZarnProtocolMessage::Modulation& message)
{
    ModulationBase::ReadFromMessage(message);
    mIntensityModSource.ReadFromMessage(message.intensity_mod_source(), message.intensity_mod_source_output_index());
    mNotes.SetValue(ParameterValue(message.notes()), DIRECT);
}

void Modulation::Store(ZarnProtocolMessage::Modulation& message) const
{
    // Cleared first so that nothing from an earlier use of the message survives. The cast is
    // needed because WriteToMessage is not const.
    message.Clear();
    const_cast<Modulation*>(this)->WriteToMessage(message);
}

void Modulation::Recall(const ZarnProtocolMessage::Modulation& message)
{
    ReadFromMessage(message);
}

void Modulation::ModulationInserted(ParameterBase& parent)
{
    // A parent without a context, or with a context that has no matrix, simply gets no row.
    ModulationContext* context = parent.GetModulationContext();
    if (context == nullptr || context->GetModulationMatrix() == nullptr)
        return;
    context->GetModulationMatrix()->AddDynamicRow(*this, parent, *context);
}

ParameterModulation* Modulation::Create(ParameterBase& parent, const char* name)
{
    return new Modulation(name, &parent, parent.GetModulationContext());
}

void InstallModulationFactory()
{
    SetParameterModulationFactory(&Modulation::Create);
    // ModulatedValueReads uses its kept terms only while exactly this sum function is installed.
    SetModulationSumFunction(&ModulationSum::Sum);
}

} // namespace Quorvane
