/*
 * Keeps an integer descriptor's range, type and optional modulation intensity descriptor. The
 * presence of that owned object is what makes the descriptor modulatable; no separate flag exists.
 * The constructor or a derived class sets these values, and the getters return them as stored.
 */
#include "Parameter/Descriptors/BasicParameterDescriptor.h"

#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"

namespace Quorvane {

BasicParameterDescriptor::BasicParameterDescriptor(const char* name, int minimum, int maximum,
                                                   const ParameterTextConverter* text, ParameterType type,
                                                   const ParameterStorageConverter* storage,
                                                   bool withModulationIntensity)
    : IntParameterDescriptor(name, text, storage), mMinimum(minimum), mMaximum(maximum), mType(type)
{
    // Done in the body, once range and type are set, because the new object receives this
    // descriptor's address. Virtual calls made on it now reach this class's versions, not those of
    // a derived class.
    if (withModulationIntensity)
        CreateModulationIntensityDescriptor();
}

BasicParameterDescriptor::BasicParameterDescriptor(const char* name, const ParameterTextConverter* text,
                                                   const ParameterStorageConverter* storage)
    : BasicParameterDescriptor(name, 0, 0, text, NUMERIC_INT, storage, false)
{
}

BasicParameterDescriptor::~BasicParameterDescriptor()
{
    // The intensity descriptor was created with a pointer to this one, so it goes while this
    // object's members still exist.
    mModulationIntensity.reset();
}

int BasicParameterDescriptor::GetMinimumInt() const
{
    return mMinimum;
}

int BasicParameterDescriptor::GetMaximumInt() const
{
    return mMaximum;
}

ParameterDescriptor::ParameterType BasicParameterDescriptor::GetType() const
{
    return mType;
}

bool BasicParameterDescriptor::CanModulate() const
{
    return mModulationIntensity != nullptr;
}

ModulationIntensityParameterDescriptor* BasicParameterDescriptor::GetModulationIntensityDescriptor() const
{
    // The caller gets no ownership, and null when the descriptor is not modulatable.
    return mModulationIntensity.get();
}

void BasicParameterDescriptor::SetRange(int minimum, int maximum)
{
    mMinimum = minimum;
    mMaximum = maximum;
}

void BasicParameterDescriptor::SetModulationIntensityDescriptor(
    std::unique_ptr<ModulationIntensityParameterDescriptor> intensity)
{
    // Any earlier intensity descriptor is destroyed here, so pointers obtained from the getter
    // before this call must not be used afterwards.
    mModulationIntensity = std::move(intensity);
}

void BasicParameterDescriptor::CreateModulationIntensityDescriptor()
{
    mModulationIntensity = std::make_unique<ModulationIntensityParameterDescriptor>(this, nullptr, nullptr, 0);
}

} // namespace Quorvane
