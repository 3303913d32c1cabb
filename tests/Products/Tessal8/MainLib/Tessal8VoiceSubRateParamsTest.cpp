/*
 * Checks the sub-rate parameter block of a voice vector: the links between its stages, its start
 * values, its lane accessors and the copy of one lane into another block. Each test reserves raw
 * memory, lets Create build the block in it and works through the returned reference, so the
 * storage has to outlive the block. The construction test also swaps the cycle counter for a
 * counting fake, since the envelope's seeds depend on its readings.
 */
#include "Products/Tessal8/MainLib/Tessal8VoiceSubRateParams.h"

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

namespace Quorvane {
namespace Tessal8VoiceSubRateParamsTests {

std::uint64_t gCounter = 0;
// Returns the count before the step: started at 1000, the first reading is 1000 and the second
// 1001.
std::uint64_t FakeCounter() { return gCounter++; }

// Must exist before Create runs, because the seeds are read during construction. The destructor
// passes null so that the fake does not stay installed for later tests.
class ScopedCounter {
public:
    explicit ScopedCounter(std::uint64_t start)
    {
        gCounter = start;
        ModulatorBaseSubRateParams::SetCycleCounterReader(&FakeCounter);
    }
    ~ScopedCounter() { ModulatorBaseSubRateParams::SetCycleCounterReader(nullptr); }
};

// Has the block's exact size and alignment. make_unique value-initializes it, so Create receives
// zeroed bytes here.
struct Storage {
    alignas(Tessal8VoiceSubRateParams) unsigned char bytes[sizeof(Tessal8VoiceSubRateParams)];
};

TEST(Tessal8VoiceSubRateParamsTest, ConstructionLinksTheStagesAndSeedsTheEnvelope)
{
    ScopedCounter counter(1000);
    auto storage = std::make_unique<Storage>();
    Tessal8VoiceSubRateParams& block = *Tessal8VoiceSubRateParams::Create(storage->bytes);

    EXPECT_EQ(block.oscillator.pitchSource, &block.pitch);
    EXPECT_EQ(block.amp.envelope, &block.ampEnvelope.outputs[0]);
    EXPECT_FLOAT_EQ(block.quickReleaseFactor, 1.0f / 18.0f);
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(block.amp.fadeBlockOffset[lane], 1);
        EXPECT_EQ(block.ampEnvelope.stage[lane], 0);
        EXPECT_EQ(block.ampEnvelope.outputs[0].value[lane], 0.0f);
    }
    // Seeds: s0 = address / 16 + the first reading, s(k+1) = -5 s(k) - 1;
    // the single seed from its own address and the second reading.
    auto sixteenths = [](const void* address) {
        // Divides at full pointer width and only then keeps the low 32 bits; address 0x1230 gives
        // 0x123.
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) / 16);
    };
    EXPECT_EQ(block.ampEnvelope.seeds[0], sixteenths(&block.ampEnvelope.seeds[0]) + 1000u);
    // Unsigned arithmetic wraps modulo 2^32: a seed of 1000 is followed by 4294962295, which is
    // 2^32 - 5001.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(block.ampEnvelope.seeds[k + 1], 0u - 5u * block.ampEnvelope.seeds[k] - 1u);
    // Expecting 1001 also pins the order and number of readings: one for all four seeds, then one
    // for this value.
    EXPECT_EQ(block.ampEnvelope.commonRandom, sixteenths(&block.ampEnvelope.commonRandom) + 1001u);
}

TEST(Tessal8VoiceSubRateParamsTest, WaveSequenceValuesAreReachable)
{
    auto storage = std::make_unique<Storage>();
    Tessal8VoiceSubRateParams& block = *Tessal8VoiceSubRateParams::Create(storage->bytes);
    // The accessors give writable views of the stages' own arrays, so a write here must appear in
    // the fields below without a further step.
    block.GetStepLevels()[2] = 0.25f;
    block.GetCrossfadeLevels()[2] = 0.5f;
    block.GetStepMarkers()[2] = 0xFFFFFFFFu;
    block.GetPitchLaneOffsets()[2] = 65536;
    EXPECT_EQ(block.amp.secondGainFactor1[2], 0.25f);
    EXPECT_EQ(block.amp.secondGainFactor2[2], 0.5f);
    EXPECT_EQ(block.amp.secondGainSnapMask[2], 0xFFFFFFFFu);
    EXPECT_EQ(block.pitchLaneOffset[2], 65536);
}

TEST(Tessal8VoiceSubRateParamsTest, CopyLaneMovesEveryStageAndKeepsTheLinks)
{
    auto sourceStorage = std::make_unique<Storage>();
    auto targetStorage = std::make_unique<Storage>();
    Tessal8VoiceSubRateParams& source = *Tessal8VoiceSubRateParams::Create(sourceStorage->bytes);
    Tessal8VoiceSubRateParams& target = *Tessal8VoiceSubRateParams::Create(targetStorage->bytes);
    source.pitch.voicePitch[1] = 3 * 65536;
    source.pitch.glideStep[1] = -77;
    source.pitchLaneOffset[1] = -2 * 65536;
    source.oscillator.cachedIncrement[1] = 12345;
    source.oscillator.laneVelocity[1] = 99;
    source.ampEnvelope.stage[1] = 3;
    source.ampEnvelope.outputs[0].value[1] = 0.75f;
    // Written as 1 but expected as 0xFFFFFFFF in the target: the copy widens a nonzero mask to all
    // bits.
    source.ampEnvelope.zeroTime[1] = 1;
    source.amp.fadeFactor[1] = 0.4f;
    source.amp.fadeEndBlock[1] = 777;
    source.amp.secondGainSnapMask[1] = 5;  // any set bit is a set mask
    source.amp.secondGainFactor2[1] = 0.3f;
    source.pan.gatedGain[1] = 0.6f;
    source.pan.randomPosition[1] = -0.2f;

    // Target lane first, then source lane. The two differ, so swapped indices would fail the
    // checks below.
    target.CopyLane(3, 1, source);

    EXPECT_EQ(target.pitch.voicePitch[3], 3 * 65536);
    EXPECT_EQ(target.pitch.glideStep[3], -77);
    EXPECT_EQ(target.pitchLaneOffset[3], -2 * 65536);
    EXPECT_EQ(target.oscillator.cachedIncrement[3], 12345u);
    EXPECT_EQ(target.oscillator.laneVelocity[3], 99);
    EXPECT_EQ(target.ampEnvelope.stage[3], 3);
    EXPECT_EQ(target.ampEnvelope.outputs[0].value[3], 0.75f);
    EXPECT_EQ(target.ampEnvelope.zeroTime[3], 0xFFFFFFFFu);
    EXPECT_EQ(target.amp.fadeFactor[3], 0.4f);
    EXPECT_EQ(target.amp.fadeEndBlock[3], 777u);
    EXPECT_EQ(target.amp.secondGainSnapMask[3], 0xFFFFFFFFu);
    EXPECT_EQ(target.amp.secondGainFactor2[3], 0.3f);
    EXPECT_EQ(target.pan.gatedGain[3], 0.6f);
    EXPECT_EQ(target.pan.randomPosition[3], -0.2f);
    // Other lanes and the links stay.
    EXPECT_EQ(target.pitch.voicePitch[1], 0);
    EXPECT_EQ(target.amp.fadeFactor[0], 1.0f);
    // The links must still name the target's own stages; taking over the source's pointers would
    // tie this block to the other one's storage.
    EXPECT_EQ(target.oscillator.pitchSource, &target.pitch);
    EXPECT_EQ(target.amp.envelope, &target.ampEnvelope.outputs[0]);
}

} // namespace Tessal8VoiceSubRateParamsTests
} // namespace Quorvane
