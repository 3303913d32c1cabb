#pragma once

#include "Parameter/Catalogue/BPMParameterDescriptors.h"
#include "Parameter/Catalogue/IntegerParameterDescriptor.h"
#include "Parameter/Descriptors/StringParameterDescriptor.h"

namespace Quorvane {

// The system tempo, a modulation's note text and the descriptors every
// program patch shares. The system meters' descriptors are the engine's; the
// patch delay time belongs to the time kinds.
struct ProgramPatchDescriptors {
    ProgramPatchDescriptors();

    BPMParameterDescriptors::BPMParameterDescriptor systemTempo;
    StringParameterDescriptor modulationNote;
    IntegerParameterDescriptor pitchTranspose;
    IntegerParameterDescriptor keyFadeRange;
    IntegerParameterDescriptor velocityFadeRange;
    IntegerParameterDescriptor triggerType;
};

const ProgramPatchDescriptors& GetProgramPatchDescriptors();

// 1 − nextafter(1, 0) = 2^−24, the gap below 1.0 in single precision.
float GetProgramPatchBelowOneGap();

} // namespace Quorvane
