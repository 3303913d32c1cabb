#pragma once

#include <cstdint>
#include <type_traits>

namespace Quorvane {

// The head and tail of a performance slot's list of mixer channels (linked
// through the channel blocks' next and previous fields), -1 when empty.
struct MixerChannelChain {
    std::int16_t head = -1;
    std::int16_t tail = -1;
};

static_assert(sizeof(MixerChannelChain) == 4);
static_assert(std::is_trivially_copyable_v<MixerChannelChain>);

} // namespace Quorvane
