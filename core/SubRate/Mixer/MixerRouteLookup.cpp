/*
 * Turns a packed route code into a pointer to the block of samples a side chain reads, without
 * copying anything. The code is split into kind, index and flag, the slot is range-checked once,
 * and the kind then picks the buffer.
 */
#include "SubRate/Mixer/MixerRouteLookup.h"

#include <cstddef>

#include "Parameter/Catalogue/SilentAudioBlock.h"
#include "SubRate/Mixer/BusBufferSet.h"
#include "SubRate/Mixer/MixerRouteCode.h"

namespace Quorvane {

const float* LookUpMixerRoute(const BusBufferSet& buffers, std::uint32_t routeCode, int soundingIndex,
                              const float* own)
{
    // For example 0x010203 gives kind 3 (a bus), index 2 and flag 1, so bus 2 of the previous
    // frame set.
    const MixerRouteCode route{routeCode & MixerRouteCode::kMask};
    const std::uint8_t kind = route.GetKind();
    const int index = route.GetIndex();
    const bool previous = route.GetBusFlag() != 0;
    const bool slotValid = soundingIndex >= 0 && soundingIndex < BusBufferSet::kPerformanceSlotCount;
    const std::size_t slot = static_cast<std::size_t>(soundingIndex);

    switch (kind) {
    case MixerRouteCode::kOff:
        return own;
    case MixerRouteCode::kAudioInput:
        return index < buffers.GetInputBlockCount() ? buffers.GetInputBlock(index) : kSilentAudioBlock;
    case MixerRouteCode::kBus: {
        if (!slotValid || index >= BusBufferSet::kBusesPerSlot)
            return kSilentAudioBlock;
        const BusBufferSet::FrameSet& set = previous ? buffers.GetPrevious() : buffers.GetCurrent();
        const FlaggedMixerBuffer& bus = set.slots[slot].buses[static_cast<std::size_t>(index)];
        // The frames mean something only once the flag is set, since the first send of a period
        // stores over whatever they hold.
        return bus.written ? bus.frames.data() : kSilentAudioBlock;
    }
    case MixerRouteCode::kAudioOutput:
        if (!slotValid || index >= BusBufferSet::kOutputsPerSlot)
            return kSilentAudioBlock;
        return buffers.GetPrevious().slots[slot].outputs[static_cast<std::size_t>(index)].read.frames.data();
    default:
        return kSilentAudioBlock;
    }
}

} // namespace Quorvane
