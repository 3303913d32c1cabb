#pragma once

#include <string>

#include "Parameter/Catalogue/IntegerParameterDescriptor.h"
#include "Parameter/Catalogue/TableListParameterDescriptor.h"
#include "Parameter/Catalogue/TempoResolutionParameterDescriptor.h"
#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Descriptors/PercentParameterDescriptor.h"
#include "Parameter/Descriptors/PiecewiseLinearParameterControlTaper.h"
#include "SubRate/Descriptors/RhythmicStepGeneratorDurationParameterDescriptor.h"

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

// The modulation intensity of the timing lane's "Speed": an intensity i
// multiplies the speed by 2^(i / 100) at full source, and its text is that
// factor, "x" and two decimals, with " (Off)" when the factor is exactly 1.
// Its unit text and coarse step are the target's; its kind answers 100.
class TimingLaneSpeedScaleParameterIntensity : public ModulationIntensityParameterDescriptor {
public:
    static constexpr int kKind = 100;
    explicit TimingLaneSpeedScaleParameterIntensity(BasicParameterDescriptor* target);
    std::string ConvertValueToText(const ParameterValue& value) const override;
};

// A speed factor 0.01..100.00 in hundredths, with 1.00 at the middle of its
// control and 10.00 at three quarters (the timing lane's "Speed"); its
// modulation intensity is a TimingLaneSpeedScaleParameterIntensity.
class TimingLaneSpeedScaleParameterDescriptor : public ScaledValueParameterDescriptor<100> {
public:
    TimingLaneSpeedScaleParameterDescriptor(const char* name, bool withModulationIntensity, float minimum, float maximum);
    ParameterControlTaper* GetControlTaper() const override { return &mTaper; }

private:
    mutable PiecewiseLinearParameterControlTaper mTaper;
};

// The rhythmic step generator's master control, sequence control, timing
// lane and timing steps. Members are built in declaration order, which is
// the order of their ids.
struct RhythmicStepGeneratorDescriptors {
    RhythmicStepGeneratorDescriptors();

    // The step sequencers of the wave sequencer: 0 to 10 s.
    RhythmicStepGeneratorDurationParameterDescriptor stepTime;
    // The master control's duration: one quantum (1/750 s) to 120 s.
    RhythmicStepGeneratorDurationParameterDescriptor masterDuration;
    BasicParameterDescriptor masterBaseNoteMultiplier;
    ParameterDescriptorGeneratorMasterMode masterModes;
    ParameterDescriptorLoopType loopTypes;
    LoopCountParameterDescriptor loopRepeat;
    IntegerParameterDescriptor soloStepIndex;
    ParameterDescriptorSequenceMode sequenceModes;
    ParameterDescriptorXFadeType crossfadeModes;
    PercentParameterDescriptor swingPercent;
    SpeedRatioParameterDescriptor speedRatio;
    TimingLaneSpeedScaleParameterDescriptor speedScaling;
    TempoResolutionParameterDescriptor swingResolution;
    BasicParameterDescriptor stepBaseNoteMultiplier;
    // The timing steps' duration: 0 to 10 s.
    RhythmicStepGeneratorDurationParameterDescriptor stepDuration;
    ParameterDescriptorStepType stepTypes;
};

const RhythmicStepGeneratorDescriptors& GetRhythmicStepGeneratorDescriptors();

} // namespace Quorvane
