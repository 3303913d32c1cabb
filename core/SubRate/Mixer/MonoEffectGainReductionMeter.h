#pragma once

#include <cstdint>

#include "SubRate/Mixer/EffectGainReductionMeterBase.h"

namespace Quorvane {

// One gain-reduction value, the child "Gain Reduction Meter" (used by a
// limiter, whose audio object reports the remaining gain).
class MonoEffectGainReductionMeter : public EffectGainReductionMeterBase {
public:
    explicit MonoEffectGainReductionMeter(int floorDb = kEffectFloorDb, const char* name = "Gain Reduction Meter");

    void AddMeterParameters() override;

    // Sub-rate pass, once per block while the slot runs the effect's audio
    // object: `report` holds the words (w, a); w is copied into the first
    // word of `recordMeterPart` (the acknowledgement the audio object reads
    // back), a is the gain the held value is raised to.
    void UpdateLevel(std::int16_t* recordMeterPart, const std::int16_t* report);
    // Instead, while there is no such audio object.
    void ClearLevel();

    TimedMeterValue& GetMeterValue() { return mLevel; }

private:
    TimedMeterValue mLevel{"", kTimerPeriodMs};
};

} // namespace Quorvane
