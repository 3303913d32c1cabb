/*
 * Checks the buffers that the mixer works in: two frame sets that swap roles, an input area and a
 * final output area. After a swap the new current set has its written flags cleared but keeps its
 * old samples, so the flag alone tells whether a buffer holds sound, while the previous set keeps
 * its flags. Input and final output can be pointed at outside memory and fall back to the set's
 * own buffers on null.
 */
#include "SubRate/Mixer/BusBufferSet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Engine/Context/Context.h"
#include "TestSupport/AllocationCounter.h"

namespace Quorvane {
namespace {

bool IsAligned64(const void* pointer)
{
    return reinterpret_cast<std::uintptr_t>(pointer) % 64 == 0;
}

// Every flagged buffer of a frame set that the swap clears.
std::vector<FlaggedMixerBuffer*> ClearedBuffers(BusBufferSet::FrameSet& set)
{
    // Each output's read buffer is left out. The pointers lead into the set and are valid as long
    // as it is.
    std::vector<FlaggedMixerBuffer*> buffers;
    for (FlaggedMixerBuffer& channel : set.channels)
        buffers.push_back(&channel);
    for (BusBufferSet::PerformanceSlotBuffers& slot : set.slots) {
        for (FlaggedMixerBuffer& bus : slot.buses)
            buffers.push_back(&bus);
        for (MixerOutputBuffers& output : slot.outputs)
            buffers.push_back(&output.write);
    }
    return buffers;
}

// Reads a whole block, so the pointer must have AudioBlock::kSamples values behind it.
bool IsSilent(const float* frames)
{
    for (int i = 0; i < AudioBlock::kSamples; ++i) {
        if (frames[i] != 0.0f)
            return false;
    }
    return true;
}

TEST(BusBufferSetTest, InstallsOneSetPerContext)
{
    Context context;
    EXPECT_EQ(BusBufferSet::Find(context), nullptr);
    BusBufferSet& set = BusBufferSet::Install(context);
    // A second call returns the set that is already installed.
    EXPECT_EQ(&BusBufferSet::Install(context), &set);
    EXPECT_EQ(BusBufferSet::Find(context), &set);
    EXPECT_TRUE(IsAligned64(&set));
}

TEST(BusBufferSetTest, StartsSilentWithThePointersOnItsOwnBuffers)
{
    Context context;
    BusBufferSet& set = BusBufferSet::Install(context);
    EXPECT_EQ(&set.GetCurrent(), &set.GetFrameSet(0));
    EXPECT_EQ(&set.GetPrevious(), &set.GetFrameSet(1));
    for (int index : {0, 1}) {
        for (FlaggedMixerBuffer* buffer : ClearedBuffers(set.GetFrameSet(index))) {
            EXPECT_FALSE(buffer->written);
            EXPECT_TRUE(IsSilent(buffer->frames.data()));
            EXPECT_TRUE(IsAligned64(buffer));
        }
        // The read buffers are not among ClearedBuffers, so they are checked here.
        for (BusBufferSet::PerformanceSlotBuffers& slot : set.GetFrameSet(index).slots) {
            for (MixerOutputBuffers& output : slot.outputs) {
                EXPECT_TRUE(IsSilent(output.read.frames.data()));
                EXPECT_TRUE(IsAligned64(&output.read));
            }
        }
    }
    // Three consecutive silent input blocks of the set's own.
    for (int index = 0; index < BusBufferSet::kOwnInputCount; ++index) {
        EXPECT_TRUE(IsSilent(set.GetInputBlock(index)));
        EXPECT_TRUE(IsAligned64(set.GetInputBlock(index)));
    }
    // The blocks lie end to end, so block 2 starts two blocks of samples after block 0.
    EXPECT_EQ(set.GetInputBlock(2) - set.GetInputBlock(0), 2 * AudioBlock::kSamples);
    BusBufferSet::FinalOutputArea& final = set.GetFinalOutput();
    for (FlaggedMixerBuffer& output : final.outputs) {
        EXPECT_FALSE(output.written);
        EXPECT_TRUE(IsSilent(output.frames.data()));
    }
    EXPECT_TRUE(IsSilent(final.scratch.frames.data()));
}

TEST(BusBufferSetTest, TheSwapExchangesTheSetsAndClearsTheNewCurrentFlags)
{
    Context context;
    BusBufferSet& set = BusBufferSet::Install(context);
    // Both sets are marked, so the checks can tell which one a swap cleared. After the first swap
    // set 1 is current with its flags cleared, and set 0 still has its own. The second swap brings
    // set 0 back and clears it in turn.
    for (int index : {0, 1}) {
        for (FlaggedMixerBuffer* buffer : ClearedBuffers(set.GetFrameSet(index))) {
            buffer->written = true;
            buffer->frames[5] = 0.25f;
        }
    }

    set.SwapFrameSets();
    ASSERT_EQ(&set.GetCurrent(), &set.GetFrameSet(1));
    ASSERT_EQ(&set.GetPrevious(), &set.GetFrameSet(0));
    for (FlaggedMixerBuffer* buffer : ClearedBuffers(set.GetCurrent())) {
        EXPECT_FALSE(buffer->written);
        EXPECT_EQ(buffer->frames[5], 0.25f);  // only the flag says it is empty
    }
    // The previous set still holds the last period's blocks.
    for (FlaggedMixerBuffer* buffer : ClearedBuffers(set.GetPrevious()))
        EXPECT_TRUE(buffer->written);

    set.SwapFrameSets();
    EXPECT_EQ(&set.GetCurrent(), &set.GetFrameSet(0));
    EXPECT_EQ(&set.GetPrevious(), &set.GetFrameSet(1));
    for (FlaggedMixerBuffer* buffer : ClearedBuffers(set.GetCurrent()))
        EXPECT_FALSE(buffer->written);
}

TEST(BusBufferSetTest, TheInputAndFinalOutputFollowTheirPointers)
{
    Context context;
    BusBufferSet& set = BusBufferSet::Install(context);
    std::vector<float> input(2 * AudioBlock::kSamples);
    // Sample kSamples + 3 of the input must appear as sample 3 of block 1. The set points at this
    // vector and does not copy it.
    input[AudioBlock::kSamples + 3] = 0.5f;
    set.SetInput(input.data());
    EXPECT_EQ(set.GetInput(), input.data());
    EXPECT_EQ(set.GetInputBlock(1)[3], 0.5f);
    set.SetInput(nullptr);
    EXPECT_TRUE(IsSilent(set.GetInputBlock(1)));

    BusBufferSet::FinalOutputArea area{};
    // The own area is noted before it is replaced, to check that null brings back the same one.
    BusBufferSet::FinalOutputArea* own = &set.GetFinalOutput();
    set.SetFinalOutput(&area);
    EXPECT_EQ(&set.GetFinalOutput(), &area);
    set.SetFinalOutput(nullptr);
    EXPECT_EQ(&set.GetFinalOutput(), own);
}

TEST(BusBufferSetTest, TheSwapAllocatesNothing)
{
    Context context;
    BusBufferSet& set = BusBufferSet::Install(context);
    // Counting starts after Install, so what the setup allocates is left out.
    Testing::AllocationCountingScope scope;
    for (int period = 0; period < 16; ++period)
        set.SwapFrameSets();
    EXPECT_EQ(scope.GetCount(), 0u);
}

} // namespace
} // namespace Quorvane
