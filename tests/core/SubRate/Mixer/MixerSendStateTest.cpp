/*
 * Compares MixerSendState::Process with a plain per-frame reference, requiring identical samples
 * and identical smoothed gains. Each case runs two consecutive blocks on the same state, so the
 * gains carried over are tested too. The cases cover settled, moving and stuck gains, level ramps,
 * and both overwriting a bus and adding to it.
 */
#include "SubRate/Mixer/MixerSendState.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "Engine/AudioBlock.h"
#include "SubRate/Mixer/BusBufferSet.h"

namespace Quorvane {
namespace MixerSendStateTests {

// Counts floats, not frames: left and right are interleaved, so loops over frames step by 2.
constexpr int kSamples = AudioBlock::kSamples;

// The send law frame by frame: the level steps first, then each smoothed
// gain moves 1/256 of the way to its target, then the stereo matrix.
struct ReferenceSend {
    // Kept in double and carried from one Process call to the next; the block's targets are float.
    std::array<double, 4> gains;
    std::vector<float> out;

    ReferenceSend(const std::array<double, 4>& start, const std::vector<float>& existing)
        : gains(start), out(existing)
    {
    }

    void Process(const SendBlock& block, const float* source, float gain, float gainStep, bool add)
    {
        float g = gain;
        for (int k = 0; k < kSamples; k += 2) {
            // Stepping comes before use, so a level of 0.8 with step 0.003 plays its first frame
            // at 0.803. Adding a zero step also matters: -0.0f + 0.0f is +0.0f, which decides the
            // sign of zero outputs.
            g += gainStep;
            for (std::size_t i = 0; i < 4; ++i)
                gains[i] += (static_cast<double>(block.gains[i]) - gains[i]) / 256.0;
            const double left = source[k];
            const double right = source[k + 1];
            // Gains 0 and 1 send left to left and right; 2 and 3 do the same for right. The sum
            // and product stay in double and are narrowed once, as another rounding order could
            // change the last bit.
            const float outLeft = static_cast<float>((gains[0] * left + gains[2] * right) * g);
            const float outRight = static_cast<float>((gains[1] * left + gains[3] * right) * g);
            out[k] = add ? out[k] + outLeft : outLeft;
            out[k + 1] = add ? out[k + 1] + outRight : outRight;
        }
    }
};

TEST(MixerSendStateTest, HeldAndMovingGainsFollowTheFrameByFrameLawBitForBit)
{
    const std::array<float, 4> target{0.7f, 0.1f, -0.2f, 0.65f};
    // The f suffixes matter: a float widens to double exactly, so these equal the targets and the
    // difference is exactly zero. A plain 0.7 would leave the gain moving.
    const std::array<double, 4> held{0.7f, 0.1f, -0.2f, 0.65f};
    // One gain a little off its target still moves; one a unit in the last
    // place off it no longer does, short of it.
    std::array<double, 4> moving = held;
    moving[2] = held[2] + 1e-6;
    std::array<double, 4> stuck = held;
    // The step is 1/256 of one unit in the last place, too small to change the double when added,
    // so this gain never arrives. The 1e-6 offset above is far larger than that and does move.
    stuck[2] = std::nextafter(held[2], 1.0);
    const struct {
        const char* name;
        std::array<double, 4> start;
        float gain;
        float gainStep;
        bool add;
    } cases[] = {
        {"held gains, held level", held, 0.8f, 0.0f, false},
        {"held gains, held level, adding", held, 0.8f, 0.0f, true},
        {"held gains, negative zero level", held, -0.0f, 0.0f, false},
        {"held gains, ramping level", held, 0.8f, 0.003f, false},
        {"a gain a little off its target", moving, 0.8f, 0.0f, true},
        {"a gain short of its target by one unit in the last place", stuck, 0.8f, 0.0f, false},
        {"gains fading in from silence", {0.0, 0.0, 0.0, 0.0}, 1.0f, 0.0f, false},
    };

    std::vector<float> source(kSamples);
    for (int i = 0; i < kSamples; ++i)
        source[static_cast<std::size_t>(i)] = 0.4f * std::sin(0.37f * static_cast<float>(i)) + (i % 2 ? 0.1f : 0.0f);
    const std::vector<float> existing(kSamples, 0.25f);

    for (const auto& c : cases) {
        auto buffers = std::make_unique<BusBufferSet>();
        // Must match the block below, whose index is 1, and the 0 passed to Process.
        FlaggedMixerBuffer& bus = buffers->GetCurrent().slots[0].buses[1];
        std::copy(existing.begin(), existing.end(), bus.frames.begin());
        // Selects the mode: a written bus is added to, an unwritten one overwritten, dropping the
        // 0.25 already there. The first block sets the flag, so the second one adds in every case.
        bus.written = c.add;
        const SendBlock block{SendBlock::kKindBus, 1, 0, target};
        MixerSendState send;
        send.gains = c.start;
        ReferenceSend reference(c.start, existing);

        // Two blocks: the second starts from where the first left the gains.
        for (int b = 0; b < 2; ++b) {
            // Continues the ramp 64 steps on: 0.8 + 64 * 0.003 = 0.992.
            const float gain = b == 0 ? c.gain : c.gain + 64.0f * c.gainStep;
            send.Process(block, source.data(), *buffers, 0, gain, c.gainStep);
            reference.Process(block, source.data(), gain, c.gainStep, c.add || b > 0);
            ASSERT_TRUE(bus.written) << c.name;
            for (int i = 0; i < kSamples; ++i) {
                const float expected = reference.out[static_cast<std::size_t>(i)];
                const float actual = bus.frames[static_cast<std::size_t>(i)];
                // Checked apart from the value because -0.0f == 0.0f holds, so equality alone
                // would miss a flipped zero.
                ASSERT_EQ(std::signbit(actual), std::signbit(expected)) << c.name << ", block " << b << ", " << i;
                ASSERT_EQ(actual, expected) << c.name << ", block " << b << ", " << i;
            }
            // Catches drift in the stored gains even where rounding to float hides it in the
            // samples.
            for (std::size_t i = 0; i < 4; ++i)
                ASSERT_EQ(send.gains[i], reference.gains[i]) << c.name << ", block " << b << ", gain " << i;
        }
    }
}

} // namespace MixerSendStateTests
} // namespace Quorvane
