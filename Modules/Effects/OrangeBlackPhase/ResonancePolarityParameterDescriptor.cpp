/*
 * The position in the text array is the parameter value, so the order must match
 * OrangeBlackPhaseResonancePolarity.
 */
#include "Modules/Effects/OrangeBlackPhase/ResonancePolarityParameterDescriptor.h"

namespace Quorvane {

namespace {

const char* const kPolarityTexts[] = {"+", "-"};

} // namespace

ResonancePolarityParameterDescriptor::ResonancePolarityParameterDescriptor(const char* name)
    : FixedStringListParameterDescriptor(name, kPolarityTexts, 2, &mStorageConverter, true, 0)
{
}

} // namespace Quorvane
