/*
 * Turns a reported gain word into hundredths of a decibel and moves a held meter value up to it or
 * back to 0, each by one compare-and-swap against the reading just taken.
 */
#include "SubRate/Mixer/EffectGainReductionMeterBase.h"

#include <cmath>
#include <cstdlib>

namespace Quorvane {

EffectGainReductionMeterBase::EffectGainReductionMeterBase(int floorDb, const char* name)
    : ServerObject(name), mDescriptor(std::make_shared<GainReductionMeterParameterDescriptor>(floorDb))
{
}

int EffectGainReductionMeterBase::ComputeMeterValue(int gainWord, int floorDb)
{
    const int magnitude = std::abs(gainWord);
    float level = 0.0f;
    if (magnitude != 32767) {
        // No gain at all has no level: it reads as the floor.
        if (magnitude == 0)
            return floorDb * 100;
        const float sign = gainWord < 0 ? -1.0f : 1.0f;
        // 16384 is half of full scale, about -6.02 dB, and returns -602; the sign turns -16384
        // into +6.02, which the check above 0 dB makes 0.
        level = sign * 20.0f * std::log10(static_cast<float>(magnitude) * (1.0f / 32768.0f));
    }
    const float floor = static_cast<float>(floorDb);
    if (level < floor)
        level = floor;
    if (level > 0.0f)
        return 0;
    return static_cast<int>(std::lround(level * 100.0f));
}

void EffectGainReductionMeterBase::RaiseHeldValue(TimedMeterValue& meter, int value)
{
    const int held = meter.GetReading();
    // Meter values run from the floor up to 0, so the higher value is the smaller gain reduction.
    if (held < value)
        meter.TryReplaceReading(held, value);
}

void EffectGainReductionMeterBase::ClearHeldValue(TimedMeterValue& meter)
{
    const int held = meter.GetReading();
    if (held < 0)
        meter.TryReplaceReading(held, 0);
}

} // namespace Quorvane
