#include "SubRate/Mixer/MixerSendState.h"

#include "Engine/AudioBlock.h"
#include "SubRate/Mixer/BusBufferSet.h"

namespace Quorvane {

namespace {

FlaggedMixerBuffer* FindTarget(const SendBlock& block, BusBufferSet& buffers, int slot)
{
    BusBufferSet::FrameSet& current = buffers.GetCurrent();
    const int index = block.index;
    const bool slotValid = slot >= 0 && slot < BusBufferSet::kPerformanceSlotCount;
    switch (block.kind) {
    case SendBlock::kKindChannel:
        return index < BusBufferSet::kChannelCount ? &current.channels[static_cast<std::size_t>(index)] : nullptr;
    case SendBlock::kKindBus:
        if (!slotValid || index >= BusBufferSet::kBusesPerSlot)
            return nullptr;
        return &current.slots[static_cast<std::size_t>(slot)].buses[static_cast<std::size_t>(index)];
    case SendBlock::kKindOutput:
        if (!slotValid || index >= BusBufferSet::kOutputsPerSlot)
            return nullptr;
        return &current.slots[static_cast<std::size_t>(slot)].outputs[static_cast<std::size_t>(index)].write;
    default:
        return nullptr;
    }
}

// True when one smoothing step leaves `smoothed` unchanged: it has reached
// `target` or is as close as double precision lets the step bring it.
bool IsHeld(double smoothed, double target)
{
    return smoothed + (target - smoothed) / 256.0 == smoothed;
}

} // namespace

void MixerSendState::Start(const SendBlock& block)
{
    for (std::size_t i = 0; i < gains.size(); ++i)
        gains[i] = block.gains[i];
}

void MixerSendState::Process(const SendBlock& block, const float* source, BusBufferSet& buffers, int slot,
                             float gain, float gainStep)
{
    FlaggedMixerBuffer* target = FindTarget(block, buffers, slot);
    if (target == nullptr) {
        gains = {};
        return;
    }
    const double targetLL = block.gains[0], targetLR = block.gains[1];
    const double targetRL = block.gains[2], targetRR = block.gains[3];
    double sLL = gains[0], sLR = gains[1], sRL = gains[2], sRR = gains[3];
    float g = gain;
    float* out = target->frames.data();
    const bool add = target->written;
    if (gainStep == 0.0f && IsHeld(sLL, targetLL) && IsHeld(sLR, targetLR) && IsHeld(sRL, targetRL) &&
        IsHeld(sRR, targetRR)) {
        // Every frame's step would leave the gains and the level as they
        // are, so each frame uses the same ones and no frame waits for the
        // one before: the same results as the stepped loop below, faster.
        // The level takes its one step (which can only turn -0 into +0).
        g += gainStep;
        for (int k = 0; k < AudioBlock::kSamples; k += 2) {
            const double left = source[k];
            const double right = source[k + 1];
            const float outLeft = static_cast<float>((sLL * left + sRL * right) * g);
            const float outRight = static_cast<float>((sLR * left + sRR * right) * g);
            if (add) {
                out[k] += outLeft;
                out[k + 1] += outRight;
            } else {
                out[k] = outLeft;
                out[k + 1] = outRight;
            }
        }
        target->written = true;
        return;
    }
    for (int k = 0; k < AudioBlock::kSamples; k += 2) {
        g += gainStep;
        sLL += (targetLL - sLL) / 256.0;
        sLR += (targetLR - sLR) / 256.0;
        sRL += (targetRL - sRL) / 256.0;
        sRR += (targetRR - sRR) / 256.0;
        const double left = source[k];
        const double right = source[k + 1];
        const float outLeft = static_cast<float>((sLL * left + sRL * right) * g);
        const float outRight = static_cast<float>((sLR * left + sRR * right) * g);
        if (add) {
            out[k] += outLeft;
            out[k + 1] += outRight;
        } else {
            out[k] = outLeft;
            out[k + 1] = outRight;
        }
    }
    gains = {sLL, sLR, sRL, sRR};
    target->written = true;
}

} // namespace Quorvane
