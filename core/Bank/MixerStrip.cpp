/*
 * Computes the 2x2 gain matrices and the route bytes of a mixer strip from plain values, keeping
 * no state between calls. The matrix from BalanceGains has the layout SendGains expects for both
 * operands, so an output matrix can be multiplied by a send's to give what the send receives.
 * SetRoute and ClearSend write straight into the caller's SendBlock.
 */
#include "Bank/MixerStrip.h"

#include <algorithm>

#include "Engine/Context/VectorMath.h"
#include "SubRate/Mixer/MixerMidiControl.h"
#include "SubRate/Mixer/SendBlock.h"

namespace Quorvane::MixerStrip {

Gains BalanceGains(float gain, float pan)
{
    // Both branches give {gain, 0, 0, gain} where they meet at pan 0. At pan -1, x is 0 and the
    // right input moves wholly to the left: {gain, 0, gain, 0}.
    if (pan <= 0.0f) {
        const float x = std::clamp(pan + 1.0f, 0.0f, 1.0f);
        const float s = VectorSine(Float4(x)).GetLane(0);
        const float c = VectorCosine(Float4(x)).GetLane(0);
        return {gain, 0.0f, c * gain, s * gain};
    }
    const float x = std::min(pan, 1.0f);
    const float s = VectorSine(Float4(x)).GetLane(0);
    const float c = VectorCosine(Float4(x)).GetLane(0);
    return {c * gain, s * gain, 0.0f, gain};
}

Gains SendGains(const Gains& output, const Gains& send)
{
    // Index of (input row, side column) in the layout {ll, lr, rl, rr}.
    auto at = [](const Gains& m, int row, int column) { return m[static_cast<std::size_t>(row * 2 + column)]; };
    Gains result{};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            result[static_cast<std::size_t>(i * 2 + j)] = at(output, i, 0) * at(send, 0, j) +
                                                          at(output, i, 1) * at(send, 1, j);
    return result;
}

float ApplyControllerGains(float gain, bool volumeOn, int volume, bool expressionOn, int expression)
{
    if (volumeOn) {
        const float f = MixerMidiControl::ControllerGain(volume);
        gain *= f * f;
    }
    if (expressionOn) {
        const float f = MixerMidiControl::ControllerGain(expression);
        gain *= f * f;
    }
    return gain;
}

void SetRoute(SendBlock& send, std::uint32_t routeCode)
{
    // Code 0x030201 gives kind 1, index 2 and flag 3; bits above 23 are dropped.
    send.kind = static_cast<std::uint8_t>(routeCode & 0xFFu);
    send.index = static_cast<std::uint8_t>((routeCode >> 8) & 0xFFu);
    send.flag = static_cast<std::uint8_t>((routeCode >> 16) & 0xFFu);
}

void ClearSend(SendBlock& send)
{
    send.kind = 0;
    send.index = 0;
    send.flag = 0;
    send.gains = {};
}

} // namespace Quorvane::MixerStrip
