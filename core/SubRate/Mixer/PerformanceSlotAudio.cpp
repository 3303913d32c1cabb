/*
 * Renders one performance slot per block: it advances the common effect LFO ramps, runs the slot's
 * chain of mixer channels, then processes the output channels and mixes them into the final
 * outputs under a ramped level. Start must come first, as it sets the starting level and clears
 * the finished state. A finish request then silences ProcessBlock until the next Start.
 */
#include "SubRate/Mixer/PerformanceSlotAudio.h"

#include <algorithm>

#include "Engine/AudioBlock.h"
#include "SubRate/Mixer/BusBufferSet.h"
#include "SubRate/Mixer/Mixer.h"

namespace Quorvane {

namespace {

bool IsSlot(int slot)
{
    return slot >= 0 && slot < Mixer::kPerformanceSlotCount;
}

int OutputCount(const PerformanceMixerRecord& record)
{
    // The clamp keeps a record's count from indexing past the fixed output arrays.
    return std::min<int>(record.outputChannelCount, PerformanceMixerRecord::kMaxOutputChannels);
}

} // namespace

void PerformanceSlotAudio::Start(int slot, const PerformanceMixerRecord& record)
{
    // Taking the level directly means the first block does not ramp from a previous performance's
    // level.
    mLevel = record.level;
    if (IsSlot(slot)) {
        for (CommonFxLfoRamp& ramp : mMixer.GetCommonFxLfoRamps().slot[slot].lfo) {
            ramp.phase = 0;
            ramp.triggered = true;
        }
    }
    for (std::size_t i = 0; i < mOutputs.size(); ++i)
        mOutputs[i].Start(record.outputs[i]);
    mActive = true;
    mFinished = false;
}

void PerformanceSlotAudio::CheckFinishRequest(const PerformanceMixerRecord& record)
{
    // The request is latched: a later record without it does not resume the slot.
    if (record.finishRequest)
        mFinished = true;
}

void PerformanceSlotAudio::ProcessBlock(int slot, const PerformanceMixerRecord& record)
{
    if (!mActive || mFinished || !IsSlot(slot))
        return;
    BusBufferSet& buffers = mMixer.GetBuffers();
    EffectSlotManager& slots = mMixer.GetEffectSlots();

    CommonFxLfoRamps& ramps = mMixer.GetCommonFxLfoRamps().slot[slot];
    for (int lfo = 0; lfo < CommonFxLfoRamps::kLfoCount; ++lfo)
        ramps.lfo[lfo].StartBlock(record.commonFxLfos[static_cast<std::size_t>(lfo)]);

    // At most one visit per channel, so a damaged link cannot loop.
    int channel = mMixer.GetChannelChain(slot).head;
    for (int visited = 0; channel >= 0 && channel < Mixer::kChannelCount && visited < Mixer::kChannelCount;
         ++visited) {
        const MixerChannelBlock& block = mMixer.GetChannelRecord(channel);
        MixerChannelState& state = buffers.GetChannelState(channel);
        // Idle channels are skipped, but their links are still followed to reach the channels
        // behind them.
        if (state.active && !state.finished)
            state.ProcessBlock(block, slot, buffers, slots);
        channel = block.next;
    }

    BusBufferSet::PerformanceSlotBuffers& own = buffers.GetCurrent().slots[static_cast<std::size_t>(slot)];
    BusBufferSet::FinalOutputArea& final = buffers.GetFinalOutput();
    // The level moves linearly across the block. Going from 0.5 to 1.0, the halfway frame gets
    // 0.75 and the last, where k + 1 equals kFrames, gets 1.0.
    const float step = (record.level - mLevel) / static_cast<float>(AudioBlock::kFrames);
    for (int i = 0; i < OutputCount(record); ++i) {
        const std::size_t output = static_cast<std::size_t>(i);
        MixerOutputBuffers& buffer = own.outputs[output];
        mOutputs[output].Process(record.outputs[output], buffer, slots);

        FlaggedMixerBuffer& target = final.outputs[output];
        const float* read = buffer.read.frames.data();
        float* out = target.frames.data();
        for (int k = 0; k < AudioBlock::kFrames; ++k) {
            const float level = mLevel + static_cast<float>(k + 1) * step;
            const float left = read[2 * k] * level;
            const float right = read[2 * k + 1] * level;
            // The first writer replaces the old contents and later ones add to them. The flag is
            // set after the loop, so all frames take the same branch.
            if (target.written) {
                out[2 * k] += left;
                out[2 * k + 1] += right;
            } else {
                out[2 * k] = left;
                out[2 * k + 1] = right;
            }
        }
        target.written = true;
    }
    // The next block's ramp starts where this one ended, which avoids a step in level.
    mLevel = record.level;

    for (CommonFxLfoRamp& ramp : ramps.lfo)
        ramp.EndBlock();
}

} // namespace Quorvane
