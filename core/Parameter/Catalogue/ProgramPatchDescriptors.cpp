/*
 * Builds one shared, const set of descriptors for the system tempo, a modulation's note text and
 * the program patch, on the first call of GetProgramPatchDescriptors. Beside it stands a small
 * single-precision constant with its own getter.
 */
#include "Parameter/Catalogue/ProgramPatchDescriptors.h"

#include <cmath>

#include "Parameter/Descriptors/IntegerNumberParameterTextConverter.h"

namespace Quorvane {

namespace {

// Both arguments are floats, which picks the float overload; with doubles the neighbour of 1 would
// be much closer and the gap 2^-53.
const float kBelowOneGap = 1.0f - std::nextafter(1.0f, 0.0f);

const ParameterTextConverter* UnsignedIntegerText()
{
    return &IntegerNumberParameterTextConverter<false>::GetInstance();
}

} // namespace

// Reordering this list changes nothing, since C++ initializes members as the struct declares them;
// moving a member in the struct changes the ids.
ProgramPatchDescriptors::ProgramPatchDescriptors()
    : systemTempo("System Tempo", false, 0.0f, 1000.0f),
      modulationNote("Modulation Note", 256),
      pitchTranspose("Pitch Transpose", -60, 60, &IntegerNumberParameterTextConverter<true>::GetInstance(),
                     ParameterDescriptor::NUMERIC_INT, nullptr, false),
      // Modulated from 0.001 s; scaling reaches up to 5 s.
      patchDelayTime("Patch Delay Time", false, 0.0f, 80.0f, 0.0f, 5.0f, 0.001f,
                     SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor::StepsPerSecond(1)),
      keyFadeRange("Key Fade Range", 0, 127, UnsignedIntegerText(), ParameterDescriptor::NUMERIC_INT, nullptr, false),
      velocityFadeRange("Velocity Fade Range", 0, 126, UnsignedIntegerText(), ParameterDescriptor::NUMERIC_INT, nullptr,
                        false),
      triggerType("TriggerType", 0, 2, UnsignedIntegerText(), ParameterDescriptor::NUMERIC_INT, nullptr, false)
{
}

const ProgramPatchDescriptors& GetProgramPatchDescriptors()
{
    static const ProgramPatchDescriptors descriptors;
    return descriptors;
}

float GetProgramPatchBelowOneGap()
{
    return kBelowOneGap;
}

} // namespace Quorvane
