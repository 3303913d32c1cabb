/*
 * Feeds one held gain-reduction value from the audio object's two-word report, or clears it when
 * there is none, and publishes it as a child parameter.
 */
#include "SubRate/Mixer/MonoEffectGainReductionMeter.h"

namespace Quorvane {

MonoEffectGainReductionMeter::MonoEffectGainReductionMeter(int floorDb, const char* name)
    : EffectGainReductionMeterBase(floorDb, name)
{
    // Called from the constructor, this resolves to this class's own version, not a subclass
    // override.
    AddMeterParameters();
}

void MonoEffectGainReductionMeter::AddMeterParameters()
{
    AddParameter(&mLevel, "Gain Reduction Meter", GetDescriptor().get(), ParameterValue(std::int32_t{0}), 1);
}

void MonoEffectGainReductionMeter::UpdateLevel(std::int16_t* recordMeterPart, const std::int16_t* report)
{
    recordMeterPart[0] = report[0];
    RaiseHeldValue(mLevel, ComputeMeterValue(report[1], GetDescriptor()->GetFloorDb()));
}

void MonoEffectGainReductionMeter::ClearLevel()
{
    ClearHeldValue(mLevel);
}

} // namespace Quorvane
