#pragma once

#include <cstdint>

#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// One block of the QEL Wah: the voicing, the sweep's source and the filter
// coefficients at the sweep's two ends.
class QelWahAudioRateParams : public EffectAudioRateParams<QelWahAudioRateParams> {
public:
    enum Type : std::uint8_t { kW470 = 0, kW471 = 1 };
    enum Mode : std::uint8_t { kManual = 0, kAuto = 1 };
    enum AutoPolarity : std::uint8_t { kUp = 0, kDown = 1 };

    std::uint8_t type = kW471;
    std::uint8_t mode = kAuto;
    std::uint8_t autoPolarity = kUp;
    // Frequency coefficients at the toe and the heel end.
    float openCoefficient = 0.0f;
    float closedCoefficient = 0.0f;
    // 0..1.
    float manualPosition = 0.0f;
    // 0..32.
    float autoSensitivity = 0.0f;
    // The envelope's smoothing per frame.
    float autoAttackCoefficient = 0.0f;
};

} // namespace Quorvane
