/*
 * Runs one mixer channel for one block: the channel's buffer passes through the insert chain and
 * EQ into a local buffer that every send then reads. Start must come first, because it sets the
 * gain from which the first ramp begins.
 */
#include "SubRate/Mixer/MixerChannelState.h"

#include <algorithm>
#include <cmath>

#include "Engine/AudioBlock.h"
#include "Parameter/Catalogue/SilentAudioBlock.h"
#include "SubRate/Mixer/BusBufferSet.h"
#include "SubRate/Mixer/InsertChainRunner.h"

namespace Quorvane {

void MixerChannelState::Start(const MixerChannelBlock& block)
{
    active = true;
    finished = false;
    eq.Start(block.eq);
    for (std::size_t i = 0; i < sends.size(); ++i)
        sends[i].Start(block.sends[i]);
    gain = block.gain;
}

void MixerChannelState::ProcessBlock(const MixerChannelBlock& block, int slot, BusBufferSet& buffers,
                                     EffectSlotManager& slots)
{
    const FlaggedMixerBuffer& channel = buffers.GetCurrent().channels[static_cast<std::size_t>(index)];
    const float* input = channel.written ? channel.frames.data() : kSilentAudioBlock;

    alignas(64) float local[AudioBlock::kSamples];
    alignas(64) float scratch[AudioBlock::kSamples];
    RunInsertChain(slots, block.chain, block.eqPosition, &eq, &block.eq, input, local, scratch);

    // Over 64 frames, a move from gain 0.5 to 1.0 gives a step of 0.5 / 64 = 0.0078125; an
    // unchanged gain gives 0.
    const float step = (block.gain - gain) / static_cast<float>(AudioBlock::kFrames);
    for (std::size_t i = 0; i < sends.size(); ++i)
        sends[i].Process(block.sends[i], local, buffers, slot, gain, step);

    float left = 0.0f;
    float right = 0.0f;
    for (int k = 0; k < AudioBlock::kSamples; k += 2) {
        left = std::max(left, std::fabs(local[k]));
        right = std::max(right, std::fabs(local[k + 1]));
    }
    peaks = {left, right};

    // Stored only now, since the sends above needed the old value as the start of their ramp.
    gain = block.gain;
    if (block.lastBlock)
        finished = true;
}

} // namespace Quorvane
