#pragma once

// Checks shared by the DSP tests of the cascade, resonant and multi
// filters: lane hand-over, the mono path, stability and allocation.

#include <cfloat>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Context/Float4.h"
#include "FilterAllocationCounter.h"
#include "FilterDspHarness.h"
#include "SubRate/Components/Filter/FilterLanes.h"

namespace Quorvane::FilterTest {

// A lane copied (block lane and DSP lane) into another vector in the middle
// of a note continues sample for sample like the uninterrupted render.
template <class Dsp, class Block>
void ExpectLaneCopyContinues(const Block& source, Block destination, int sourceLane, int destinationLane)
{
    FilterDspHarness<Dsp> first;
    FilterDspHarness<Dsp> second;
    first.Start(source);
    second.Start(destination);
    const std::vector<Float4> noise = WhiteNoise(kFrames * 40, 99u);
    Float4 a[kFrames * 2];
    Float4 b[kFrames * 2];
    for (int block = 0; block < 40; ++block) {
        for (int f = 0; f < kFrames; ++f) {
            a[2 * f] = b[2 * f] = noise[block * kFrames + f];
            a[2 * f + 1] = b[2 * f + 1] = noise[block * kFrames + f] * Float4(-0.5f);
        }
        if (block == 20) {
            destination.CopyLane(destinationLane, sourceLane, source);
            second.GetDsp().CopyLane(destinationLane, sourceLane, first.GetDsp());
        }
        // The destination lane sees the source lane's input after the copy.
        if (block >= 20) {
            for (int i = 0; i < kFrames * 2; ++i)
                b[i] = FilterLanes::WithLane(b[i], destinationLane, a[i].GetLane(sourceLane));
        }
        first.RenderBlock(source, a, true);
        second.RenderBlock(destination, b, true);
        if (block >= 20) {
            for (int i = 0; i < kFrames * 2; ++i)
                ASSERT_EQ(b[i].GetLane(destinationLane), a[i].GetLane(sourceLane)) << "block " << block << " at " << i;
        }
    }
}

// A mono block leaves channel 1 alone and clears its state, so the next
// stereo block starts channel 1 from silence.
template <class Dsp, class Block>
void ExpectMonoLeavesChannelOneSilent(const Block& block)
{
    FilterDspHarness<Dsp> harness;
    harness.Start(block);
    Float4 frames[kFrames * 2];
    const std::vector<Float4> noise = WhiteNoise(kFrames, 5u);
    for (int f = 0; f < kFrames; ++f)
        frames[2 * f] = frames[2 * f + 1] = noise[f];
    harness.RenderBlock(block, frames, true);
    for (int f = 0; f < kFrames; ++f) {
        frames[2 * f] = noise[f];
        frames[2 * f + 1] = Float4(7.0f);
    }
    harness.RenderBlock(block, frames, false);
    for (int f = 0; f < kFrames; ++f)
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_EQ(frames[2 * f + 1].GetLane(lane), 7.0f);
    for (int f = 0; f < kFrames; ++f) {
        frames[2 * f] = noise[f];
        frames[2 * f + 1] = Float4(0.0f);
    }
    harness.RenderBlock(block, frames, true);
    for (int f = 0; f < kFrames; ++f)
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_EQ(frames[2 * f + 1].GetLane(lane), 0.0f);
}

// For models with internal state on channel 1: a mono block after a stereo
// one leaves channel 1's frames untouched, `checkClearedState` sees the DSP
// right after it (the model's own state of channel 1 cleared), and the next
// stereo block runs channel 1 exactly as a fresh DSP does.
template <class Dsp, class Block, class StateCheck>
void ExpectMonoClearsChannelOne(const Block& block, StateCheck checkClearedState)
{
    FilterDspHarness<Dsp> used;
    used.Start(block);
    FilterDspHarness<Dsp> fresh;
    fresh.Start(block);
    const std::vector<Float4> noise = WhiteNoise(kFrames * 8, 5u, 0.5f);
    Float4 frames[2 * kFrames];
    for (int f = 0; f < kFrames; ++f) {
        frames[2 * f] = noise[f];
        frames[2 * f + 1] = noise[f + kFrames];
    }
    used.RenderBlock(block, frames, true);
    for (int f = 0; f < kFrames; ++f) {
        frames[2 * f] = noise[f];
        frames[2 * f + 1] = Float4(3.0f);
    }
    used.RenderBlock(block, frames, false);
    for (int f = 0; f < kFrames; ++f)
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_EQ(frames[2 * f + 1].GetLane(lane), 3.0f) << "the mono path wrote channel 1";
    checkClearedState(used.GetDsp());
    Float4 a[2 * kFrames];
    Float4 b[2 * kFrames];
    for (int f = 0; f < kFrames; ++f) {
        a[2 * f] = b[2 * f] = noise[f];
        a[2 * f + 1] = b[2 * f + 1] = noise[2 * kFrames + f];
    }
    used.RenderBlock(block, a, true);
    fresh.RenderBlock(block, b, true);
    for (int f = 0; f < kFrames; ++f)
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_EQ(a[2 * f + 1].GetLane(lane), b[2 * f + 1].GetLane(lane));
}

// True when every value is finite, below `limit` in magnitude and not
// denormal.
inline bool WellBehaved(const std::vector<Float4>& signal, float limit)
{
    for (const Float4& frame : signal) {
        for (int lane = 0; lane < 4; ++lane) {
            const float value = frame.GetLane(lane);
            if (!std::isfinite(value) || std::fabs(value) > limit)
                return false;
            if (value != 0.0f && std::fabs(value) < FLT_MIN)
                return false;
        }
    }
    return true;
}

// Long full-scale white noise, mono and stereo, with flush-to-zero on.
template <class Dsp, class Block>
void ExpectStable(const Block& block, float limit, std::size_t frames = 48000 * 4)
{
    FlushToZeroScope flushToZero;
    const std::vector<Float4> left = WhiteNoise(frames, 17u, 1.0f);
    const std::vector<Float4> right = WhiteNoise(frames, 18u, 1.0f);
    {
        FilterDspHarness<Dsp> harness;
        harness.Start(block);
        EXPECT_TRUE(WellBehaved(harness.RenderMono(block, left), limit)) << "mono";
    }
    FilterDspHarness<Dsp> harness;
    harness.Start(block);
    std::vector<Float4> leftOut;
    std::vector<Float4> rightOut;
    harness.RenderStereo(block, left, right, leftOut, rightOut);
    EXPECT_TRUE(WellBehaved(leftOut, limit)) << "stereo left";
    EXPECT_TRUE(WellBehaved(rightOut, limit)) << "stereo right";
}

// No operation of the DSP allocates.
template <class Dsp, class Block>
void ExpectNoAllocation(const Block& block)
{
    alignas(64) unsigned char storage[sizeof(Dsp)];
    alignas(64) unsigned char blockStorage[sizeof(Block)];
    Float4 frames[kFrames * 2] = {};
    AllocationCount count;
    Dsp* dsp = new (storage) Dsp(1.0f);
    FilterBaseAudioRateParams* copy = block.CloneInto(blockStorage);
    copy->CopyLane(1, 2, block);
    dsp->StartLanes(*copy, FilterLanes::AllLanes());
    dsp->SetRampHoldLanes(dsp->ComputeRamps(*copy, 1.0f / 64.0f));
    dsp->ProcessBlock(*copy, frames, true, FilterLanes::AllLanes());
    dsp->ProcessBlock(*copy, frames, false, FilterLanes::AllLanes());
    dsp->Reset();
    dsp->ClearLanes(*copy);
    dsp->CopyLane(0, 3, *dsp);
    EXPECT_EQ(count.Stop(), 0u);
}

} // namespace Quorvane::FilterTest
