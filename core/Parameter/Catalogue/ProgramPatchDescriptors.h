#pragma once

#include "Parameter/Catalogue/BPMParameterDescriptors.h"
#include "Parameter/Catalogue/IntegerParameterDescriptor.h"
#include "Parameter/Descriptors/StringParameterDescriptor.h"
#include "SubRate/Modulation/Descriptors/SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor.h"

namespace Quorvane {

// The system tempo, a modulation's note text and the descriptors every
// program patch shares. The system meters' descriptors are the engine's.
// Members are built in declaration order, which is the order of their ids.
struct ProgramPatchDescriptors {
    ProgramPatchDescriptors();

    BPMParameterDescriptors::BPMParameterDescriptor systemTempo;
    StringParameterDescriptor modulationNote;
    IntegerParameterDescriptor pitchTranspose;
    // 0 to 80 s in quanta of 1/750 s; not modulatable.
    SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor patchDelayTime;
    IntegerParameterDescriptor keyFadeRange;
    IntegerParameterDescriptor velocityFadeRange;
    IntegerParameterDescriptor triggerType;
};

const ProgramPatchDescriptors& GetProgramPatchDescriptors();

// 1 − nextafter(1, 0) = 2^−24, the gap below 1.0 in single precision.
float GetProgramPatchBelowOneGap();

} // namespace Quorvane
