#pragma once

#include <cstdint>

namespace Quorvane {

class BusBufferSet;

// The block a side-chain input reads for `routeCode` (the 24-bit code of a
// signal selector, see MixerRouteCode; the bits above are ignored) in
// performance slot `soundingIndex`:
// - off (kind 0): `own`, the effect's own input;
// - input: input block `index` of the period;
// - bus: bus `index` of the slot, in the previous frame set when the bus
//   flag is set (the last period's sum), else in the current one (what the
//   channels processed so far this period have sent); silence while the bus
//   is not written;
// - output: output `index` of the slot after its output stage in the last
//   period.
// Any other kind, an index or slot that does not exist: silence (a block of
// 64 zero frames).
//
// Threads: "Mixer" thread. Nothing here allocates, locks or makes a system
// call.
const float* LookUpMixerRoute(const BusBufferSet& buffers, std::uint32_t routeCode, int soundingIndex,
                              const float* own);

} // namespace Quorvane
