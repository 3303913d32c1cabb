#pragma once

#include <array>
#include <cstdint>

namespace Quorvane {

struct SendBlock;

// The laws by which a track turns its output path, sends and MIDI
// controllers into the gains of a mixer strip (the mixer channel of one
// sounding data). A stereo gain matrix is {left to left, left to right,
// right to left, right to right}, the layout of SendBlock::gains.
//
// Threads: any; the "Mixer" thread calls them each block (no lock, no
// allocation, no system call).
namespace MixerStrip {

using Gains = std::array<float, 4>;

// The balance law of a stereo source with gain `gain` and pan `pan` (-1
// fully left .. +1 fully right), with S(x) = sin(x·π/2) and C(x) =
// cos(x·π/2): at or left of the centre, with x = pan + 1 in 0..1, the left
// input keeps `gain` on the left and the right input goes C(x)·gain left and
// S(x)·gain right; right of the centre, with x = pan up to 1, the left input
// goes C(x)·gain left and S(x)·gain right and the right input keeps `gain`
// on the right.
Gains BalanceGains(float gain, float pan);

// What a send receives behind the output: the product O·S of the output's
// matrix and the send's, element (i, j) = O(i, left)·S(left, j) +
// O(i, right)·S(right, j).
Gains SendGains(const Gains& output, const Gains& send);

// The output gain moved by the mixer MIDI control's volume (CC#7) and
// expression (CC#11) controllers, each applied as the square of the
// controller law when its switch is on.
float ApplyControllerGains(float gain, bool volumeOn, int volume, bool expressionOn, int expression);

// Writes a 24-bit route code (kind, index, flag; low byte first) into
// `send`.
void SetRoute(SendBlock& send, std::uint32_t routeCode);

// A send slot that carries nothing: routing 0 and zero gains.
void ClearSend(SendBlock& send);

} // namespace MixerStrip

} // namespace Quorvane
