#pragma once

#include <cstdint>

namespace Quorvane {

// The 8-bit predictive decoder of encoded sample data, one channel. Each
// code selects a residual from a 256-entry table; the decoded value is the
// residual plus twice a two-tap prediction from the last two values, which
// are kept with the decoded sample in their upper 16 bits.
//
// Plain arithmetic, no allocation; usable on the audio path and by encoders
// that must track the decoder exactly.
struct PcmOscDecoder {
    // Q15 predictor coefficients.
    std::int16_t coefficientA = 0;
    std::int16_t coefficientB = 0;
    // The last decoded value and the one before it.
    std::int32_t previous1 = 0;
    std::int32_t previous2 = 0;

    // The residual of each code, indexed by code + 128. Odd-symmetric; the
    // magnitude of entry k grows as 2^(|k| / 16).
    static const std::int32_t* GetDecodeTable();
    static std::int32_t GetResidual(std::int8_t code) { return GetDecodeTable()[code + 128]; }

    // Starts from two decoded samples (previous1 the later one).
    void Prime(std::int16_t sample1, std::int16_t sample2)
    {
        previous1 = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(sample1)) << 16);
        previous2 = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(sample2)) << 16);
    }

    // The value that `code` would decode to, without changing the state.
    std::int32_t Predict(std::int8_t code) const;
    // Decodes one code and returns the 16-bit sample.
    std::int16_t Decode(std::int8_t code)
    {
        const std::int32_t value = Predict(code);
        previous2 = previous1;
        previous1 = value;
        return static_cast<std::int16_t>(value >> 16);
    }
};

} // namespace Quorvane
