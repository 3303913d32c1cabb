/*
 * Keeps an editable row's target descriptor in step with the two source selectors of its
 * modulation. The constructor registers the row as a listener on both, and a change of either
 * fetches the descriptor of the owning context anew. The selector pointers are cleared as soon as
 * their objects go, so that the destructor unregisters only from selectors that still exist.
 */
#include "SubRate/Modulation/RowDynamic.h"

#include "Parameter/ParameterBase.h"
#include "SubRate/Modulation/Modulation.h"
#include "SubRate/Modulation/ModulationContext.h"
#include "SubRate/Modulation/ModulationTargetParameterDescriptor.h"

namespace Quorvane {

namespace {

// Uses the fallback context while the modulation has no owning one. It is a free function because
// its result is needed for the base class, before the row's own members exist.
ModulationTargetParameterDescriptor& OwningTargetDescriptor(Modulation& modulation, ModulationContext& fallback)
{
    ModulationContext* owning = modulation.GetOwningContext();
    return (owning != nullptr ? *owning : fallback).GetTargetDescriptor();
}

} // namespace

ModulationMatrix::RowDynamic::RowDynamic(Modulation& modulation, ParameterBase& target, ModulationContext& context)
    : RowModulation(OwningTargetDescriptor(modulation, context), &target, modulation, true),
      mSource(&modulation.GetSource()),
      mIntensityModSource(&modulation.GetIntensityModSource())
{
    mSource->AddListener(this);
    mIntensityModSource->AddListener(this);
}

ModulationMatrix::RowDynamic::~RowDynamic()
{
    UnregisterSelectors();
}

void ModulationMatrix::RowDynamic::UnregisterSelectors()
{
    // The selectors are members of the modulation: they exist while it does.
    if (GetModulationObject() != nullptr) {
        if (mSource != nullptr)
            mSource->RemoveListener(this);
        if (mIntensityModSource != nullptr)
            mIntensityModSource->RemoveListener(this);
    }
    // With both pointers null, a further call finds nothing to remove.
    mSource = nullptr;
    mIntensityModSource = nullptr;
}

void ModulationMatrix::RowDynamic::ObjectValueChanged(Object* object)
{
    // Notifications from objects other than the two selectors do not change the descriptor.
    if (object == nullptr || (object != mSource && object != mIntensityModSource))
        return;
    auto* modulation = dynamic_cast<Modulation*>(GetModulationObject());
    if (modulation == nullptr)
        return;
    // Without an owning context the selector keeps the descriptor it has.
    if (ModulationContext* owning = modulation->GetOwningContext())
        GetTargetSelector().SetParameterDescriptor(&owning->GetTargetDescriptor());
}

void ModulationMatrix::RowDynamic::ObjectDeleted(Object* object)
{
    // A selector goes just before its modulation does.
    if (object == mSource)
        mSource = nullptr;
    else if (object == mIntensityModSource)
        mIntensityModSource = nullptr;
    else
        RowModulation::ObjectDeleted(object);
}

// Only forgets the selectors: they are members of the modulation, so calling RemoveListener on
// them now could reach destroyed objects.
void ModulationMatrix::RowDynamic::ModulationGone()
{
    mSource = nullptr;
    mIntensityModSource = nullptr;
}

} // namespace Quorvane
