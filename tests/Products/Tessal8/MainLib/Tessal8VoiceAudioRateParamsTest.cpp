/*
 * Checks the parameter block that feeds a vector's audio-rate stages: its state when new, a clone
 * of the whole block, and the copy of one lane from another block. A shared helper builds the
 * blocks in raw storage that the test owns. The tests then write values into the oscillator,
 * filter, amp, pan and start-flag parts and read them back from the copy. The filter part needs
 * its own checks because its parameters lie inside the block and are reached through a pointer.
 */
#include "Products/Tessal8/MainLib/Tessal8VoiceAudioRateParams.h"

#include <memory>

#include <gtest/gtest.h>

#include "Engine/Context/Context.h"
#include "SubRate/Components/Filter/FilterBase.h"
#include "SubRate/Components/Filter/FilterModelFactory.h"

namespace Quorvane {
namespace {

struct Storage {
    alignas(Tessal8VoiceAudioRateParams) unsigned char bytes[sizeof(Tessal8VoiceAudioRateParams)];
};

constexpr int kLowPass4Pole = 4;

class Tessal8VoiceAudioRateParamsTest : public ::testing::Test {
protected:
    // The storage owns the memory, so it must outlive the returned reference. A second call with
    // the same pointer would free the earlier block's memory.
    Tessal8VoiceAudioRateParams& Make(std::unique_ptr<Storage>& storage, bool withFilter)
    {
        storage = std::make_unique<Storage>();
        Tessal8VoiceAudioRateParams& block = *Tessal8VoiceAudioRateParams::Create(storage->bytes);
        // Hold gets the type together with the pointer to the parameters that the model set up in
        // the block's own storage. Without this step the stage keeps type 0 and a null block.
        if (withFilter)
            block.filter.Hold(kLowPass4Pole, mModel->InitializeAudioRateParams(block.filter.GetStorage()));
        return block;
    }

    // Members are built in this order and destroyed in reverse, so the context is installed before
    // the model is created and stays installed until the model is gone.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    std::unique_ptr<FilterBase> mModel{CreateFilterModel(kLowPass4Pole, nullptr)};
};

TEST_F(Tessal8VoiceAudioRateParamsTest, ConstructionHasNoFilterNoBusAndNoStart)
{
    std::unique_ptr<Storage> storage;
    Tessal8VoiceAudioRateParams& block = Make(storage, false);
    EXPECT_EQ(block.filter.GetType(), 0);
    EXPECT_EQ(block.filter.GetBlock(), nullptr);
    EXPECT_EQ(block.pan.outputBus, Tessal8VoiceAudioRateParams::kNoOutputBus);
    EXPECT_EQ(block.GetStartLanes(), 0u);
    EXPECT_EQ(block.GetStereoLanes(), 0u);
    EXPECT_EQ(block.GetStepMarkers(), block.startMask);
}

TEST_F(Tessal8VoiceAudioRateParamsTest, CloneIntoCopiesEveryStageWithItsOwnFilterBlock)
{
    std::unique_ptr<Storage> storage;
    Tessal8VoiceAudioRateParams& block = Make(storage, true);
    block.oscillator.targetIncrement[2] = 0x4000000;
    block.oscillator.stereo[2] = 1;
    block.filter.GetBlock()->outputLevel = Float4(0.5f, 0.25f, 0.125f, 1.0f);
    block.amp.levelTarget[1] = 0.7f;
    block.amp.zeroMask[3] = 0xFFFFFFFFu;
    block.pan.rightToLeft[0] = 0.3f;
    block.pan.outputBus = 5;
    block.startMask[2] = 0xFFFFFFFFu;
    block.SetModelIndex(3);

    auto cloneStorage = std::make_unique<Storage>();
    Tessal8VoiceAudioRateParams& clone = *block.CloneInto(cloneStorage->bytes);

    EXPECT_EQ(static_cast<void*>(&clone), static_cast<void*>(cloneStorage->bytes));
    EXPECT_EQ(clone.GetModelIndex(), 3);
    EXPECT_EQ(clone.oscillator.targetIncrement[2], 0x4000000u);
    // Lane 2 was marked stereo and lane n answers as bit n, so the result is 1 << 2 = 0x4.
    EXPECT_EQ(clone.GetStereoLanes(), 0x4u);
    EXPECT_EQ(clone.filter.GetType(), kLowPass4Pole);
    EXPECT_EQ(clone.filter.GetGeneration(), block.filter.GetGeneration());
    ASSERT_NE(clone.filter.GetBlock(), nullptr);
    // The clone has to point into its own storage. A plain byte copy would leave the pointer aimed
    // at the source block.
    EXPECT_EQ(static_cast<void*>(clone.filter.GetBlock()), clone.filter.GetStorage());
    EXPECT_EQ(clone.filter.GetBlock()->outputLevel.GetLane(2), 0.125f);
    EXPECT_EQ(clone.amp.levelTarget[1], 0.7f);
    EXPECT_EQ(clone.amp.zeroMask[3], 0xFFFFFFFFu);
    EXPECT_EQ(clone.pan.rightToLeft[0], 0.3f);
    EXPECT_EQ(clone.pan.outputBus, 5);
    EXPECT_EQ(clone.GetStartLanes(), 0x4u);
}

TEST_F(Tessal8VoiceAudioRateParamsTest, CopyLaneMovesOneLaneAndAnswersItsStartFlag)
{
    struct Case {
        std::uint32_t startWord;
        std::uint32_t answer;
    };
    // A start word of 1 comes back as 0xFFFFFFFF: any set word counts as a start and is widened to
    // a full lane mask, while 0 stays 0.
    for (const Case c : {Case{0u, 0u}, Case{1u, 0xFFFFFFFFu}, Case{0xFFFFFFFFu, 0xFFFFFFFFu}}) {
        std::unique_ptr<Storage> sourceStorage;
        std::unique_ptr<Storage> targetStorage;
        Tessal8VoiceAudioRateParams& source = Make(sourceStorage, true);
        Tessal8VoiceAudioRateParams& target = Make(targetStorage, true);
        source.oscillator.targetIncrement[0] = 77;
        source.filter.GetBlock()->inputTrim = Float4(0.9f, 0.0f, 0.0f, 0.0f);
        source.amp.startLevel[0] = 0.4f;
        source.amp.levelChangeMask[0] = 1;
        source.pan.leftToRight[0] = 0.6f;
        source.pan.outputBus = 3;
        source.startMask[0] = c.startWord;

        EXPECT_EQ(target.CopyLane(2, 0, source), c.answer);
        EXPECT_EQ(target.oscillator.targetIncrement[2], 77u);
        EXPECT_EQ(target.filter.GetBlock()->inputTrim.GetLane(2), 0.9f);
        EXPECT_EQ(target.amp.startLevel[2], 0.4f);
        // The source word was 1, so this mask is widened in the same way as the start flag.
        EXPECT_EQ(target.amp.levelChangeMask[2], 0xFFFFFFFFu);
        EXPECT_EQ(target.pan.leftToRight[2], 0.6f);
        EXPECT_EQ(target.startMask[2], c.answer);
        // The bus slot is the vector's, not the lane's.
        EXPECT_EQ(target.pan.outputBus, Tessal8VoiceAudioRateParams::kNoOutputBus);
    }
}

TEST_F(Tessal8VoiceAudioRateParamsTest, CopyLaneLeavesTheFilterLaneWhenTheTypesDiffer)
{
    std::unique_ptr<Storage> sourceStorage;
    std::unique_ptr<Storage> targetStorage;
    Tessal8VoiceAudioRateParams& source = Make(sourceStorage, false);
    Tessal8VoiceAudioRateParams& target = Make(targetStorage, true);
    // The source has filter type 0 and the target type 4, so there is no matching filter lane to
    // take over. The other stages still copy, as the level of 0.5 shows.
    const float before = target.filter.GetBlock()->inputTrim.GetLane(1);
    source.amp.levelTarget[0] = 0.5f;
    target.CopyLane(1, 0, source);
    EXPECT_EQ(target.filter.GetType(), kLowPass4Pole);
    EXPECT_EQ(target.filter.GetBlock()->inputTrim.GetLane(1), before);
    EXPECT_EQ(target.amp.levelTarget[1], 0.5f);
}

} // namespace
} // namespace Quorvane
