/*
 * Runs the stages of a rack by handing two buffers back and forth, and makes sure the result lands
 * in the output buffer.
 */
#include "SubRate/Mixer/InsertChainRunner.h"

#include <cstring>

#include "Engine/AudioBlock.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Mixer/MixerEqStage.h"
#include "SubRate/Mixer/ThreeBandEQBlock.h"

namespace Quorvane {

void RunInsertChain(EffectSlotManager& slots, const InsertChain& chain, std::uint32_t eqPosition,
                    MixerEqStageState* eq, const ThreeBandEQBlock* eqBlock, const float* input, float* output,
                    float* scratch)
{
    const float* source = input;
    float* target = output;
    bool wroteOutput = false;
    // After each stage its target becomes the next source. Two stages go input to output, then
    // output to scratch, so a copy is still needed at the end; three end in output.
    auto advance = [&] {
        wroteOutput = target == output;
        source = target;
        target = target == output ? scratch : output;
    };

    const bool hasEq = eq != nullptr && eqBlock != nullptr;
    if (hasEq && eqPosition == kEqStageBeforeChain) {
        eq->Process(*eqBlock, source, target);
        advance();
    }
    for (std::uint8_t slot : chain.slots) {
        // Skipping leaves source and target as they are, so an empty place does not disturb the
        // alternation.
        if (slot >= EffectSlotManager::kSlotCount)
            continue;
        slots.ProcessSlot(slot, source, target);
        advance();
    }
    if (hasEq && eqPosition == kEqStageAfterChain) {
        eq->Process(*eqBlock, source, target);
        advance();
    }
    if (!wroteOutput)
        std::memcpy(output, source, sizeof(float) * AudioBlock::kSamples);
}

} // namespace Quorvane
