#pragma once

#include <cstdint>
#include <memory>

#include "Parameter/TimedMeterValue.h"
#include "Storage/ServerObject.h"
#include "SubRate/Mixer/GainReductionMeterParameterDescriptor.h"

namespace Quorvane {

// The gain-reduction meter of a dynamics effect: it turns the gain that the
// effect's audio object reports each block into read-only meter values in
// hundredths of a decibel, held until the meter value's timer publishes them.
//
// Threads: the level updates and clears run in the sub-rate pass while the
// timer thread publishes and restarts the same held value: each update makes
// one compare-and-swap attempt and drops its value on contention.
class EffectGainReductionMeterBase : public ServerObject {
public:
    // Both effects use the floor -84 dB and the meter name "Gain Reduction
    // Meter"; their meter values publish every 250 ms.
    static constexpr int kEffectFloorDb = -84;
    static constexpr int kTimerPeriodMs = 250;

    // `name` must outlive the meter. Creates the meter descriptor with the
    // floor and shares it with whoever else holds it.
    EffectGainReductionMeterBase(int floorDb, const char* name);

    // Adds the meter values as children (each subclass's constructor calls
    // it once).
    virtual void AddMeterParameters() = 0;

    const std::shared_ptr<GainReductionMeterParameterDescriptor>& GetDescriptor() const { return mDescriptor; }

    // The meter value in hundredths of a decibel of a reported gain word a
    // (32767 is unity; a level below the floor is the floor, one above 0 dB
    // is 0). Single precision.
    static int ComputeMeterValue(int gainWord, int floorDb);
    // Raises the held value of `meter` to `value` when it is below it, by
    // one compare-and-swap attempt.
    static void RaiseHeldValue(TimedMeterValue& meter, int value);
    // Sets a negative held value to 0 by one compare-and-swap attempt.
    static void ClearHeldValue(TimedMeterValue& meter);

private:
    std::shared_ptr<GainReductionMeterParameterDescriptor> mDescriptor;
};

} // namespace Quorvane
