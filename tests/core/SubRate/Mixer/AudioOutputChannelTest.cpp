/*
 * Exercises an output channel from its child objects through to the block it fills for the mixer.
 * A channel has a pre-fader rack with inserts and an EQ, a volume, and a post-fader rack with
 * inserts. Parameters, snapshot controllers and slot numbers go into an OutputChannelBlock:
 * Activate resets it, ComputeSubRate fills it, and Deactivate empties its chains again. Further
 * tests carry the settings through stored messages, recall and reset. The fixture installs the
 * effect managers in the context before it initialises the channel on the main bus.
 */
#include "SubRate/Mixer/AudioOutputChannel.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <utility>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Context/Context.h"
#include "Engine/Context/FixedCostMutex.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Mixer/AudioOutput.h"
#include "SubRate/Mixer/OutputChannelBlock.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/ChildNames.h"
#include "TestSupport/LockCounter.h"
#include "TestSupport/RunOnAudioThread.h"

namespace Quorvane {
namespace AudioOutputChannelTests {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

using Testing::ChildNames;

// Members are built in declaration order, so the context is installed and both managers exist
// before the channel is built, and the channel is destroyed ahead of them.
class AudioOutputChannelTest : public testing::Test {
protected:
    AudioOutputChannelTest()
        : install(&context), algorithms(EffectAlgorithmManager::Install(context)),
          slots(EffectSlotManager::Install(context))
    {
        {
            std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
            context.GetSystemCost().SetBudgetSize(FixedCostKind::MIXER, 1000000);
        }
        channel.Initialize(nullptr, main);
    }

    // Runs `body` on a registered engine audio thread; what it allocated and
    // how many blocking locks it took there.
    std::pair<std::uint64_t, std::uint64_t> RunCountedOnAudioThread(const std::function<void()>& body)
    {
        // Starting at 1 makes a body that never ran fail a test that expects zero.
        std::pair<std::uint64_t, std::uint64_t> counts{1, 1};
        Testing::RunOnAudioThread(context, [&] {
            // The thread is marked and the lock counter reset before counting is switched on, and
            // each count is read before the marking or counting it depends on is undone.
            Testing::AllocationCounter::MarkCurrentThread(true);
            Testing::LockCounter::Reset();
            Testing::AllocationCounter::SetCountingMarkedThreads(true);
            Testing::AllocationCountingScope counting;
            body();
            counts.first = counting.GetCount();
            Testing::AllocationCounter::SetCountingMarkedThreads(false);
            counts.second = Testing::LockCounter::GetMarkedThreadsBlockingLocks();
            Testing::AllocationCounter::MarkCurrentThread(false);
        });
        return counts;
    }

    InsertEffectGroup& PreInserts() { return channel.GetPreFaderEffects().GetInsertEffects(); }
    InsertEffectGroup& PostInserts() { return channel.GetPostFaderEffects().GetInsertEffects(); }
    ChannelValues& Snapshot() { return channel.GetSnapshotValues().GetValues(); }

    Context context;
    Context::ScopedInstall install;
    EffectAlgorithmManager& algorithms;
    EffectSlotManager& slots;
    AudioOutput main{"Main", "Main"};
    AudioOutputChannel channel{"0"};
};

TEST_F(AudioOutputChannelTest, ANewChannelOnMainIsNamedMainWithItsChildrenInOrder)
{
    EXPECT_STREQ(channel.GetName(), "Main");
    EXPECT_EQ(channel.GetBus(), &main);
    EXPECT_EQ(ChildNames(channel), (std::vector<std::string>{"MIDI Channel", "Mixer MIDI Control", "Pre-Fader Effects",
                                                              "Volume", "Post-Fader Effects"}));
    EXPECT_EQ(ChildNames(channel.GetMixerMidiControl()), (std::vector<std::string>{"Enable CC#7", "Enable CC#11"}));
    EXPECT_FALSE(channel.GetMixerMidiControl().IsVolumeControlOn());
    EXPECT_FALSE(channel.GetMixerMidiControl().IsExpressionControlOn());
    EXPECT_EQ(ChildNames(channel.GetPreFaderEffects()), (std::vector<std::string>{"Insert Effects", "EQ"}));
    EXPECT_EQ(ChildNames(channel.GetPostFaderEffects()), (std::vector<std::string>{"Insert Effects"}));
    EXPECT_FALSE(channel.GetPreFaderEffects().GetEQ().IsTrackEQ());
    EXPECT_EQ(channel.GetVolume().GetIntValue(), 0);
    EXPECT_EQ(channel.GetMidiChannel().GetIntValue(), 0);
    // Volume is held in tenths of a decibel, so -850 to 60 means -85 dB to +6 dB. The lowest value
    // is shown as minus infinity and gives a gain of exactly 0.
    const ParameterDescriptor& volume = *channel.GetVolume().GetParameterDescriptor();
    EXPECT_STREQ(volume.GetName(), "Volume");
    EXPECT_EQ(volume.GetMinimumInt(), -850);
    EXPECT_EQ(volume.GetMaximumInt(), 60);
    EXPECT_TRUE(volume.CanModulate());
    EXPECT_EQ(channel.GetVolume().GetValueAsText(Int(-850)), "-Inf");
}

TEST_F(AudioOutputChannelTest, TheSecondPreFaderInsertIsReachedByItsPath)
{
    ServerObject outputs("Audio Outputs");
    outputs.AddChildObject(&channel);
    ASSERT_EQ(PreInserts().CreateChildObject(-1, 2, Object::DIRECT), 2);
    // The effect is the last child of its slot, and the slot appears in the path by its index, so
    // 1 is the second insert.
    Object* effect = PreInserts().GetSlot(1)->GetChildObject(PreInserts().GetSlot(1)->GetNumChildren() - 1);
    const std::string path = effect->GetFullPath();
    EXPECT_EQ(path, "|Audio Outputs|Main|Pre-Fader Effects|Insert Effects|1|Object");
    // The channel is a fixture member, so it is taken out of the local parent before that parent
    // is destroyed.
    outputs.RemoveChildObjects(0, 1, false);
}

// The gain is 10^(volume / 200) times a factor for each controller that is switched on. Volume 60
// gives about 1.995, and CC#7 at 64 turns that into about 0.499. A factor of (64 / 127) squared
// would be 0.254 and miss the tolerance, so the curve has to give 0.25 at 64 and 1 at 127. A
// controller that is switched off has no effect, even at 0.
TEST_F(AudioOutputChannelTest, TheVolumeGainFollowsTheFaderAndTheControllerSwitches)
{
    const float fader6 = std::pow(10.0f, 6.0f / 20.0f);
    const struct {
        const char* name;
        int volume;
        bool cc7On, cc11On;
        int cc7, cc11;
        float gain;
    } cases[] = {
        {"-Inf is silence", -850, false, false, 127, 127, 0.0f},
        {"+6 dB", 60, false, false, 0, 0, fader6},
        {"0 dB", 0, false, false, 0, 0, 1.0f},
        {"-6 dB", -60, false, false, 0, 0, std::pow(10.0f, -6.0f / 20.0f)},
        {"CC#7 at 64 quarters the gain", 60, true, false, 64, 0, fader6 * 0.25f},
        {"CC#7 at 0 closes it", 60, true, false, 0, 127, 0.0f},
        {"CC#7 switched off", 60, false, false, 0, 0, fader6},
        {"CC#11 at 64", 0, false, true, 0, 64, 0.25f},
        {"both at 127", 60, true, true, 127, 127, fader6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        channel.GetVolume().SetValue(Int(c.volume), Object::DIRECT);
        channel.GetMixerMidiControl().GetVolumeSwitch().SetValue(Int(c.cc7On), Object::DIRECT);
        channel.GetMixerMidiControl().GetExpressionSwitch().SetValue(Int(c.cc11On), Object::DIRECT);
        Snapshot().SetController(7, c.cc7);
        Snapshot().SetController(11, c.cc11);
        OutputChannelBlock block;
        channel.ComputeSubRate(block, nullptr);
        if (c.gain == 0.0f)
            EXPECT_EQ(block.volumeGain, 0.0f);
        else
            EXPECT_NEAR(block.volumeGain, c.gain, c.gain * 1e-5f);
    }
    // The live set is not what the block reads.
    channel.GetMixerMidiControl().GetVolumeSwitch().SetValue(Int(1), Object::DIRECT);
    // The last case left CC#11 on at 127, a factor of 1, so CC#7 alone decides here. Its snapshot
    // value 127 gives a gain of 1, where the live 0 would give silence.
    channel.GetVolume().SetValue(Int(0), Object::DIRECT);
    Snapshot().SetController(7, 127);
    channel.GetLiveValues().GetValues().SetController(7, 0);
    EXPECT_EQ(channel.ComputeVolumeGain(), 1.0f);
}

// The block is first filled with values that differ from the reset ones, so a field that Activate
// skipped would show. Slots become 255, the gain 0 and the EQ off with a neutral trim of 1, while
// eqPosition keeps its 7. The real gain comes with the first ComputeSubRate.
TEST_F(AudioOutputChannelTest, ActivationResetsTheBlockButItsEqPositionAndTheFirstBlockFillsIt)
{
    OutputChannelBlock block;
    block.preChain.slots = {1, 2, 3};
    block.postChain.slots = {4, 5, 6};
    block.volumeGain = 0.7f;
    block.eq.on = 1;
    block.eq.trim = 0.5f;
    block.eqPosition = 7;
    channel.GetLiveValues().GetValues().SetController(7, 90);
    channel.Activate(0, block);
    EXPECT_EQ(block.preChain.slots, (std::array<std::uint8_t, 3>{255, 255, 255}));
    EXPECT_EQ(block.postChain.slots, (std::array<std::uint8_t, 3>{255, 255, 255}));
    EXPECT_EQ(block.volumeGain, 0.0f);
    EXPECT_EQ(block.eq.on, 0);
    EXPECT_EQ(block.eq.trim, 1.0f);
    EXPECT_EQ(block.eqPosition, 7u);
    EXPECT_EQ(channel.GetLiveValues().GetValues().controllerValues[7], 0);

    // With an insert effect in each rack and the EQ on.
    channel.Deactivate(block);
    ASSERT_EQ(PreInserts().CreateChildObject(-1, 1, Object::DIRECT), 1);
    ASSERT_EQ(PostInserts().CreateChildObject(-1, 1, Object::DIRECT), 1);
    channel.GetPreFaderEffects().GetEQ().GetEnable().SetValue(Int(1), Object::DIRECT);
    channel.Activate(1, block);
    channel.ComputeSubRate(block, nullptr);
    EXPECT_EQ(block.volumeGain, 1.0f);
    EXPECT_EQ(block.eq.on, 1);
    EXPECT_NE(block.preChain.slots[0], InsertChain::kNoSlot);
    EXPECT_NE(block.postChain.slots[0], InsertChain::kNoSlot);
    // Both racks hold slots at the same time, so the numbers must differ or the two chains would
    // refer to the same slot.
    EXPECT_NE(block.preChain.slots[0], block.postChain.slots[0]);
    EXPECT_EQ(block.preChain.slots[1], InsertChain::kNoSlot);
    channel.Deactivate(block);
    EXPECT_EQ(block.preChain.slots[0], InsertChain::kNoSlot);
    EXPECT_EQ(block.postChain.slots[0], InsertChain::kNoSlot);
    EXPECT_EQ(channel.GetPreFaderEffects().GetEQ().GetActivation().GetActivationState(), DelayedActivationBase::OFF);
}

// A new block already holds this position, and neither activation nor the first block changes it.
TEST_F(AudioOutputChannelTest, ThePreFaderEqRunsAheadOfTheInserts)
{
    OutputChannelBlock block;
    EXPECT_EQ(block.eqPosition, kEqStageBeforeChain);
    channel.Activate(0, block);
    channel.ComputeSubRate(block, nullptr);
    EXPECT_EQ(block.eqPosition, kEqStageBeforeChain);
    channel.Deactivate(block);
}

// Creating effects and setting parameters stays outside the counted body, which holds what is
// repeated on the audio thread: MIDI, the channel's block, the effect slots, the end of the period
// and the block count. Activation and deactivation are inside it, so they must not allocate or
// block either.
TEST_F(AudioOutputChannelTest, TheSubrateSideAllocatesNothingAndTakesNoBlockingLock)
{
    PreInserts().CreateChildObject(-1, 2, Object::DIRECT);
    PostInserts().CreateChildObject(-1, 1, Object::DIRECT);
    channel.GetPreFaderEffects().GetEQ().GetEnable().SetValue(Int(1), Object::DIRECT);
    channel.GetMixerMidiControl().GetVolumeSwitch().SetValue(Int(1), Object::DIRECT);
    channel.GetMidiChannel().SetValue(Int(2), Object::DIRECT);
    OutputChannelBlock block;
    std::array<EffectSlotMeter, 4> meters{};
    const auto counts = RunCountedOnAudioThread([&] {
        channel.Activate(0, block);
        for (int i = 0; i < 30; ++i) {
            channel.HandleMidiMessage(MidiMessage(0xB2, 7, static_cast<std::uint8_t>(i)));
            channel.ComputeSubRate(block, meters.data());
            slots.ProcessMixerSubRate();
            slots.EndPeriod();
            context.GetSubrateBlockCount().Advance();
        }
        channel.Deactivate(block);
    });
    EXPECT_EQ(counts.first, 0u);
    EXPECT_EQ(counts.second, 0u);
    // The last of the 30 passes sends 29, which shows that the messages passed the filter for
    // channel value 2.
    EXPECT_EQ(channel.GetLiveValues().GetValues().controllerValues[7], 29);
    // Draining comes after the counts are taken, so its own work is not part of them.
    context.DrainSubrateTasks();
}

// Stored levels are in decibels while the parameters hold tenths: -125 becomes -12.5 and 35
// becomes 3.5. The post-fader rack is written even when it is empty, and without an EQ entry.
TEST_F(AudioOutputChannelTest, StoresItsPartsAndTwoInsertEffectsAsTwoEntries)
{
    ASSERT_EQ(PreInserts().CreateChildObject(-1, 2, Object::DIRECT), 2);
    channel.GetVolume().SetValue(Int(-125), Object::DIRECT);
    channel.GetMidiChannel().SetValue(Int(9), Object::DIRECT);
    channel.GetPreFaderEffects().GetEQ().GetHighGain().SetValue(Int(35), Object::DIRECT);
    AudioOutputChannel::Message stored;
    channel.WriteToMessage(stored);
    EXPECT_EQ(stored.target_port_name(), "Main");
    EXPECT_EQ(stored.midi_channel(), 9);
    EXPECT_FLOAT_EQ(stored.volume_db().value(), -12.5f);
    EXPECT_EQ(stored.pre_fader_effect_rack().effect_size(), 2);
    EXPECT_TRUE(stored.pre_fader_effect_rack().has_eq());
    EXPECT_FLOAT_EQ(stored.pre_fader_effect_rack().eq().high_gain_db().value(), 3.5f);
    EXPECT_EQ(stored.post_fader_effect_rack().effect_size(), 0);
    EXPECT_FALSE(stored.post_fader_effect_rack().has_eq());
    EXPECT_TRUE(stored.has_post_fader_effect_rack());
    EXPECT_TRUE(stored.mixer_midi_control().has_enable_cc7());
    EXPECT_FALSE(stored.mixer_midi_control().has_enable_cc10());
    EXPECT_STREQ(channel.GetStorageTypeName(), "AudioOutputChannel");

    std::string buffer;
    ASSERT_TRUE(channel.WriteToBuffer(buffer));
    // The copy starts from its defaults, so the values checked below must have come through the
    // buffer.
    AudioOutputChannel copy("0");
    copy.Initialize(nullptr, main);
    ASSERT_TRUE(copy.ReadFromBuffer(buffer));
    EXPECT_EQ(copy.GetPreFaderEffects().GetInsertEffects().GetNumChildren(), 2);
    EXPECT_EQ(copy.GetVolume().GetIntValue(), -125);
    EXPECT_EQ(copy.GetMidiChannel().GetIntValue(), 9);
    EXPECT_EQ(copy.GetPreFaderEffects().GetEQ().GetHighGain().GetIntValue(), 35);
}

// Recall replaces what the channel held. Of five stored effects the first three are kept, MIDI
// channel 20 is clipped to 15 and -4 to 0, and -3.0 dB becomes -30. Parts that the message lacks
// go back to their defaults.
TEST_F(AudioOutputChannelTest, RecallTakesAbsentPartsFromTheirDefaultsAndAtMostThreeEffects)
{
    AudioOutputChannel::Message five;
    for (int i = 0; i < 5; ++i)
        five.mutable_pre_fader_effect_rack()->add_effect()->set_name("Stored " + std::to_string(i));
    five.mutable_post_fader_effect_rack()->add_effect();
    // The post-fader rack has no EQ child, so this setting must be dropped and must not switch on
    // the pre-fader EQ.
    five.mutable_post_fader_effect_rack()->mutable_eq()->mutable_enable()->set_value(true);
    five.set_midi_channel(20);
    five.mutable_volume_db()->set_value(-3.0f);
    AudioOutputChannel::Message negativeChannel;
    negativeChannel.set_midi_channel(-4);
    const struct {
        const char* name;
        const AudioOutputChannel::Message* message;
        int preEffects, postEffects, midiChannel, volume;
    } cases[] = {
        {"empty", &AudioOutputChannel::Message::default_instance(), 0, 0, 0, 0},
        {"surplus effects", &five, 3, 1, 15, -30},
        {"negative MIDI channel", &negativeChannel, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything away from its default first.
        PreInserts().CreateChildObject(-1, 1, Object::DIRECT);
        PostInserts().CreateChildObject(-1, 2, Object::DIRECT);
        channel.GetVolume().SetValue(Int(-200), Object::DIRECT);
        channel.GetMidiChannel().SetValue(Int(5), Object::DIRECT);
        channel.GetPreFaderEffects().GetEQ().GetEnable().SetValue(Int(1), Object::DIRECT);
        channel.GetMixerMidiControl().GetVolumeSwitch().SetValue(Int(1), Object::DIRECT);

        channel.ReadFromMessage(*c.message);
        EXPECT_EQ(PreInserts().GetNumChildren(), c.preEffects);
        EXPECT_EQ(PostInserts().GetNumChildren(), c.postEffects);
        EXPECT_EQ(channel.GetMidiChannel().GetIntValue(), c.midiChannel);
        EXPECT_EQ(channel.GetVolume().GetIntValue(), c.volume);
        EXPECT_FALSE(channel.GetPreFaderEffects().GetEQ().GetEnable().IsOn());
        // This default is not zero, so the check tells a return to the defaults from plain
        // clearing.
        EXPECT_EQ(channel.GetPreFaderEffects().GetEQ().GetMidFrequency().GetIntValue(), 100);
        EXPECT_FALSE(channel.GetMixerMidiControl().IsVolumeControlOn());
        EXPECT_STREQ(channel.GetName(), "Main");  // the name is never recalled
        // The third place holds the third stored effect, so the surplus is cut from the end and
        // the order is kept.
        if (c.preEffects == 3) {
            EXPECT_EQ(PreInserts().GetSlot(2)->GetNameParameter().GetValue().ToString(), "Stored 2");
        }
    }
}

// The setup first moves settings away from their defaults and puts effects in both racks, since
// resetting an untouched channel would prove nothing. Reset removes the effects rather than
// resetting them in place.
TEST_F(AudioOutputChannelTest, ResetToDefaultsEmptiesBothRacksAndResetsEveryPart)
{
    PreInserts().CreateChildObject(-1, 3, Object::DIRECT);
    PostInserts().CreateChildObject(-1, 1, Object::DIRECT);
    channel.GetVolume().SetValue(Int(-400), Object::DIRECT);
    channel.GetMidiChannel().SetValue(Int(3), Object::DIRECT);
    channel.GetPreFaderEffects().GetEQ().GetLowGain().SetValue(Int(80), Object::DIRECT);
    channel.GetMixerMidiControl().GetExpressionSwitch().SetValue(Int(1), Object::DIRECT);
    channel.ResetToDefaults();
    EXPECT_EQ(PreInserts().GetNumChildren(), 0);
    EXPECT_EQ(PostInserts().GetNumChildren(), 0);
    EXPECT_EQ(channel.GetVolume().GetIntValue(), 0);
    EXPECT_EQ(channel.GetMidiChannel().GetIntValue(), 0);
    EXPECT_EQ(channel.GetPreFaderEffects().GetEQ().GetLowGain().GetIntValue(), 0);
    EXPECT_FALSE(channel.GetMixerMidiControl().IsExpressionControlOn());
}

} // namespace AudioOutputChannelTests
} // namespace Quorvane
