// The mixer's audio graph on its own: the exchange, the channels' racks,
// sends and gain ramps, the EQ stage, the route lookup and the performance
// slots' LFO ramps, output stages and level ramps.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/AudioBlock.h"
#include "Engine/Context/Context.h"
#include "Engine/VoiceOutputBuses.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Mixer/BusBufferSet.h"
#include "SubRate/Mixer/InsertChainRunner.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/Mixer/MixerBufferExchange.h"
#include "SubRate/Mixer/MixerEqStage.h"
#include "SubRate/Mixer/MixerRouteCode.h"
#include "SubRate/Mixer/MixerRouteLookup.h"
#include "SubRate/Mixer/PerformanceSlotAudio.h"
#include "core/SubRate/Fx/FxTestEffects.h"

namespace Quorvane {
namespace MixerGraphTests {

// Drives the mixer block by block without an engine and compares the resulting samples with
// hand-computed values. A typical test fills a channel's buffer, sets its sends, starts the
// channel state and the performance slot, then calls ProcessBlock, which carries the signal
// through the sends to a bus, another channel or an output stage, and from there to the final
// output. A buffer's written flag governs this path: while it is clear, the contents count as
// stale and the next writer overwrites them; once it is set, writers add. ExchangeMixerBuffers
// clears the flags between periods, so tests that run several blocks without it clear them by
// hand. Start adopts the record's values at once, whereas later changes glide, so whether a value
// is set before or after Start decides what is tested.
constexpr int kSamples = AudioBlock::kSamples;
// The expected values below spell out 64 as the block length, so they hold for blocks of 64 frames
// with two interleaved samples per frame.
constexpr int kFrames = AudioBlock::kFrames;

// Samples are interleaved: even indexes are left, odd ones right. The written flag is left alone,
// so a caller that wants the data seen must set it.
void Fill(float* frames, float left, float right)
{
    for (int k = 0; k < kSamples; k += 2) {
        frames[k] = left;
        frames[k + 1] = right;
    }
}

// A block that varies from frame to frame: left k/64, right -k/128.
void FillRamp(float* frames)
{
    // The steps are binary fractions, so halving a sample is exact and tests may compare with ==.
    // Frame 0 is zero on both sides and cannot tell a processed signal from a dry one.
    for (int k = 0; k < kFrames; ++k) {
        frames[2 * k] = static_cast<float>(k) / 64.0f;
        frames[2 * k + 1] = -static_cast<float>(k) / 128.0f;
    }
}

// The gain goes into the first and last of the four gains and the two middle ones stay zero, so
// left and right pass without crossing over.
SendBlock Send(std::uint8_t kind, std::uint8_t index, float gain = 1.0f)
{
    SendBlock send;
    send.kind = kind;
    send.index = index;
    send.gains = {gain, 0.0f, 0.0f, gain};
    return send;
}

// With the flag left at 0 a bus route reads the current frame set; with 0xff it reads the previous
// one.
std::uint32_t Route(std::uint8_t kind, std::uint8_t index, std::uint8_t flag = 0)
{
    return MixerRouteCode::Make(kind, index, flag).value;
}

// Members are initialised in declaration order, which the constructor relies on: the context must
// exist before it is installed, the mixer before its buffers are fetched and before slotAudio is
// built on it. Destruction runs backwards, so the context goes last. Reordering the fields would
// break this.
class MixerGraphTest : public ::testing::Test {
protected:
    MixerGraphTest()
        : install(&context)
        , mixer(Mixer::Install(context))
        , buffers(mixer.GetBuffers())
        , partials(std::make_unique<VoiceOutputBuses>())
        , slotAudio(mixer)
    {
    }

    // A channel on performance slot 0's chain whose channel buffer holds
    // left/right this period.
    int AddChannel(float left, float right)
    {
        // The data goes into the set that is current now, so after an exchange it is no longer the
        // channel's input. The channel state is not started here: a test first fills in the sends
        // and gains, then calls Start so that they apply without a glide.
        const int channel = mixer.AllocateChannel();
        mixer.AppendChannelToChain(0, channel);
        FlaggedMixerBuffer& buffer = buffers.GetCurrent().channels[static_cast<std::size_t>(channel)];
        Fill(buffer.frames.data(), left, right);
        buffer.written = true;
        return channel;
    }

    // Slot 0 started with one output at unity.
    PerformanceMixerRecord& StartSlot(float level = 1.0f)
    {
        // The level and volume are set before Start, so the first block runs at those values. The
        // record is returned by reference so that a test can change it afterwards and watch the
        // glide.
        PerformanceMixerRecord& record = mixer.GetPerformanceRecord(0);
        record.level = level;
        record.outputChannelCount = 1;
        record.outputs[0].volumeGain = 1.0f;
        slotAudio.Start(0, record);
        return record;
    }

    Context context;
    Context::ScopedInstall install;
    Mixer& mixer;
    BusBufferSet& buffers;
    std::unique_ptr<VoiceOutputBuses> partials;
    PerformanceSlotAudio slotAudio;
};

TEST_F(MixerGraphTest, ExchangeSumsThePartialSetsIntoTheNewCurrentChannelBuffers)
{
    // The writing threads' values are summed: threads 0 and 2 give 1 + 3 = 4, all three give 1 + 2
    // + 3 = 6. With no writer the channel must end up unflagged, whatever its frames hold.
    struct Case {
        std::vector<int> writtenThreads;
        bool flagged;
        float value;
    };
    // Thread t writes t + 1 into its partial buffer.
    const std::vector<Case> cases = {
        {{}, false, 0.0f},
        {{1}, true, 2.0f},
        {{0, 2}, true, 4.0f},
        {{0, 1, 2}, true, 6.0f},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const Case& test = cases[c];
        SCOPED_TRACE(c);
        // Case c uses channel c + 2, so one exchange covers the four cases on channels 2 to 5
        // while channel 0 stays without a writer.
        const int channel = static_cast<int>(c) + 2;
        for (int thread : test.writtenThreads) {
            VoiceOutputBuses::Slot& partial = partials->Get(thread, channel);
            Fill(partial.frames, static_cast<float>(thread + 1), static_cast<float>(thread + 1));
            partial.written = true;
        }
    }
    // Stale content of the set that becomes current, and of the final area.
    BusBufferSet::FrameSet& next = buffers.GetPrevious();
    // Setting the flags beforehand makes the checks for cleared flags meaningful: without it the
    // case with no writer would pass even if the exchange cleared nothing.
    for (FlaggedMixerBuffer& channel : next.channels)
        channel.written = true;
    next.slots[1].buses[3].written = true;
    next.slots[0].outputs[1].write.written = true;
    buffers.GetFinalOutput().outputs[0].written = true;
    Fill(buffers.GetFinalOutput().scratch.frames.data(), 1.0f, 1.0f);
    alignas(64) float input[kSamples];
    Fill(input, 0.25f, -0.25f);

    // The partials must be written and flagged before this call, which consumes them. The
    // reference next was taken while that set was still the previous one.
    ExchangeMixerBuffers(buffers, *partials, input);

    // The sets swap by role, not by copying: the object that was previous is now current.
    EXPECT_EQ(&buffers.GetCurrent(), &next);
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        const FlaggedMixerBuffer& channel = buffers.GetCurrent().channels[c + 2];
        EXPECT_EQ(channel.written, cases[c].flagged);
        if (cases[c].flagged) {
            EXPECT_EQ(channel.frames[0], cases[c].value);
            EXPECT_EQ(channel.frames[kSamples - 1], cases[c].value);
        }
    }
    // Channel 0 was flagged as stale and got no partial, so its flag must have been cleared rather
    // than carried over.
    EXPECT_FALSE(buffers.GetCurrent().channels[0].written);
    EXPECT_FALSE(buffers.GetCurrent().slots[1].buses[3].written);
    EXPECT_FALSE(buffers.GetCurrent().slots[0].outputs[1].write.written);
    // The partial flags are cleared as well; otherwise the next period would sum this period's
    // synthesis output again.
    for (int thread = 0; thread < VoiceOutputBuses::kThreadCount; ++thread) {
        for (int slot = 0; slot < VoiceOutputBuses::kSlotCount; ++slot)
            EXPECT_FALSE(partials->Get(thread, slot).written);
    }
    EXPECT_FALSE(buffers.GetFinalOutput().outputs[0].written);
    EXPECT_EQ(buffers.GetFinalOutput().scratch.frames[5], 0.0f);
    // This compares pointers: the set refers to the caller's input block instead of copying it, so
    // the block must outlive the reads of that period.
    EXPECT_EQ(buffers.GetInputBlock(0), input);
    EXPECT_EQ(buffers.GetInputBlockCount(), 1);
}

TEST_F(MixerGraphTest, TheFirstSendIntoATargetOverwritesItAndLaterOnesAdd)
{
    struct Case {
        SendBlock first;
        SendBlock second;
        // A function pointer finds the target from the buffer set when the case runs; the lambdas
        // below convert to it because they capture nothing.
        FlaggedMixerBuffer* (*target)(BusBufferSet&);
    };
    const std::vector<Case> cases = {
        {Send(SendBlock::kKindBus, 2), Send(SendBlock::kKindBus, 2),
         [](BusBufferSet& b) { return &b.GetCurrent().slots[0].buses[2]; }},
        {Send(SendBlock::kKindOutput, 1), Send(SendBlock::kKindOutput, 1),
         [](BusBufferSet& b) { return &b.GetCurrent().slots[0].outputs[1].write; }},
        {Send(SendBlock::kKindChannel, 7), Send(SendBlock::kKindChannel, 7),
         [](BusBufferSet& b) { return &b.GetCurrent().channels[7]; }},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        // The 9s with a clear flag stand for a past period's data. If the first send added instead
        // of overwriting, the left result would be 9.75 rather than 0.75.
        FlaggedMixerBuffer& target = *cases[c].target(buffers);
        Fill(target.frames.data(), 9.0f, 9.0f);
        target.written = false;
        const int a = AddChannel(0.25f, 0.125f);
        const int b = AddChannel(0.5f, -0.5f);
        mixer.GetChannelRecord(a).sends[MixerChannelBlock::kMainSend] = cases[c].first;
        // The second channel uses send 3 instead of the main send, so the adding depends on the
        // target's flag and not on which send writes.
        mixer.GetChannelRecord(b).sends[3] = cases[c].second;
        buffers.GetChannelState(a).Start(mixer.GetChannelRecord(a));
        buffers.GetChannelState(b).Start(mixer.GetChannelRecord(b));
        StartSlot();

        slotAudio.ProcessBlock(0, mixer.GetPerformanceRecord(0));

        EXPECT_TRUE(target.written);
        // Left is 0.25 + 0.5 = 0.75, right is 0.125 - 0.5 = -0.375.
        EXPECT_EQ(target.frames[0], 0.75f);
        EXPECT_EQ(target.frames[kSamples - 1], -0.375f);
        mixer.FreeChannel(a);
        mixer.FreeChannel(b);
        // Slot 0's chain is emptied so that the next case sums just its own two channels.
        mixer.ClearChannelChain(0);
    }
}

TEST_F(MixerGraphTest, ASendThatIsOffClearsItsGainsAndFadesInFromSilenceWhenSwitchedOn)
{
    // These four values are none of the bus, output and channel kinds, and each must act as off.
    for (std::uint8_t offKind : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{5}, std::uint8_t{255}}) {
        SCOPED_TRACE(static_cast<int>(offKind));
        const int channel = AddChannel(0.5f, 0.5f);
        MixerChannelBlock& block = mixer.GetChannelRecord(channel);
        block.sends[0] = Send(SendBlock::kKindBus, 0);
        MixerChannelState& state = buffers.GetChannelState(channel);
        state.Start(block);
        // Start takes the send's gain over at once, so the zeros checked after the next block come
        // from the send being off.
        EXPECT_EQ(state.sends[0].gains[0], 1.0);

        block.sends[0].kind = offKind;
        // The channel state is run directly, without the slot, and the bus flag must stay clear
        // because an off send writes nothing.
        state.ProcessBlock(block, 0, buffers, mixer.GetEffectSlots());
        EXPECT_FALSE(buffers.GetCurrent().slots[0].buses[0].written);
        for (double gain : state.sends[0].gains)
            EXPECT_EQ(gain, 0.0);

        block.sends[0].kind = SendBlock::kKindBus;
        state.ProcessBlock(block, 0, buffers, mixer.GetEffectSlots());
        const FlaggedMixerBuffer& bus = buffers.GetCurrent().slots[0].buses[0];
        ASSERT_TRUE(bus.written);
        // The gain moves 1/256 of the remaining distance per frame, starting at 0. Frame 0
        // therefore has gain 1/256 and gives 0.5 / 256 = 0.001953125. Had the old gain of 1 been
        // kept, the send would come back at full level with a jump.
        EXPECT_EQ(bus.frames[0], static_cast<float>(0.5 / 256.0));
        // After 64 frames the gain is 1 - (255/256)^64, about 0.22, so the last left sample is
        // about 0.11. The fade goes on well beyond one block.
        EXPECT_FLOAT_EQ(bus.frames[kSamples - 2], static_cast<float>(0.5 * (1.0 - std::pow(255.0 / 256.0, 64))));
        // No exchange runs here, so the flag is cleared by hand; otherwise the next kind would
        // find the bus flagged from the start.
        buffers.GetCurrent().slots[0].buses[0].written = false;
        mixer.FreeChannel(channel);
        mixer.ClearChannelChain(0);
    }
}

TEST_F(MixerGraphTest, ChannelGainAndSlotLevelRampLinearlyOverTheBlock)
{
    const int channel = AddChannel(0.5f, -0.25f);
    MixerChannelBlock& block = mixer.GetChannelRecord(channel);
    block.sends[0] = Send(SendBlock::kKindOutput, 0);
    // Gain 0 is set before Start and 1 after it, which makes the first block ramp the full
    // distance.
    block.gain = 0.0f;
    buffers.GetChannelState(channel).Start(block);
    PerformanceMixerRecord& record = StartSlot(1.0f);

    // The channel's gain 0 -> 1 over the block, the slot's level steady.
    block.gain = 1.0f;
    slotAudio.ProcessBlock(0, record);
    const BusBufferSet::FinalOutputArea& final = buffers.GetFinalOutput();
    for (int k = 0; k < kFrames; ++k) {
        // The ramp has already taken one step at frame 0, giving 1/64, and reaches the target
        // exactly on frame 63, so the next block starts without a repeated or missing step.
        const float g = static_cast<float>(k + 1) / 64.0f;
        ASSERT_EQ(final.outputs[0].frames[2 * k], 0.5f * g) << k;
        ASSERT_EQ(final.outputs[0].frames[2 * k + 1], -0.25f * g) << k;
    }
    EXPECT_EQ(buffers.GetChannelState(channel).gain, 1.0f);

    // The level 1 -> 0.5 over the next block, added into the flagged final
    // output.
    record.level = 0.5f;
    // Clearing the output's write buffer lets the channel overwrite it in the second block. The
    // final output's flag is left set on purpose, so the second block adds to the first one there.
    buffers.GetCurrent().slots[0].outputs[0].write.written = false;
    slotAudio.ProcessBlock(0, record);
    for (int k = 0; k < kFrames; ++k) {
        // At frame 63 the level is 1 - 64 * 0.5/64 = 0.5, so the sum is 0.5 from the first block
        // plus 0.5 * 0.5, which is 0.75. The channel's gain stays at 1 in this block.
        const float level = 1.0f + static_cast<float>(k + 1) * (-0.5f / 64.0f);
        const float first = 0.5f * (static_cast<float>(k + 1) / 64.0f);
        ASSERT_EQ(final.outputs[0].frames[2 * k], first + 0.5f * level) << k;
    }
    EXPECT_EQ(slotAudio.GetLevel(), 0.5f);
}

TEST_F(MixerGraphTest, TheFaderMovesItsVolumeOneTwoHundredFiftySixthOfTheWayPerFrame)
{
    const int channel = AddChannel(0.5f, 0.5f);
    mixer.GetChannelRecord(channel).sends[0] = Send(SendBlock::kKindOutput, 0);
    buffers.GetChannelState(channel).Start(mixer.GetChannelRecord(channel));
    PerformanceMixerRecord& record = StartSlot();
    // Changed after Start, so the output stage glides from 1 towards 0.5 instead of beginning
    // there.
    record.outputs[0].volumeGain = 0.5f;

    slotAudio.ProcessBlock(0, record);

    // The read buffer holds the signal after the fader, which is also what an output route looks
    // up later.
    const MixerBuffer& read = buffers.GetCurrent().slots[0].outputs[0].read;
    double volume = 1.0;
    for (int k = 0; k < kFrames; ++k) {
        // The same recurrence in double precision, narrowed to float only for the comparison.
        // Frame 0 gives 1 - 0.5/256 = 0.998046875, and after the block the volume is still about
        // 0.89. Stepping in float could break the exact match, above all in the final volume.
        volume += (0.5 - volume) / 256.0;
        ASSERT_EQ(read.frames[2 * k], static_cast<float>(0.5f * volume)) << k;
    }
    EXPECT_EQ(slotAudio.GetOutputStage(0).volume, volume);
}

TEST_F(MixerGraphTest, TheRackRunsItsStagesInOrderAndEndsInTheDestination)
{
    struct Case {
        std::uint32_t eqPosition;
        int effectSlots;
        float gain;
    };
    // The effect slots are unassigned (they copy), the EQ halves.
    const std::vector<Case> cases = {
        {kEqStageBeforeChain, 0, 0.5f}, {kEqStageBeforeChain, 1, 0.5f}, {kEqStageBeforeChain, 2, 0.5f},
        {kEqStageAfterChain, 3, 0.5f},  {kEqStageAfterChain, 0, 0.5f},  {7, 0, 1.0f},
        {7, 1, 1.0f},                   {7, 3, 1.0f},
    };
    ThreeBandEQBlock eqBlock;
    eqBlock.on = 1;
    eqBlock.trim = 0.5f;
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        MixerEqStageState eq;
        // Starting with the EQ on puts it at full effect from the first frame, so the samples are
        // exactly half with no fade in them.
        eq.Start(eqBlock);
        InsertChain chain;
        for (int i = 0; i < cases[c].effectSlots; ++i)
            chain.slots[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(20 + i);
        alignas(64) float input[kSamples];
        alignas(64) float output[kSamples];
        alignas(64) float scratch[kSamples];
        FillRamp(input);
        // The 7s expose a rack that leaves its destination untouched.
        Fill(output, 7.0f, 7.0f);
        RunInsertChain(mixer.GetEffectSlots(), chain, cases[c].eqPosition, &eq, &eqBlock, input, output, scratch);
        for (int i = 0; i < kSamples; ++i)
            ASSERT_EQ(output[i], input[i] * cases[c].gain) << i;
    }
}

// This test builds its own context for each case instead of using the fixture, so the registered
// algorithm, the effect's fader and the held meter values start afresh.
TEST(MixerGraphRackTest, AChannelRunsItsEffectSlotsWithTheEqWhereItsPositionPutsIt)
{
    struct Case {
        std::uint32_t eqPosition;
        // What the EQ's input meter sees of a 0.5 input: the input itself
        // ahead of the chain, the effect's double after it.
        std::int16_t eqInputPeak;
        float gain;
    };
    // The EQ halves and the effect doubles, so both orders give gain 1 and the output cannot tell
    // them apart. The EQ's input meter can: 0.5 reads 4096 ahead of the chain, and the doubled 1.0
    // reads 8192 after it. Position 2 leaves the EQ out, so the meter stays 0 and the gain is 2.
    const std::vector<Case> cases = {
        {kEqStageBeforeChain, 4096, 1.0f},
        {kEqStageAfterChain, 8192, 1.0f},
        {2, 0, 2.0f},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        Context context;
        Context::ScopedInstall install(&context);
        Mixer& mixer = Mixer::Install(context);
        EffectAlgorithmManager& algorithms = *EffectAlgorithmManager::Find(context);
        algorithms.Register(std::make_unique<Testing::TestGainAlgorithm>(10, "Gain"), false);
        EffectSlotManager& slots = mixer.GetEffectSlots();
        const int effectSlot = 6;
        EffectSlotBlock& effect = slots.GetBlock(effectSlot);
        effect.SetAlgorithm(algorithms.GetAlgorithm(1));
        // The cast holds only because the test gain algorithm was set just before; the parameters
        // must be fetched after SetAlgorithm.
        static_cast<Testing::TestGainAudioRateParams*>(effect.GetParams())->gain = 2.0f;
        effect.header.soundingIndex = 0;
        effect.header.enabled = true;
        effect.header.generation = 1;
        // The fader starts from the block, so the algorithm and header are filled in first.
        slots.GetFader(effectSlot).StartUse(effect);

        const int channel = mixer.AllocateChannel();
        mixer.AppendChannelToChain(0, channel);
        MixerChannelBlock& block = mixer.GetChannelRecord(channel);
        // The effect sits in the second position with the first left at its default, so the rack
        // must also carry the signal past a position that holds no effect.
        block.chain.slots[1] = static_cast<std::uint8_t>(effectSlot);
        block.eqPosition = cases[c].eqPosition;
        block.eq.on = 1;
        block.eq.trim = 0.5f;
        block.sends[0] = Send(SendBlock::kKindBus, 0);
        BusBufferSet& buffers = mixer.GetBuffers();
        buffers.GetChannelState(channel).Start(block);
        PerformanceMixerRecord& record = mixer.GetPerformanceRecord(0);
        PerformanceSlotAudio slotAudio(mixer);
        slotAudio.Start(0, record);

        FlaggedMixerBuffer& input = buffers.GetCurrent().channels[static_cast<std::size_t>(channel)];
        const FlaggedMixerBuffer& bus = buffers.GetCurrent().slots[0].buses[0];
        // Enough blocks run for the effect's fader to reach its On state, which the exact
        // comparisons below need. Input and flags are renewed by hand because no exchange runs,
        // and clearing the bus flag keeps the 80 blocks from piling up.
        for (int blocks = 0; blocks < 80; ++blocks) {
            Fill(input.frames.data(), 0.5f, -0.5f);
            input.written = true;
            buffers.GetCurrent().slots[0].buses[0].written = false;
            slotAudio.ProcessBlock(0, record);
        }
        EXPECT_STREQ(slots.GetFader(effectSlot).GetStateName(), "On");
        EXPECT_EQ(bus.frames[0], 0.5f * cases[c].gain);
        EXPECT_EQ(bus.frames[1], -0.5f * cases[c].gain);
        EXPECT_EQ(buffers.GetChannelState(channel).eq.meters[0].value, cases[c].eqInputPeak);
        // The channel's peak is taken after the rack, so it shows 1.0 when the effect doubles the
        // signal without the EQ.
        EXPECT_EQ(buffers.GetChannelState(channel).peaks[0], 0.5f * cases[c].gain);
    }
}

TEST_F(MixerGraphTest, TurningTheEqOffFadesToTheDrySignalInEighteenBlocksThenBypassesTheFilters)
{
    ThreeBandEQBlock block;
    block.on = 1;
    block.trim = 0.5f;
    // A shelf that is not flat makes the output depend on the filter memory, which the bypass and
    // restart checks below rely on.
    block.lowShelf = {0.5f, 0.25f, 0.125f};
    MixerEqStageState eq;
    eq.Start(block);
    alignas(64) float input[kSamples];
    alignas(64) float output[kSamples];
    FillRamp(input);
    eq.Process(block, input, output);
    EXPECT_EQ(eq.crossfade, 1.0f);

    block.on = 0;
    int blocks = 0;
    // The limit of 40 turns a fade that does not end into a failed count instead of a hang.
    while (eq.crossfade > 0.0f && blocks < 40) {
        eq.Process(block, input, output);
        ++blocks;
        if (eq.crossfade > 0.0f) {
            // The last left sample is used because its input is 63/64; frame 0 is zero, where dry
            // and filtered can agree.
            EXPECT_NE(output[kSamples - 2], input[kSamples - 2]);
        }
    }
    // The crossfade takes 1152 frames, and 1152 / 64 = 18 blocks.
    EXPECT_EQ(blocks, 18);

    // A copy, not a reference, so that a changed memory would show. Unchanged memory together with
    // an output equal to the input means the filters did not run.
    const MixerEqStageState::Memory memory = eq.memory[0];
    eq.Process(block, input, output);
    for (int i = 0; i < kSamples; ++i)
        ASSERT_EQ(output[i], input[i]) << i;
    EXPECT_EQ(eq.memory[0].x1, memory.x1);
    EXPECT_EQ(eq.memory[0].low1, memory.low1);

    // On again: cleared memory, the trim as it stands, fading in from dry.
    block.on = 1;
    block.trim = 0.25f;
    eq.Process(block, input, output);
    // One block moves the fade by 64 of its 1152 frames, to about 0.056.
    EXPECT_NEAR(eq.crossfade, 64.0f / 1152.0f, 1e-6f);
    // The trim jumps to 0.25 rather than gliding from 0.5; the signal is still almost dry at this
    // point, so the fade covers the step.
    EXPECT_NEAR(eq.gain, 0.25, 1e-12);
    // Frame 0: x = 0, so the filter's output is 0 and the mix gives the dry 0;
    // frame 1: the mix of input and filter by 2/1152.
    const float x1 = 0.25f * input[2];
    // The input and memory before frame 1 are zero, so just the shelf's first coefficient, 0.5,
    // counts. With input 1/64, x1 is 1/256 and y1 is 1/512. Leftover memory from before the EQ was
    // switched off would break this value.
    const float y1 = 0.5f * x1;
    const float fade = 2.0f / 1152.0f;
    EXPECT_FLOAT_EQ(output[2], input[2] + (y1 - input[2]) * fade);
}

TEST_F(MixerGraphTest, TheEqStageMetersItsInputAndOutputUntilAcknowledged)
{
    ThreeBandEQBlock block;
    block.on = 1;
    block.trim = 0.5f;
    MixerEqStageState eq;
    eq.Start(block);
    alignas(64) float input[kSamples];
    alignas(64) float output[kSamples];
    Fill(input, 1.0f, -0.5f);
    eq.Process(block, input, output);
    // Full scale 1.0 reads 8192, and the sign is dropped. The right input of -0.5 and the left
    // output of 1.0 * 0.5 both come to 4096.
    EXPECT_EQ(eq.meters[0].value, 8192);
    EXPECT_EQ(eq.meters[1].value, 4096);
    EXPECT_EQ(eq.meters[2].value, 4096);
    EXPECT_EQ(eq.meters[0].count, 1);

    Fill(input, 0.25f, 0.25f);
    eq.Process(block, input, output);
    // The quieter block does not lower the reading: a meter holds its highest value until the
    // reader acknowledges it.
    EXPECT_EQ(eq.meters[0].value, 8192);
    // Writing the meter's current count back is the acknowledgement. The next block then starts a
    // new measurement, 0.25 * 8192 = 2048, and raises the count to 2, so an old acknowledgement no
    // longer matches.
    block.meterAcknowledgements[0] = eq.meters[0].count;
    eq.Process(block, input, output);
    EXPECT_EQ(eq.meters[0].value, 2048);
    EXPECT_EQ(eq.meters[0].count, 2);
}

TEST_F(MixerGraphTest, RouteLookupFindsOwnInputBusesAndTheLastOutputBlock)
{
    // Each source gets its own value, so the number a lookup returns tells which buffer it read.
    BusBufferSet::FrameSet& current = buffers.GetCurrent();
    BusBufferSet::FrameSet& previous = buffers.GetPrevious();
    Fill(current.slots[1].buses[2].frames.data(), 1.0f, 1.0f);
    current.slots[1].buses[2].written = true;
    Fill(previous.slots[1].buses[2].frames.data(), 2.0f, 2.0f);
    previous.slots[1].buses[2].written = true;
    Fill(previous.slots[1].buses[1].frames.data(), 5.0f, 5.0f);
    // The 5s are unflagged, so a route to this bus must give silence and not the stale frames.
    previous.slots[1].buses[1].written = false;
    Fill(previous.slots[1].outputs[0].read.frames.data(), 3.0f, 3.0f);
    Fill(current.slots[1].outputs[0].read.frames.data(), 6.0f, 6.0f);
    alignas(64) float input[2 * kSamples];
    Fill(input, 0.0f, 0.0f);
    Fill(input + kSamples, 4.0f, 4.0f);
    buffers.SetInput(input, 2);
    alignas(64) float own[kSamples];
    Fill(own, 8.0f, 8.0f);

    struct Case {
        std::uint32_t route;
        int slot;
        float value;
    };
    // Kind 0 gives the caller's own block, 1 an input block, 3 a bus and 4 an output. Input 2 lies
    // past the two blocks set, and kinds 2 and 9 give silence, as does slot -1. An output route
    // reads the previous set, hence 3 and not 6. The last case sets the top byte of the code,
    // which must be ignored.
    const std::vector<Case> cases = {
        {Route(0, 0), 1, 8.0f},           {Route(1, 1), 1, 4.0f},       {Route(1, 2), 1, 0.0f},
        {Route(3, 2), 1, 1.0f},           {Route(3, 2, 0xff), 1, 2.0f}, {Route(3, 1, 1), 1, 0.0f},
        {Route(3, 2), 0, 0.0f},           {Route(3, 4), 1, 0.0f},       {Route(4, 0), 1, 3.0f},
        {Route(4, 2), 1, 0.0f},           {Route(2, 0), 1, 0.0f},       {Route(9, 0), 1, 0.0f},
        {Route(3, 2), -1, 0.0f},          {Route(3, 2) | 0xff000000u, 1, 1.0f},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        const float* block = LookUpMixerRoute(buffers, cases[c].route, cases[c].slot, own);
        // A route that finds nothing yields a block of zeros, not null, so callers can read the
        // result without a check.
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block[0], cases[c].value);
        EXPECT_EQ(block[kSamples - 1], cases[c].value);
    }
}

TEST_F(MixerGraphTest, ABusReadThroughThePreviousSetIsOnePeriodLateAndThroughTheCurrentSetHoldsWhatWasSentSoFar)
{
    const int channel = AddChannel(0.0f, 0.0f);
    mixer.GetChannelRecord(channel).sends[0] = Send(SendBlock::kKindBus, 0);
    buffers.GetChannelState(channel).Start(mixer.GetChannelRecord(channel));
    PerformanceMixerRecord& record = StartSlot();
    const std::uint32_t current = Route(MixerRouteCode::kBus, 0);
    const std::uint32_t previous = Route(MixerRouteCode::kBus, 0, 0xff);
    // Passing null as the own block works here because both routes name a bus, so that block is
    // not what gets read.
    auto read = [&](std::uint32_t route) { return LookUpMixerRoute(buffers, route, 0, nullptr)[0]; };

    struct Period {
        float sent;
        float currentBefore;
        float previousBefore;
        float currentAfter;
        float previousAfter;
    };
    // In the second period the current bus reads 0 before the slot runs, because the exchange
    // cleared its flag, while the previous one reads the 0.25 sent a period earlier. In the third
    // period the sets have swapped back, and the old 0.25 in the current bus must stay hidden
    // behind its cleared flag.
    const std::vector<Period> periods = {
        {0.25f, 0.0f, 0.0f, 0.25f, 0.0f},
        {0.5f, 0.0f, 0.25f, 0.5f, 0.25f},
        {0.125f, 0.0f, 0.5f, 0.125f, 0.5f},
    };
    for (std::size_t p = 0; p < periods.size(); ++p) {
        SCOPED_TRACE(p);
        // The first period uses the buffer that AddChannel has already flagged. Later ones go
        // through a partial and the exchange, since it is the exchange that turns the set just
        // sent into the previous one.
        if (p > 0) {
            VoiceOutputBuses::Slot& partial = partials->Get(1, channel);
            Fill(partial.frames, periods[p].sent, periods[p].sent);
            partial.written = true;
            ExchangeMixerBuffers(buffers, *partials, nullptr);
        } else {
            Fill(buffers.GetCurrent().channels[static_cast<std::size_t>(channel)].frames.data(), periods[p].sent,
                 periods[p].sent);
        }
        EXPECT_EQ(read(current), periods[p].currentBefore);
        EXPECT_EQ(read(previous), periods[p].previousBefore);
        slotAudio.ProcessBlock(0, record);
        EXPECT_EQ(read(current), periods[p].currentAfter);
        EXPECT_EQ(read(previous), periods[p].previousAfter);
    }
}

TEST_F(MixerGraphTest, CommonLfoRampsRestartOnARisingTriggerOnly)
{
    PerformanceMixerRecord& record = StartSlot();
    record.commonFxLfos[0].increment = 1000;
    record.commonFxLfos[1].increment = -1;
    // These references point at the mixer's live ramps, so they show the new phase after each
    // block.
    const CommonFxLfoRamp& ramp = mixer.GetCommonFxLfoRamps().slot[0].lfo[0];
    const CommonFxLfoRamp& other = mixer.GetCommonFxLfoRamps().slot[0].lfo[1];

    struct Step {
        bool trigger;
        std::uint32_t phaseAfter;
    };
    // A trigger held since the start counts as risen already.
    const std::vector<Step> steps = {
        {true, 64000},  {true, 128000},  {false, 192000}, {true, 64000},
        {true, 128000}, {false, 192000}, {false, 256000}, {true, 64000},
    };
    for (std::size_t s = 0; s < steps.size(); ++s) {
        SCOPED_TRACE(s);
        // A block advances the phase by 64 * 1000 = 64000. A rise from false to true sets it back
        // to 0 first, so that block ends at 64000; holding or releasing the trigger lets it run
        // on, as from 128000 to 192000.
        record.commonFxLfos[0].trigger = steps[s].trigger;
        slotAudio.ProcessBlock(0, record);
        EXPECT_EQ(ramp.phase, steps[s].phaseAfter);
        EXPECT_EQ(ramp.increment, 1000);
    }
    // The phase is unsigned and wraps: eight blocks of 64 steps of -1 give -512, which is
    // 4294966784 in 32 bits.
    EXPECT_EQ(other.phase, static_cast<std::uint32_t>(-64 * static_cast<int>(steps.size())));
    // Slot 1 does not run.
    EXPECT_EQ(mixer.GetCommonFxLfoRamps().slot[1].lfo[0].phase, 0u);
}

TEST_F(MixerGraphTest, AChannelAskingForALastBlockRunsOnceMoreThenIsSkipped)
{
    const int channel = AddChannel(0.5f, 0.5f);
    MixerChannelBlock& block = mixer.GetChannelRecord(channel);
    block.sends[0] = Send(SendBlock::kKindBus, 0);
    buffers.GetChannelState(channel).Start(block);
    PerformanceMixerRecord& record = StartSlot();
    FlaggedMixerBuffer& bus = buffers.GetCurrent().slots[0].buses[0];

    // The request is set after Start and takes effect at the end of the next block, so that block
    // is still heard before the channel counts as finished.
    block.lastBlock = true;
    slotAudio.ProcessBlock(0, record);
    EXPECT_TRUE(bus.written);
    EXPECT_TRUE(buffers.GetChannelState(channel).finished);

    // Cleared by hand so that a set flag afterwards could come only from the second block.
    bus.written = false;
    slotAudio.ProcessBlock(0, record);
    EXPECT_FALSE(bus.written);

    // A finished slot runs nothing at all.
    buffers.GetChannelState(channel).Start(block);
    record.finishRequest = true;
    // CheckFinishRequest has to run before ProcessBlock for the request to count. The channel was
    // started again just above, so the idle bus is meant to show the slot's end and not the
    // channel's.
    slotAudio.CheckFinishRequest(record);
    // The earlier blocks left this flag set and no exchange has cleared it, so without this line
    // the last check would fail.
    buffers.GetFinalOutput().outputs[0].written = false;
    slotAudio.ProcessBlock(0, record);
    EXPECT_FALSE(bus.written);
    EXPECT_FALSE(buffers.GetFinalOutput().outputs[0].written);
}

TEST_F(MixerGraphTest, AChannelWithoutInputThisPeriodProcessesSilence)
{
    const int channel = AddChannel(0.5f, 0.5f);
    // The 0.5 samples stay in the buffer with the flag clear, so reading them by mistake would
    // show up in both the bus and the peak.
    buffers.GetCurrent().channels[static_cast<std::size_t>(channel)].written = false;
    MixerChannelBlock& block = mixer.GetChannelRecord(channel);
    block.sends[0] = Send(SendBlock::kKindBus, 1);
    MixerChannelState& state = buffers.GetChannelState(channel);
    state.Start(block);
    state.ProcessBlock(block, 0, buffers, mixer.GetEffectSlots());
    const FlaggedMixerBuffer& bus = buffers.GetCurrent().slots[0].buses[1];
    // The send still writes and flags its bus: a channel without input is processed with zeros,
    // not skipped.
    EXPECT_TRUE(bus.written);
    EXPECT_EQ(bus.frames[0], 0.0f);
    EXPECT_EQ(state.peaks[0], 0.0f);
}

} // namespace MixerGraphTests
} // namespace Quorvane
