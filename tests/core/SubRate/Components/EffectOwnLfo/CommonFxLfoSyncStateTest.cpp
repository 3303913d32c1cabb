/*
 * Checks which phase and increment an effect LFO starts a block with. Sources 1 and 2 take the
 * ramp of the matching common LFO in the given slot and add the offset to its phase; in the other
 * cases the LFO keeps its own clock and ignores the offset.
 */
#include "SubRate/Components/EffectOwnLfo/CommonFxLfoSyncState.h"

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

TEST(CommonFxLfoSyncStateTest, StartPhasesAndIncrementsBySyncSource)
{
    CommonFxLfoRampSet ramps;
    ramps.slot[0].lfo[0] = {1000u, 11, false};
    ramps.slot[0].lfo[1] = {2000u, 22, false};
    ramps.slot[1].lfo[0] = {3000u, 33, false};
    ramps.slot[1].lfo[1] = {0xFFFFFFF0u, 44, false};
    // Written as a difference because 2147483648 does not fit a 32-bit int. Added to 0xFFFFFFF0 it
    // wraps to 0x7FFFFFF0.
    const std::int32_t halfCycle = -2147483647 - 1;
    const struct {
        int slot;
        std::uint8_t source;
        std::int32_t offset;
        std::uint32_t phase;
        std::int32_t increment;
    } cases[] = {
        {0, 0, 1 << 30, 555u, 7},          // own clock: own phase, own increment, no offset
        {0, 1, 0, 1000u, 11},
        {0, 2, 1 << 30, 2000u + (1u << 30), 22},
        {1, 1, -100, 2900u, 33},
        {1, 2, 0x20, 0x10u, 44},           // wraps modulo 2^32
        {1, 2, halfCycle, 0x7FFFFFF0u, 44},
        {-1, 1, 5, 555u, 7},               // no sounding slot: own clock
        {0, 3, 0, 555u, 7},                // no such common LFO: own clock
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " source " << int(c.source));
        const EffectLfoAudioContext context{&ramps, c.slot};
        const LfoClockState state = GetCommonFxLfoSyncState(555u, context, {c.source, 7, c.offset});
        EXPECT_EQ(state.phase, c.phase);
        EXPECT_EQ(state.increment, c.increment);
    }
    // Without ramps, source 1 also falls back to the LFO's own phase and increment.
    const LfoClockState withoutRamps = GetCommonFxLfoSyncState(9u, EffectLfoAudioContext{nullptr, 0}, {1, 3, 0});
    EXPECT_EQ(withoutRamps.phase, 9u);
    EXPECT_EQ(withoutRamps.increment, 3);
}

} // namespace
} // namespace Quorvane
