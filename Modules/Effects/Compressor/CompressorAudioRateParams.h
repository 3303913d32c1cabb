#pragma once

#include <array>
#include <cstdint>

#include "SubRate/Components/EQ/FilterCoefficients.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

class BusBufferSet;

// One block of the Modern Compressor: gains as linear factors, the envelope
// matrix (detector left = m0 L + m1 R, right = m2 L + m3 R of the filtered
// side chain), the envelope's one-pole coefficients, the gain law (dB), the
// side-chain filter section, the delays in frames, the side chain's route
// code and the meter acknowledgements (the sequence numbers the control side
// last read from the processor, left then right).
//
// `buses` is the engine's bus buffer set the side chain reads from (null:
// the side chain is always the effect's own input); it is not owned.
class CompressorAudioRateParams : public EffectAudioRateParams<CompressorAudioRateParams> {
public:
    float inputGain = 0.0f;
    float makeUpGain = 0.0f;
    float sideChainGain = 0.0f;
    std::array<float, 4> envelopeMatrix{};
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    std::int8_t detectionMode = 0;
    bool sideChainMonitor = false;
    std::uint32_t lookAheadDelay = 0;
    std::uint32_t sideChainDelay = 0;
    float threshold = 0.0f;
    float slope = 0.0f;
    float kneeWidth = 0.0f;
    SecondOrderCoefficients sideFilter{};
    std::uint32_t sideChainRoute = 0;
    std::int16_t meterAcknowledgements[2] = {0, 0};
    const BusBufferSet* buses = nullptr;
};

} // namespace Quorvane
