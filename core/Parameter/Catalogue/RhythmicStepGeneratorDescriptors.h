#pragma once

#include <string>

#include "Parameter/Catalogue/IntegerParameterDescriptor.h"
#include "Parameter/Catalogue/TableListParameterDescriptor.h"
#include "Parameter/Catalogue/TempoResolutionParameterDescriptor.h"
#include "Parameter/Descriptors/PercentParameterDescriptor.h"
#include "Parameter/Descriptors/PiecewiseLinearParameterControlTaper.h"

namespace Quorvane {

// A repeat count: 0 shows "Off", the maximum (101) and above "Inf".
class LoopCountParameterDescriptor : public BasicParameterDescriptor {
public:
    LoopCountParameterDescriptor(const char* name, int minimum, int maximum, bool withModulationIntensity);
    std::string ConvertValueToText(const ParameterValue& value) const override;
};

using ParameterDescriptorGeneratorMasterMode = TableListParameterDescriptor<3, 0>;
using ParameterDescriptorLoopType = TableListParameterDescriptor<3, 0>;
using ParameterDescriptorSequenceMode = TableListParameterDescriptor<2, 0>;
using ParameterDescriptorXFadeType = TableListParameterDescriptor<3, 1>;
using SpeedRatioParameterDescriptor = TableListParameterDescriptor<11, 5>;
using ParameterDescriptorStepType = TableListParameterDescriptor<3, 0>;

namespace TimingLane {
// A speed factor 0.01..100.00 in hundredths, with 1.00 at the middle of its
// control.
class SpeedScaleParameterDescriptor : public ScaledValueParameterDescriptor<100> {
public:
    SpeedScaleParameterDescriptor(const char* name, bool withModulationIntensity, float minimum, float maximum);
    ParameterControlTaper* GetControlTaper() const override { return &mTaper; }

private:
    mutable PiecewiseLinearParameterControlTaper mTaper;
};
} // namespace TimingLane

// The rhythmic step generator's master control, sequence control, timing
// lane and timing steps. The three quantised time descriptors ("RSG Step
// Time", "Master Duration ms", "Duration seconds") belong to the time kinds.
struct RhythmicStepGeneratorDescriptors {
    RhythmicStepGeneratorDescriptors();

    BasicParameterDescriptor masterBaseNoteMultiplier;
    ParameterDescriptorGeneratorMasterMode masterModes;
    ParameterDescriptorLoopType loopTypes;
    LoopCountParameterDescriptor loopRepeat;
    IntegerParameterDescriptor soloStepIndex;
    ParameterDescriptorSequenceMode sequenceModes;
    ParameterDescriptorXFadeType crossfadeModes;
    PercentParameterDescriptor swingPercent;
    SpeedRatioParameterDescriptor speedRatio;
    TimingLane::SpeedScaleParameterDescriptor speedScaling;
    TempoResolutionParameterDescriptor swingResolution;
    BasicParameterDescriptor stepBaseNoteMultiplier;
    ParameterDescriptorStepType stepTypes;
};

const RhythmicStepGeneratorDescriptors& GetRhythmicStepGeneratorDescriptors();

} // namespace Quorvane
