/*
 * Carries one output channel from its send buffer through the pre-fader rack, the fader and the
 * post-fader rack into its read buffer.
 */
#include "SubRate/Mixer/MixerOutputStage.h"

#include "Engine/AudioBlock.h"
#include "Parameter/Catalogue/SilentAudioBlock.h"
#include "SubRate/Mixer/InsertChainRunner.h"
#include "SubRate/Mixer/MixerBuffers.h"

namespace Quorvane {

void MixerOutputStageState::Start(const OutputChannelBlock& block)
{
    eq.Start(block.eq);
    // Starting at the target keeps the first block from fading in.
    volume = block.volumeGain;
}

void MixerOutputStageState::Process(const OutputChannelBlock& block, MixerOutputBuffers& buffers,
                                    EffectSlotManager& slots)
{
    const float* source = buffers.write.written ? buffers.write.frames.data() : kSilentAudioBlock;
    float* read = buffers.read.frames.data();
    alignas(64) float faded[AudioBlock::kSamples];
    alignas(64) float scratch[AudioBlock::kSamples];

    // The read buffer serves as working space here; its final content comes from the second chain.
    RunInsertChain(slots, block.preChain, block.eqPosition, &eq, &block.eq, source, read, scratch);

    const double target = block.volumeGain;
    double v = volume;
    for (int k = 0; k < AudioBlock::kSamples; k += 2) {
        v += (target - v) / 256.0;
        faded[k] = static_cast<float>(read[k] * v);
        faded[k + 1] = static_cast<float>(read[k + 1] * v);
    }
    volume = v;

    // The null EQ arguments go with a rack that has no EQ, as the block's EQ has already run
    // before the fader.
    RunInsertChain(slots, block.postChain, kEqStageAfterChain, nullptr, nullptr, faded, read, scratch);
}

} // namespace Quorvane
