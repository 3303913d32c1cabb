#include "Parameter/ModulatableIntParameterBase.h"

#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"

namespace Quorvane {

void ModulatableIntParameterBase::HandleChildrenAdded(int index, int count)
{
    RegisterInsertedModulations(index, count);
    ParameterBaseWithValue<int>::HandleChildrenAdded(index, count);
}

void ModulatableIntParameterBase::StoreIntValue(int value)
{
    StoreRawValue(value);
    mAudioValue.store(value, std::memory_order_relaxed);
    const ModulationIntensityParameterDescriptor* intensity = GetParameterDescriptor()->GetModulationIntensityDescriptor();
    const double scale = intensity != nullptr ? intensity->GetReciprocal() : 0.0;
    mNormalisedValue.store(static_cast<float>(static_cast<double>(value) * scale), std::memory_order_relaxed);
}

} // namespace Quorvane
