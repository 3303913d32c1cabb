/*
 * Moves the voices' partial mixes into the mixer's channel buffers at a period boundary and
 * readies the output area. The write flags decide which samples count, so most buffers need no
 * clearing.
 */
#include "SubRate/Mixer/MixerBufferExchange.h"

#include <cstring>

#include "Engine/AudioBlock.h"
#include "Engine/VoiceOutputBuses.h"
#include "SubRate/Mixer/BusBufferSet.h"

namespace Quorvane {

// The loop uses one channel index for both sides, so the two layouts must agree.
static_assert(VoiceOutputBuses::kSlotCount == BusBufferSet::kChannelCount,
              "one partial buffer per synthesis thread and mixer channel");

void ExchangeMixerBuffers(BusBufferSet& buffers, VoiceOutputBuses& partials, const float* input)
{
    buffers.SetInput(input, input ? 1 : 0);
    // Must come before GetCurrent, or the mix would land in the previous period's set.
    buffers.SwapFrameSets();

    BusBufferSet::FrameSet& current = buffers.GetCurrent();
    for (int channel = 0; channel < BusBufferSet::kChannelCount; ++channel) {
        FlaggedMixerBuffer& target = current.channels[static_cast<std::size_t>(channel)];
        float* out = target.frames.data();
        for (int thread = 0; thread < VoiceOutputBuses::kThreadCount; ++thread) {
            VoiceOutputBuses::Slot& partial = partials.Get(thread, channel);
            if (!partial.written)
                continue;
            // Copying first replaces stale samples; later partials add, so 0.25 and 0.5 give 0.75.
            // A channel nobody wrote keeps old samples with its flag clear.
            if (!target.written) {
                std::memcpy(out, partial.frames, sizeof(float) * AudioBlock::kSamples);
                target.written = true;
            } else {
                for (int i = 0; i < AudioBlock::kSamples; ++i)
                    out[i] += partial.frames[i];
            }
        }
    }
    // Only after the loop has read them; flags left set would mix the same partials again next
    // period.
    partials.ClearWrittenFlags();

    BusBufferSet::FinalOutputArea& final = buffers.GetFinalOutput();
    for (FlaggedMixerBuffer& output : final.outputs)
        output.written = false;
    std::memset(final.scratch.frames.data(), 0, sizeof(final.scratch.frames));
}

} // namespace Quorvane
