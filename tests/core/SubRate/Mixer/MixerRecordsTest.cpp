/*
 * Pins the state that freshly built mixer records start in, and that clearing an insert chain
 * restores it. The helpers nest: the output check reuses the chain and EQ checks, and the
 * performance record applies it to both outputs. Floats are compared exactly, since these are
 * assigned constants and not computed results.
 */
#include "SubRate/Mixer/MixerChannelBlock.h"
#include "SubRate/Mixer/PerformanceMixerRecord.h"

#include <gtest/gtest.h>

#include <array>

namespace Quorvane {
namespace {

void ExpectNeutralChain(const InsertChain& chain)
{
    // 255 marks an empty slot. The extra parentheses keep the macro from splitting the braced list
    // at its commas.
    EXPECT_EQ(chain.slots, (std::array<std::uint8_t, 3>{255, 255, 255}));
}

void ExpectNeutralEq(const ThreeBandEQBlock& eq)
{
    EXPECT_EQ(eq.on, 0);
    EXPECT_EQ(eq.trim, 1.0f);
    // Neutral means 1 in the first element and 0 in the rest, so an all-zero block would fail
    // here.
    EXPECT_EQ(eq.lowShelf, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(eq.highShelf, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(eq.peaking, (std::array<float, 5>{1.0f, 0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(eq.meterAcknowledgements, (std::array<std::uint16_t, 4>{0, 0, 0, 0}));
}

void ExpectNeutralOutput(const OutputChannelBlock& output)
{
    ExpectNeutralChain(output.preChain);
    // An output has its EQ before the chain and starts at zero volume, whereas a channel block has
    // it after the chain and starts at gain 1.
    EXPECT_EQ(output.eqPosition, kEqStageBeforeChain);
    ExpectNeutralEq(output.eq);
    EXPECT_EQ(output.volumeGain, 0.0f);
    ExpectNeutralChain(output.postChain);
}

TEST(MixerRecordsTest, AnInsertChainStartsEmptyAndClearsBackToEmpty)
{
    InsertChain chain;
    ExpectNeutralChain(chain);
    // Includes 0, which is not the empty value, so Clear has to write 255 and not just zero the
    // slots.
    chain.slots = {3, 27, 0};
    chain.Clear();
    ExpectNeutralChain(chain);
}

TEST(MixerRecordsTest, AChannelBlockStartsUnlinkedWithEveryStageNeutral)
{
    const MixerChannelBlock block;
    EXPECT_EQ(block.next, -1);
    EXPECT_EQ(block.previous, -1);
    EXPECT_EQ(block.allocationCount, 0u);
    EXPECT_FALSE(block.lastBlock);
    ExpectNeutralChain(block.chain);
    EXPECT_EQ(block.eqPosition, kEqStageAfterChain);
    ExpectNeutralEq(block.eq);
    // ASSERT stops the test on a wrong count, before the loop checks the elements.
    ASSERT_EQ(block.sends.size(), 5u);
    for (const SendBlock& send : block.sends) {
        EXPECT_EQ(send.kind, 0);
        EXPECT_EQ(send.index, 0);
        EXPECT_EQ(send.flag, 0);
        EXPECT_EQ(send.gains, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
    }
    EXPECT_EQ(block.gain, 1.0f);
}

TEST(MixerRecordsTest, APerformanceRecordStartsSilentWithNeutralOutputs)
{
    const PerformanceMixerRecord record;
    EXPECT_FALSE(record.finishRequest);
    EXPECT_EQ(record.level, 0.0f);
    for (const CommonFxLfoRecord& lfo : record.commonFxLfos) {
        EXPECT_EQ(lfo.phaseRemainder, 0.0);
        EXPECT_EQ(lfo.increment, 0);
        EXPECT_FALSE(lfo.trigger);
    }
    EXPECT_EQ(record.inputChannelCount, 0);
    EXPECT_EQ(record.outputChannelCount, 0);
    EXPECT_EQ(record.inputChannelBytes, (std::array<std::uint8_t, 2>{0, 0}));
    ASSERT_EQ(record.outputs.size(), 2u);
    for (const OutputChannelBlock& output : record.outputs)
        ExpectNeutralOutput(output);
}

} // namespace
} // namespace Quorvane
