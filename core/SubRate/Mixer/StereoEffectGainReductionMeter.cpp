/*
 * Turns an effect's four-word report into two held meter values, one per channel. In a block
 * either UpdateLevels raises them or ClearLevels clears them.
 */
#include "SubRate/Mixer/StereoEffectGainReductionMeter.h"

namespace Quorvane {

StereoEffectGainReductionMeter::StereoEffectGainReductionMeter(int floorDb, const char* name)
    : EffectGainReductionMeterBase(floorDb, name)
{
    AddMeterParameters();
}

void StereoEffectGainReductionMeter::AddMeterParameters()
{
    const ParameterValue zero(std::int32_t{0});
    AddParameter(&mLeft, "Meter Left", GetDescriptor().get(), zero, 1);
    AddParameter(&mRight, "Meter Right", GetDescriptor().get(), zero, 1);
}

int StereoEffectGainReductionMeter::GainOfReduction(std::int16_t reduction)
{
    const int gain = 32767 - reduction;
    // Only a negative reduction gets here: -1 gives 32768, which reads as -32768 in 16 bits, so
    // the result is -1 - 32767 = -32768. A reduction of 767 gives 32000 directly.
    if (static_cast<std::int16_t>(gain) < 0)
        return reduction - 32767;
    return gain;
}

void StereoEffectGainReductionMeter::UpdateLevels(std::int16_t* recordMeterPart, const std::int16_t* report)
{
    recordMeterPart[0] = report[0];
    recordMeterPart[1] = report[2];
    const int floorDb = GetDescriptor()->GetFloorDb();
    RaiseHeldValue(mLeft, ComputeMeterValue(GainOfReduction(report[1]), floorDb));
    RaiseHeldValue(mRight, ComputeMeterValue(GainOfReduction(report[3]), floorDb));
}

void StereoEffectGainReductionMeter::ClearLevels()
{
    ClearHeldValue(mLeft);
    ClearHeldValue(mRight);
}

} // namespace Quorvane
