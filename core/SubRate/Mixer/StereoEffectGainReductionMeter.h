#pragma once

#include <cstdint>

#include "SubRate/Mixer/EffectGainReductionMeterBase.h"

namespace Quorvane {

// Left and right gain-reduction values, the children "Meter Left" and
// "Meter Right" (used by a compressor, whose audio object reports the amount
// of reduction).
class StereoEffectGainReductionMeter : public EffectGainReductionMeterBase {
public:
    explicit StereoEffectGainReductionMeter(int floorDb = kEffectFloorDb,
                                            const char* name = "Gain Reduction Meter");

    void AddMeterParameters() override;

    // Sub-rate pass, once per block while the slot runs the effect's audio
    // object: `report` holds (w0, r0, w1, r1); w0 and w1 are copied into the
    // first two words of `recordMeterPart`, r0 and r1 are the reductions of
    // the left and right channel.
    void UpdateLevels(std::int16_t* recordMeterPart, const std::int16_t* report);
    // Instead, while there is no such audio object.
    void ClearLevels();

    // The gain word of a reported reduction r: 32767 - r, or, when that is
    // negative as a 16-bit number, r - 32767 (a negative gain).
    static int GainOfReduction(std::int16_t reduction);

    TimedMeterValue& GetLeftMeterValue() { return mLeft; }
    TimedMeterValue& GetRightMeterValue() { return mRight; }

private:
    TimedMeterValue mLeft{"", kTimerPeriodMs};
    TimedMeterValue mRight{"", kTimerPeriodMs};
};

} // namespace Quorvane
