#pragma once

#include <array>
#include <cstddef>

#include "Engine/AudioBlock.h"
#include "SubRate/Mixer/MixerBuffers.h"
#include "SubRate/Mixer/MixerChannelState.h"

namespace Quorvane {

class Context;

// The buffers in which tracks, buses and outputs meet, an engine-context
// component aligned to 64 bytes, and the audio-side states of the eight
// mixer channels.
//
// Two frame sets, current and previous, swap every period: the current one
// is written this period, the previous one still holds the last period's
// blocks (a bus read through it is one block late). A frame set holds the
// eight channel buffers (the summed synthesis output of the eight mixer
// channels) and, per performance slot, four bus buffers and two outputs.
// The synthesis threads' partial buffers are not part of the set: they are
// the engine's VoiceOutputBuses, summed into the current channel buffers.
//
// The input pointer points at the period's audio input buffers (consecutive
// blocks), by default at three silent blocks of the set's own. The
// final-output pointer points at the final output area: outputs 0 and 1
// (flagged) and a third buffer that is zeroed every period, by default the
// set's own.
//
// Threads: the swap runs on the "Main Audio" thread while the audio threads
// wait; the buffers are written and read on the "Mixer" thread (the channel
// buffers are filled on "Main Audio" before the mixer is released). Nothing
// here allocates, locks or makes a system call.
class alignas(64) BusBufferSet {
public:
    static constexpr int kChannelCount = 8;
    static constexpr int kPerformanceSlotCount = 2;
    static constexpr int kBusesPerSlot = 4;
    static constexpr int kOutputsPerSlot = 2;
    static constexpr int kOwnInputCount = 3;

    struct PerformanceSlotBuffers {
        std::array<FlaggedMixerBuffer, kBusesPerSlot> buses;
        std::array<MixerOutputBuffers, kOutputsPerSlot> outputs;
    };

    struct FrameSet {
        std::array<FlaggedMixerBuffer, kChannelCount> channels;
        std::array<PerformanceSlotBuffers, kPerformanceSlotCount> slots;
    };

    struct FinalOutputArea {
        std::array<FlaggedMixerBuffer, kOutputsPerSlot> outputs;
        // Zeroed every period.
        MixerBuffer scratch;
    };

    // Every buffer silent and every flag clear, the pointers on the set's
    // own buffers, current = frame set 0, previous = frame set 1.
    BusBufferSet();
    BusBufferSet(const BusBufferSet&) = delete;
    BusBufferSet& operator=(const BusBufferSet&) = delete;

    // The context's set, added when it has none yet.
    static BusBufferSet& Install(Context& context);
    static BusBufferSet* Find(const Context& context);

    FrameSet& GetCurrent() { return *mCurrent; }
    const FrameSet& GetCurrent() const { return *mCurrent; }
    FrameSet& GetPrevious() { return *mPrevious; }
    const FrameSet& GetPrevious() const { return *mPrevious; }
    // Frame set 0 or 1 as stored, whichever is current.
    FrameSet& GetFrameSet(int index) { return mFrameSets[static_cast<std::size_t>(index)]; }

    // Once per period: the previous set becomes the current one and the
    // current one the previous; the new current set's channel buffers and
    // both slots' bus and output write buffers have their flags cleared (the
    // previous set keeps the last period's flags).
    void SwapFrameSets();

    // Points the input at `input`, at least as many consecutive blocks of
    // AudioBlock::kSamples floats as are read; null: the set's own silent
    // blocks.
    void SetInput(const float* input) { SetInput(input, kOwnInputCount); }
    // Points the input at `blockCount` consecutive blocks at `input`; null:
    // the set's own silent blocks.
    void SetInput(const float* input, int blockCount)
    {
        mInput = input ? input : mOwnInput[0].frames.data();
        mInputBlockCount = input ? blockCount : kOwnInputCount;
    }
    const float* GetInput() const { return mInput; }
    // How many blocks the input holds.
    int GetInputBlockCount() const { return mInputBlockCount; }
    // Input block `index` (unchecked): the input pointer + index blocks.
    const float* GetInputBlock(int index) const
    {
        return mInput + static_cast<std::ptrdiff_t>(index) * AudioBlock::kSamples;
    }

    // Points the final output at `area`; null: the set's own area.
    void SetFinalOutput(FinalOutputArea* area) { mFinalOutput = area ? area : &mOwnFinalOutput; }
    FinalOutputArea& GetFinalOutput() { return *mFinalOutput; }
    const FinalOutputArea& GetFinalOutput() const { return *mFinalOutput; }

    // The audio side of mixer channel `index` (0 .. 7, unchecked).
    MixerChannelState& GetChannelState(int index) { return mChannelStates[static_cast<std::size_t>(index)]; }
    const MixerChannelState& GetChannelState(int index) const
    {
        return mChannelStates[static_cast<std::size_t>(index)];
    }

private:
    std::array<FrameSet, 2> mFrameSets;
    std::array<MixerBuffer, kOwnInputCount> mOwnInput;
    FinalOutputArea mOwnFinalOutput;
    FrameSet* mCurrent;
    FrameSet* mPrevious;
    const float* mInput;
    int mInputBlockCount = kOwnInputCount;
    FinalOutputArea* mFinalOutput;
    std::array<MixerChannelState, kChannelCount> mChannelStates{};
};

static_assert(alignof(BusBufferSet) == 64, "the buffer set is aligned to 64 bytes");

} // namespace Quorvane
