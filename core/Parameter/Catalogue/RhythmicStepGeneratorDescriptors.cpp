/*
 * Describes the parameters of the rhythmic step generator: choices made of texts paired with
 * stored values, a repeat count with words at its ends, and a speed factor whose modulation
 * intensity is shown as a multiplier. GetRhythmicStepGeneratorDescriptors builds the whole set on
 * its first call and returns the same set afterwards.
 */
#include "Parameter/Catalogue/RhythmicStepGeneratorDescriptors.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "Parameter/Descriptors/IntegerNumberParameterTextConverter.h"
#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"

namespace Quorvane {

namespace {

// Texts pair by position with the value lists in the RhythmicStepGeneratorDescriptors constructor;
// this table's values start at 1, so position 0 is stored as 1.
constexpr const char* kMasterModeTexts[] = {"Master Sequence Control Only", "Master Duration", "Slave To Master"};
constexpr const char* kLoopTypeTexts[] = {"Forward", "Backward/Forward", "Backward"};
constexpr const char* kSequenceModeTexts[] = {"Time", "Tempo"};
constexpr const char* kXFadeTypeTexts[] = {"Off", "Time", "Tempo"};
// "Normal" sits at position 5, the second template argument of SpeedRatioParameterDescriptor. A
// ratio inserted before it shifts that position, and the array size and value list must grow too.
constexpr const char* kSpeedRatioTexts[] = {"1/4", "1/3", "1/2", "2/3", "3/4", "Normal", "4/3", "3/2", "2x", "3x", "4x"};
// Position and stored value part at the end: "Gate" is position 2 but is stored as 3.
constexpr const char* kStepTypeTexts[] = {"Note", "Rest", "Gate"};

const ParameterTextConverter* UnsignedIntegerText()
{
    return &IntegerNumberParameterTextConverter<false>::GetInstance();
}

} // namespace

LoopCountParameterDescriptor::LoopCountParameterDescriptor(const char* name, int minimum, int maximum,
                                                           bool withModulationIntensity)
    : BasicParameterDescriptor(name, minimum, maximum, nullptr, NUMERIC_INT, nullptr, withModulationIntensity)
{
}

std::string LoopCountParameterDescriptor::ConvertValueToText(const ParameterValue& value) const
{
    // ClipValue works in place, so a copy is clipped and the caller's value stays as it was.
    ParameterValue clipped(value);
    ClipValue(clipped);
    const int count = clipped.GetAsInt();
    if (count == 0)
        return "Off";
    // The limit is the descriptor's own maximum, not a literal: with loopRepeat's 0..101, 100
    // still shows as a number, while 101 and 500 show "Inf".
    if (count >= GetMaximumInt())
        return "Inf";
    return BasicParameterDescriptor::ConvertValueToText(value);
}

TimingLaneSpeedScaleParameterIntensity::TimingLaneSpeedScaleParameterIntensity(BasicParameterDescriptor* target)
    : ModulationIntensityParameterDescriptor(target, nullptr, nullptr, kKind)
{
}

std::string TimingLaneSpeedScaleParameterIntensity::ConvertValueToText(const ParameterValue& value) const
{
    ParameterValue clipped(value);
    ClipValue(clipped);
    const int intensity = clipped.GetAsInt();
    // The intensity counts hundredths of an octave: 100 gives "x2.00", -100 gives "x0.50", and 1
    // gives 2^0.01 = 1.007, shown as "x1.01".
    const double factor = std::exp2(static_cast<double>(intensity) * 0.01);
    char text[48];
    std::snprintf(text, sizeof text, "x%.2f%s", factor, intensity == 0 ? " (Off)" : "");
    return text;
}

// The base is told false for modulation so that it does not build an intensity of its own; the
// special one is attached in the body, once the base is complete.
TimingLaneSpeedScaleParameterDescriptor::TimingLaneSpeedScaleParameterDescriptor(const char* name,
                                                                                 bool withModulationIntensity,
                                                                                 float minimum, float maximum)
    : ScaledValueParameterDescriptor<100>(name, nullptr, false, minimum, maximum)
{
    if (withModulationIntensity)
        SetModulationIntensityDescriptor(std::make_unique<TimingLaneSpeedScaleParameterIntensity>(this));
    // Points are in hundredths. For speedScaling they are 1, 100, 1000 and 10000 at 0, 0.5, 0.75
    // and 1. The two middle values are fixed, so the points ascend only if the minimum is below
    // 1.00 and the maximum above 10.00.
    mTaper.AddBreakpoint(ParameterValue(std::int32_t{GetMinimumInt()}), 0.0f, 0.0f);
    mTaper.AddBreakpoint(ParameterValue(std::int32_t{100}), 0.5f, 0.0f);
    mTaper.AddBreakpoint(ParameterValue(std::int32_t{1000}), 0.75f, 0.0f);
    mTaper.AddBreakpoint(ParameterValue(std::int32_t{GetMaximumInt()}), 1.0f, 0.0f);
}

// Names do not identify a descriptor here: "Modes" and "Base Note Multiplier" each occur twice.
// Each braced list needs one stored value per text, in the order of its text table.
RhythmicStepGeneratorDescriptors::RhythmicStepGeneratorDescriptors()
    : stepTime("RSG Step Time", 0.0f, 10.0f, 10.0f, 10.0f),
      masterDuration("Master Duration ms", 1.0f / RhythmicStepGeneratorDurationParameterDescriptor::kQuantaPerSecond,
                     120.0f, 120.0f, 120.0f),
      masterBaseNoteMultiplier("Base Note Multiplier", 1, 32, UnsignedIntegerText(), ParameterDescriptor::NUMERIC_INT,
                               nullptr, true),
      // GENERATOR_MODE_MASTER_SEQUENCE_CONTROL, _MASTER_LOOP_DURATION, _SLAVE_TO_MASTER.
      masterModes("Master Modes", kMasterModeTexts, {1, 2, 3}),
      loopTypes("Loop Types", kLoopTypeTexts, {0, 1, 2}),
      loopRepeat("Loop Repeat", 0, 101, true),
      soloStepIndex("Solo Step Index", -1, 64, &IntegerNumberParameterTextConverter<true>::GetInstance(),
                    ParameterDescriptor::NUMERIC_INT, nullptr, true),
      sequenceModes("Modes", kSequenceModeTexts, {0, 1}),
      crossfadeModes("Modes", kXFadeTypeTexts, {0, 1, 2}),
      swingPercent("Swing Percent", nullptr, true, -300, 300),
      speedRatio("Speed Ratio", kSpeedRatioTexts, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true),
      speedScaling("Speed Scaling", true, 0.01f, 100.0f),
      swingResolution("Swing Resolution", true),
      stepBaseNoteMultiplier("Base Note Multiplier", 1, 32, UnsignedIntegerText(), ParameterDescriptor::NUMERIC_INT,
                             nullptr, true),
      stepDuration("Duration seconds", 0.0f, 10.0f, 10.0f, 10.0f),
      // STEP_TYPE_NOTE, _REST, _GATE (3).
      stepTypes("Step Types", kStepTypeTexts, {0, 1, 3})
{
}

const RhythmicStepGeneratorDescriptors& GetRhythmicStepGeneratorDescriptors()
{
    static const RhythmicStepGeneratorDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
