#pragma once

#include <cstdint>
#include <vector>

namespace QuorvaneTools {

// The 8-bit predictive format of encoded sample data, one channel at a time.
//
// Each code c (a signed byte) gives a residual from a 256-entry table; the
// decoder adds twice the prediction from its two previous values
// (prev1 × A + prev2 × B, both Q15, rounded) with saturation, and the
// decoded 16-bit sample is the upper half of the 32-bit result.
struct EncodedChannel {
    std::int16_t coefficientA = 0;
    std::int16_t coefficientB = 0;
    std::vector<std::int8_t> codes;
    // The decoder's previous value and the one before it just before frame
    // i is decoded (entry `codes.size()` is the state after the last frame).
    std::vector<std::int32_t> prev1, prev2;
};

// The residual of code c (−128 … 127).
std::int32_t EncodedResidual(int code);

// One decoder step: the new 32-bit value for code c from the state.
std::int32_t DecodeEncodedStep(int code, std::int32_t prev1, std::int32_t prev2, std::int16_t a, std::int16_t b);

// Chooses the coefficients from the signal (order-2 linear prediction) and
// encodes it closed-loop: every code is chosen against the decoder's own
// state, so decoding from the start (state 0, 0) follows the signal.
EncodedChannel EncodeChannel(const std::vector<std::int16_t>& samples);

} // namespace QuorvaneTools
