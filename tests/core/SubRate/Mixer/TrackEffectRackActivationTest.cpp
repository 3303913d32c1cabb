/*
 * Drives a TrackEffectRack through activation, block processing and deactivation against a real
 * Mixer, and reads the results from the mixer's channel records. The rack gets its sounding slot,
 * mixer channel and voice vector from a data object that the test can change between blocks. Each
 * test fills or enables the rack, activates it with such a data object, marks channel records,
 * runs blocks and deactivates.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "Engine/Context/Context.h"
#include "Engine/Context/FixedCostMutex.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Mixer/EffectRackTrack.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/Mixer/MixerChannelBlock.h"
#include "SubRate/Mixer/TrackEffectRack.h"
#include "SubRate/Modulation/ChannelValues.h"
#include "TestSupport/AllocationCounter.h"
#include "core/SubRate/Fx/FxTestEffects.h"

namespace Quorvane {
namespace TrackEffectRackActivationTests {

using Testing::TestGainAlgorithm;
using Testing::TestGainEffect;

// Marks a place in a channel's chain that runs no effect.
constexpr std::uint8_t kNone = InsertChain::kNoSlot;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Answers yes to each query, so neither the activation check nor a disabled track keeps the rack
// from running.
class TestTrack : public EffectRackTrack {
public:
    bool MayActivateEffectRack() const override { return true; }
    bool IsTrackEnabled() const override { return true; }
    bool ReportActivationFailure(const char*) override { return true; }
};

// The sounding track data as the rack reads it.
class TestSoundingData final : public TrackEffectRack::SoundingData {
public:
    int GetSoundingSlot() override { return slot; }
    int GetMixerChannel() override { return channel; }
    const ModulationSourceData* GetRackVoiceVector() override { return voices; }
    int slot = 0;
    int channel = TrackEffectRack::kNoChannel;
    const ModulationSourceData* voices = nullptr;
};

// The rack holds the address of the track and is declared after it, so it is destroyed first. The
// managers and the mixer live in the context, which has to be installed before they are.
class TrackEffectRackActivationTest : public testing::Test {
protected:
    TrackEffectRackActivationTest()
        : install(&context), algorithms(EffectAlgorithmManager::Install(context)),
          slots(EffectSlotManager::Install(context)), mixer(Mixer::Install(context))
    {
        algorithms.Register(std::make_unique<TestGainAlgorithm>(10), false);
        // The type parameter of a slot takes the index within the manager, not the type number 10.
        // The lookup works only after the registration above.
        gain = algorithms.FindIndexOfType(10);
        // The system cost is changed under the fixed cost mutex. The large budget keeps activation
        // from failing for lack of cost.
        std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
        context.GetSystemCost().SetBudgetSize(FixedCostKind::MIXER, 1000000);
    }

    // The rack with `count` insert effects of the gain type and its EQ on.
    void Fill(int count)
    {
        // New slots must exist before they can be given a type, so the children are created first
        // and the result is compared with the wanted count.
        ASSERT_EQ(rack.GetInsertEffects().CreateChildObject(0, count, Object::DIRECT), count);
        for (int i = 0; i < count; ++i)
            rack.GetInsertEffects().GetSlot(i)->GetTypeParameter().SetValue(Int(gain), Object::DIRECT);
        rack.GetEQ().GetEnable().SetValue(Int(1), Object::DIRECT);
    }

    // The channel record as the mixer thread would read it, marked first so
    // that a block that leaves it alone shows.
    MixerChannelBlock& MarkedChannel(int channel)
    {
        MixerChannelBlock& block = mixer.GetChannelRecord(channel);
        block.chain.slots = {99, 99, 99};
        block.eq.on = 7;
        return block;
    }

    Context context;
    Context::ScopedInstall install;
    EffectAlgorithmManager& algorithms;
    EffectSlotManager& slots;
    Mixer& mixer;
    TestTrack track;
    TrackEffectRack rack{"Effect Rack", &track, nullptr};
    int gain = 0;
};

TEST_F(TrackEffectRackActivationTest, ABlockRunsTheEffectsThenTheEqOfTheDatasMixerChannel)
{
    Fill(2);
    TestSoundingData data;
    data.slot = 1;
    data.channel = 3;
    rack.Activate(data);
    EXPECT_TRUE(rack.IsActive());
    EXPECT_EQ(rack.GetSoundingData(), &data);
    // The insert effects activate for the data's sounding slot.
    EXPECT_EQ(rack.GetInsertEffects().GetPerformanceSlot(), 1);

    // Channel 2 serves as a control: its marks have to survive the block that fills channel 3.
    MixerChannelBlock& other = MarkedChannel(2);
    MixerChannelBlock& channel = MarkedChannel(3);
    rack.ProcessBlock();
    EXPECT_NE(channel.chain.slots[0], kNone);
    EXPECT_NE(channel.chain.slots[1], kNone);
    // Two effects of the same type still need a slot each.
    EXPECT_NE(channel.chain.slots[0], channel.chain.slots[1]);
    EXPECT_EQ(channel.chain.slots[2], kNone);
    EXPECT_EQ(channel.eq.on, 1);
    // Only the data's channel is written.
    EXPECT_EQ(other.chain.slots[0], 99);
    EXPECT_EQ(other.eq.on, 7);
    EXPECT_EQ(rack.GetInsertEffects().CountActiveSlots(), 2);
    // The cost holds the EQ's share plus that of the effects, so it must exceed the EQ's alone.
    // Deactivation gives all of it back.
    EXPECT_GT(rack.GetFixedCost().mixerCost, ThreeBandEQ::kFixedCost);

    rack.Deactivate();
    EXPECT_FALSE(rack.IsActive());
    EXPECT_EQ(rack.GetSoundingData(), nullptr);
    EXPECT_EQ(rack.GetInsertEffects().GetPerformanceSlot(), InsertEffectGroup::kInactive);
    EXPECT_EQ(rack.GetInsertEffects().CountActiveSlots(), 0);
    EXPECT_EQ(rack.GetFixedCost().mixerCost, 0u);
    // An inactive rack leaves the channel alone.
    MarkedChannel(3);
    rack.ProcessBlock();
    EXPECT_EQ(channel.chain.slots[0], 99);
}

// With no insert effects the block still writes the record: the EQ runs and all three places in
// the chain read as empty.
TEST_F(TrackEffectRackActivationTest, AnEmptyRackRunsItsEqEveryBlock)
{
    rack.GetEQ().GetEnable().SetValue(Int(1), Object::DIRECT);
    TestSoundingData data;
    data.channel = 0;
    rack.Activate(data);
    EXPECT_EQ(rack.GetFixedCost().mixerCost, ThreeBandEQ::kFixedCost);
    MixerChannelBlock& channel = MarkedChannel(0);
    for (int block = 0; block < 3; ++block) {
        // Marked anew in each round, so a block that skips the EQ cannot pass on the result of the
        // one before.
        channel.eq.on = 7;
        rack.ProcessBlock();
        EXPECT_EQ(channel.eq.on, 1);
        EXPECT_EQ(channel.chain.slots, (std::array<std::uint8_t, 3>{kNone, kNone, kNone}));
    }
    // The data object is a local and goes before the fixture's rack, so the rack must let go of it
    // here.
    rack.Deactivate();
}

TEST_F(TrackEffectRackActivationTest, ADataWithoutAMixerChannelLeavesEveryChannelAlone)
{
    Fill(1);
    TestSoundingData data;
    rack.Activate(data);
    MixerChannelBlock& channel = MarkedChannel(0);
    // Activation works without a channel. kChannelCount is one past the last valid index, so the
    // range check is tested at its edge as well as with kNoChannel.
    for (const int held : {TrackEffectRack::kNoChannel, Mixer::kChannelCount}) {
        data.channel = held;
        rack.ProcessBlock();
        EXPECT_EQ(channel.chain.slots[0], 99);
        EXPECT_EQ(channel.eq.on, 7);
    }
    // The data takes a channel later: the next block fills it.
    data.channel = 0;
    rack.ProcessBlock();
    EXPECT_NE(channel.chain.slots[0], kNone);
    rack.Deactivate();
}

// Every insert effect is computed for the voice vector of the rack's data
// (for a track, its channel values), block by block: the effects read the
// track's controllers and its last note through it.
TEST_F(TrackEffectRackActivationTest, EveryEffectIsComputedForTheVoiceVectorOfTheRacksData)
{
    Fill(2);
    ChannelValues values;
    values.NoteOn(57, 100);
    TestSoundingData data;
    data.channel = 1;
    data.voices = &values;
    rack.Activate(data);
    rack.ProcessBlock();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(testing::Message() << "effect " << i);
        auto* effect = dynamic_cast<TestGainEffect*>(rack.GetInsertEffects().GetSlot(i)->GetEffect());
        ASSERT_NE(effect, nullptr);
        // One block computes each effect once, not once per voice or per slot.
        EXPECT_EQ(effect->computeCount, 1);
        // Stops the test on a mismatch, as the next line follows the pointer.
        ASSERT_EQ(effect->lastVoices, &values);
        EXPECT_EQ(effect->lastVoices->GetNoteNumbers().GetLane(0), 57);
    }

    // A data that gives no voice vector (any more) computes them unmodulated.
    data.voices = nullptr;
    rack.ProcessBlock();
    auto* first = dynamic_cast<TestGainEffect*>(rack.GetInsertEffects().GetSlot(0)->GetEffect());
    ASSERT_NE(first, nullptr);
    // The effect still runs without voices. The null pointer arriving in this block shows that the
    // rack asks its data again for each block instead of keeping the pointer from activation.
    EXPECT_EQ(first->computeCount, 2);
    EXPECT_EQ(first->lastVoices, nullptr);
    rack.Deactivate();
}

// All three insert places and the EQ are in use, so the whole path of a block is covered.
TEST_F(TrackEffectRackActivationTest, TheBlockAllocatesNothing)
{
    Fill(3);
    ChannelValues values;
    TestSoundingData data;
    data.channel = 5;
    data.voices = &values;
    rack.Activate(data);
    // Counting begins after Activate, so only the blocks themselves have to manage without
    // allocating.
    Testing::AllocationCountingScope scope;
    for (int block = 0; block < 16; ++block)
        rack.ProcessBlock();
    EXPECT_EQ(scope.GetCount(), 0u);
    rack.Deactivate();
}

} // namespace TrackEffectRackActivationTests
} // namespace Quorvane
