// The mixer component: its buses, channel slots, chains and the "Audio
// Input Source" descriptor.

#include "SubRate/Mixer/Mixer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Mixer/BusBufferSet.h"
#include "SubRate/Mixer/MixerSignalIdentifier.pb.h"
#include "SubRate/Mixer/OutputBusSelector.h"

namespace Quorvane {
namespace {

// Each test gets its own context with one mixer installed in it. The two references point to
// components found through that context, so they are valid only as long as it is. `mixer` must
// stay declared before `buffers`: installing the mixer is what makes the buffer set available, and
// the lookup is dereferenced without a check.
class MixerTest : public ::testing::Test {
protected:
    MixerTest() : install(&context), mixer(Mixer::Install(context)), buffers(*BusBufferSet::Find(context)) {}

    Context context;
    Context::ScopedInstall install;
    Mixer& mixer;
    BusBufferSet& buffers;
};

TEST_F(MixerTest, IsOneContextComponentWithTheMainOutputAndNoInputs)
{
    // Installing twice gives back the component that is already there, so callers may use Install
    // wherever they need the mixer.
    EXPECT_EQ(&Mixer::Install(context), &mixer);
    EXPECT_EQ(Mixer::Find(context), &mixer);
    EXPECT_EQ(&mixer.GetBuffers(), BusBufferSet::Find(context));
    EXPECT_EQ(mixer.GetInputs().GetCount(), 0);
    ASSERT_EQ(mixer.GetOutputs().GetCount(), 1);
    const AudioOutput& main = *mixer.GetOutputs().Get(0);
    EXPECT_EQ(main.GetName(), "Main");
    EXPECT_EQ(main.GetDisplayName(), "Main Out");
    EXPECT_EQ(main.GetAliases(), (std::set<std::string>{"", "MASTER"}));
    // A position outside the list gives null on either side, so a caller has to check the result
    // before using it.
    EXPECT_EQ(mixer.GetOutputs().Get(1), nullptr);
    EXPECT_EQ(mixer.GetOutputs().Get(-1), nullptr);
    // There is no descriptor until it has been built explicitly.
    EXPECT_EQ(mixer.GetAudioInputSourceDescriptor(), nullptr);
}

TEST_F(MixerTest, IsTheContextsPortsSoSelectorsListAndRecallItsOutput)
{
    EXPECT_EQ(MixerSignalPorts::Find(context), &mixer);
    EXPECT_EQ(mixer.GetNumAudioOutputs(), 1);
    EXPECT_EQ(mixer.GetAudioOutputName(0), "Main");
    EXPECT_EQ(mixer.GetAudioOutputDisplayName(0), "Main Out");
    EXPECT_TRUE(mixer.AudioOutputHasAlias(0, "MASTER"));
    EXPECT_TRUE(mixer.AudioOutputHasAlias(0, ""));
    EXPECT_FALSE(mixer.AudioOutputHasAlias(0, "Master"));  // callers upper-case first
    // Names and aliases of ports that do not exist are answered with an empty text or false, so
    // callers can ask without checking the count first.
    EXPECT_EQ(mixer.GetAudioOutputName(1), "");
    EXPECT_EQ(mixer.GetNumAudioInputs(), 0);
    EXPECT_FALSE(mixer.AudioInputHasAlias(0, ""));

    // Without a performance there are no buses to list, which leaves None at 0 and Main at 1.
    OutputBusSelector selector("Bus", nullptr, 1, nullptr);
    ASSERT_EQ(selector.GetMaximumInt(), 1);
    EXPECT_EQ(selector.ConvertValueToText(ParameterValue(std::int32_t{1})), "Main Out");
    ZarnProtocolMessage::MixerSignalIdentifier master;
    master.set_type(ZarnProtocolMessage::MixerSignalIdentifier::SIGNAL_TYPE_OUTPUT);
    master.set_name("Master");
    // The stored name matches neither "Main" nor "Main Out". It finds the output through the alias
    // "MASTER", after the selector has changed it to upper case.
    selector.RecallSelectedSignal(master);
    EXPECT_EQ(selector.GetSelectedValue(), 1);
}

TEST(MixerPortsTest, AMixerLeavesTheContextWithoutPorts)
{
    Context context;
    Context::ScopedInstall install(&context);
    {
        // Built directly and not through Install, so the inner block decides when it is destroyed.
        // The mixer registers itself as the context's ports and its destructor takes that back,
        // which keeps the context from holding a pointer to a mixer that is gone.
        Mixer mixer(BusBufferSet::Install(context), EffectSlotManager::Install(context), &context);
        EXPECT_EQ(MixerSignalPorts::Find(context), &mixer);
    }
    EXPECT_EQ(MixerSignalPorts::Find(context), nullptr);
}

TEST_F(MixerTest, AliasesAreKeptInUpperCaseAndABusListHoldsAtMostTwo)
{
    AudioOutput bus("Out", "Out");
    // Three spellings of one alias fall together once they are in upper case, so four calls leave
    // two entries.
    for (const char* alias : {"main out", "Main Out", "MAIN OUT", "x1-b"})
        bus.AddAlias(alias);
    EXPECT_EQ(bus.GetAliases(), (std::set<std::string>{"MAIN OUT", "X1-B"}));

    Mixer::AudioBusList<AudioOutput, 2> list;
    EXPECT_TRUE(list.Append(std::make_unique<AudioOutput>("A", "A")));
    // A null entry is refused and takes no place: "B" still fits afterwards as the second and last
    // one, and "C" is turned away.
    EXPECT_FALSE(list.Append(nullptr));
    EXPECT_TRUE(list.Append(std::make_unique<AudioOutput>("B", "B")));
    EXPECT_FALSE(list.Append(std::make_unique<AudioOutput>("C", "C")));
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.Get(1)->GetName(), "B");
}

TEST_F(MixerTest, AllocatesTheLowestFreeSlotWithANeutralBlockAndAStartedChannel)
{
    // All eight slots are handed out in ascending order. The next request gets kNoChannel and does
    // not raise the used count.
    for (int expected = 0; expected < Mixer::kChannelCount; ++expected)
        EXPECT_EQ(mixer.AllocateChannel(), expected);
    EXPECT_EQ(mixer.AllocateChannel(), Mixer::kNoChannel);
    EXPECT_EQ(mixer.GetChannelAllocator().GetUsedCount(), 8);

    // Slot 1 as a track left it.
    MixerChannelBlock& block = mixer.GetChannelRecord(1);
    // Kept to show that the next allocation raises the count by exactly one. Freeing the slot does
    // not touch it.
    const std::uint32_t count = block.allocationCount;
    block.lastBlock = true;
    block.chain.slots = {4, 5, 6};
    block.eqPosition = kEqStageBeforeChain;
    block.eq.on = 1;
    block.eq.trim = 0.5f;
    block.eq.peaking[3] = 0.25f;
    block.eq.meterAcknowledgements[2] = 9;
    for (SendBlock& send : block.sends)
        send = SendBlock{3, 2, 255, {1.0f, 0.5f, 0.5f, 1.0f}};
    block.gain = 0.25f;
    block.next = 4;
    block.previous = 2;

    // Freeing resets only part of the block: the effect chain goes to 255 in each place and the
    // sends are cleared. Gain and EQ keep their old values until the slot is allocated again.
    mixer.FreeChannel(1);
    EXPECT_FALSE(buffers.GetChannelState(1).active);
    EXPECT_EQ(block.chain.slots, (std::array<std::uint8_t, 3>{255, 255, 255}));
    for (const SendBlock& send : block.sends) {
        EXPECT_EQ(send.kind, 0);
        EXPECT_EQ(send.flag, 0);
        EXPECT_EQ(send.gains, (std::array<float, 4>{}));
    }
    EXPECT_EQ(block.gain, 0.25f);
    EXPECT_EQ(block.eq.on, 1);

    // The sends are made dirty once more after the release, so the checks below show that
    // allocation clears them itself and does not rely on the release.
    block.sends[2] = SendBlock{3, 1, 0, {0.5f, 0.0f, 0.0f, 0.5f}};
    // Slot 1 is the only free one, so it must be the one that comes back.
    EXPECT_EQ(mixer.AllocateChannel(), 1);
    EXPECT_EQ(block.allocationCount, count + 1);
    EXPECT_FALSE(block.lastBlock);
    EXPECT_EQ(block.chain.slots, (std::array<std::uint8_t, 3>{255, 255, 255}));
    // The EQ position survives a new allocation, and so do the links `next` and `previous` below.
    // Whoever takes a slot has to set these, while EQ, sends and gain start out neutral.
    EXPECT_EQ(block.eqPosition, kEqStageBeforeChain);
    EXPECT_EQ(block.eq.on, 0);
    EXPECT_EQ(block.eq.trim, 1.0f);
    EXPECT_EQ(block.eq.lowShelf, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(block.eq.peaking, (std::array<float, 5>{1.0f, 0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(block.eq.meterAcknowledgements, (std::array<std::uint16_t, 4>{}));
    EXPECT_EQ(block.sends[2].kind, 0);
    EXPECT_EQ(block.sends[2].gains, (std::array<float, 4>{}));
    EXPECT_EQ(block.gain, 1.0f);
    EXPECT_EQ(block.next, 4);
    EXPECT_EQ(block.previous, 2);

    // Allocation also starts the matching channel state in the buffer set, so the record and the
    // state change together.
    const MixerChannelState& state = buffers.GetChannelState(1);
    EXPECT_TRUE(state.active);
    EXPECT_FALSE(state.finished);
    EXPECT_EQ(state.index, 1);
    EXPECT_EQ(state.gain, 1.0f);
    EXPECT_EQ(state.eq.crossfade, 0.0f);
    EXPECT_EQ(state.sends[2].gains, (std::array<double, 4>{}));
    EXPECT_EQ(mixer.AllocateChannel(), Mixer::kNoChannel);
}

TEST_F(MixerTest, ReservationsAndPendingReleasesCountDownWithAllocationAndRelease)
{
    Mixer::ChannelAllocator& allocator = mixer.GetChannelAllocator();
    // One reservation and one pending release are set against two allocations and two releases.
    // The first of each brings its counter to 0 and the second leaves it there, so neither can go
    // negative.
    allocator.AddWaiting(1);
    allocator.AddPendingRelease(1);
    const int first = mixer.AllocateChannel();
    EXPECT_EQ(allocator.GetWaitingCount(), 0);
    const int second = mixer.AllocateChannel();
    EXPECT_EQ(allocator.GetWaitingCount(), 0);

    mixer.FreeChannel(first);
    EXPECT_EQ(allocator.GetPendingReleaseCount(), 0);
    EXPECT_EQ(allocator.GetUsedCount(), 1);
    mixer.FreeChannel(second);
    EXPECT_EQ(allocator.GetPendingReleaseCount(), 0);
    EXPECT_EQ(allocator.GetUsedCount(), 0);
}

TEST_F(MixerTest, FreeingASlotThatDoesNotExistOrIsNotAllocatedChangesNothing)
{
    const int slot = mixer.AllocateChannel();
    mixer.GetChannelRecord(slot).sends[0].kind = 3;
    mixer.GetChannelAllocator().AddPendingRelease(1);
    // The first three values lie outside the slots 0 to 7. Slot 3 exists but was never allocated,
    // and freeing it must not lower the used count or use up the pending release.
    for (int bad : {-1, 8, 200, 3}) {
        SCOPED_TRACE(bad);
        mixer.FreeChannel(bad);
        EXPECT_EQ(mixer.GetChannelAllocator().GetUsedCount(), 1);
        EXPECT_EQ(mixer.GetChannelAllocator().GetPendingReleaseCount(), 1);
        EXPECT_TRUE(buffers.GetChannelState(slot).active);
        EXPECT_EQ(mixer.GetChannelRecord(slot).sends[0].kind, 3);
    }
}

TEST_F(MixerTest, ChainsLinkTheirChannelsInOrderAndClearAllTheirLinks)
{
    mixer.AppendChannelToChain(0, 3);
    mixer.AppendChannelToChain(0, 5);
    mixer.AppendChannelToChain(1, 2);
    mixer.AppendChannelToChain(2, 6);
    // Slot 8 does not exist, so the call is ignored and the tail stays at 5. The slots linked here
    // were not allocated first, as the chain does not ask for that.
    mixer.AppendChannelToChain(0, 8);
    EXPECT_EQ(mixer.GetChannelChain(0).head, 3);
    EXPECT_EQ(mixer.GetChannelChain(0).tail, 5);
    EXPECT_EQ(mixer.GetChannelRecord(3).next, 5);
    EXPECT_EQ(mixer.GetChannelRecord(3).previous, -1);
    EXPECT_EQ(mixer.GetChannelRecord(5).previous, 3);
    EXPECT_EQ(mixer.GetChannelRecord(5).next, -1);
    EXPECT_EQ(mixer.GetChannelChain(1).head, 2);
    EXPECT_EQ(mixer.GetChannelRecord(6).previous, -1);

    // Clearing resets the links of every member as well as the chain's own ends. A link left
    // behind would lead into the old order when the slot is appended again, as happens below.
    mixer.ClearChannelChain(0);
    EXPECT_EQ(mixer.GetChannelChain(0).head, -1);
    EXPECT_EQ(mixer.GetChannelChain(0).tail, -1);
    for (int slot : {3, 5}) {
        EXPECT_EQ(mixer.GetChannelRecord(slot).next, -1);
        EXPECT_EQ(mixer.GetChannelRecord(slot).previous, -1);
    }
    EXPECT_EQ(mixer.GetChannelChain(1).head, 2);

    // Rewritten in another order.
    for (int slot : {5, 0, 3})
        mixer.AppendChannelToChain(0, slot);
    EXPECT_EQ(mixer.GetChannelChain(0).head, 5);
    EXPECT_EQ(mixer.GetChannelRecord(5).next, 0);
    EXPECT_EQ(mixer.GetChannelRecord(0).next, 3);
    EXPECT_EQ(mixer.GetChannelRecord(3).previous, 0);
    EXPECT_EQ(mixer.GetChannelChain(0).tail, 3);
}

struct InputSetUp {
    std::string name;
    std::vector<std::string> channels;
};

std::unique_ptr<AudioInput> MakeInput(const InputSetUp& setUp)
{
    // Name and display name are the same, so tests that use this helper cannot tell which of the
    // two is listed.
    return std::make_unique<AudioInput>(setUp.name, setUp.name, setUp.channels);
}

TEST_F(MixerTest, TheAudioInputSourceTextsListNoneThenEachInput)
{
    struct Case {
        std::vector<InputSetUp> inputs;
        std::vector<std::string> texts;
    };
    // The number of channels decides the form. One channel lists the input alone, two list the
    // input and then each channel, and three list only the channels. A channel without a name
    // shows just the input's name, so "D" appears twice, and an input without channels is still
    // listed once.
    const std::vector<Case> cases = {
        {{}, {"None"}},
        {{{"A", {"M"}}, {"B", {"L", "R"}}}, {"None", "A", "B", "B L", "B R"}},
        {{{"B", {"L", "R"}}, {"A", {"M"}}}, {"None", "B", "B L", "B R", "A"}},
        {{{"C", {"1", "2", "3"}}}, {"None", "C 1", "C 2", "C 3"}},
        {{{"D", {"", "R"}}}, {"None", "D", "D", "D R"}},
        {{{"E", {}}}, {"None", "E"}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        // Owns the inputs while `inputs` holds plain pointers to them. Growth of the vector moves
        // the owning pointers but not the inputs, so the plain ones stay valid.
        std::vector<std::unique_ptr<AudioInput>> owned;
        std::vector<const AudioInput*> inputs;
        for (const InputSetUp& setUp : cases[c].inputs) {
            owned.push_back(MakeInput(setUp));
            inputs.push_back(owned.back().get());
        }
        EXPECT_EQ(AudioInputSourceDescriptor::BuildTexts(inputs), cases[c].texts);
    }
}

TEST_F(MixerTest, TheDescriptorIsBuiltOnceAtStartAndRecallsChoicesByText)
{
    mixer.BuildAudioInputSourceDescriptor();
    const AudioInputSourceDescriptor* none = mixer.GetAudioInputSourceDescriptor();
    ASSERT_NE(none, nullptr);
    EXPECT_STREQ(none->GetName(), "Audio Input Source");
    EXPECT_EQ(none->GetType(), ParameterDescriptor::STRING_LIST);
    EXPECT_EQ(none->GetMinimumInt(), 0);
    EXPECT_EQ(none->GetMaximumInt(), 0);
    EXPECT_EQ(none->GetTexts(), std::vector<std::string>{"None"});

    // A mixer set up with inputs (the instrument has none).
    mixer.GetInputs().Append(MakeInput({"A", {"M"}}));
    mixer.GetInputs().Append(MakeInput({"B", {"L", "R"}}));
    // Building again picks up the inputs added since. The pointer `none` is not used after this,
    // as it belongs to the earlier descriptor. The texts are now None, A, B, B L and B R, so the
    // maximum is 4.
    mixer.BuildAudioInputSourceDescriptor();
    const AudioInputSourceDescriptor& listed = *mixer.GetAudioInputSourceDescriptor();
    EXPECT_EQ(listed.GetMaximumInt(), 4);

    Context otherContext;
    Mixer& reversed = Mixer::Install(otherContext);
    reversed.GetInputs().Append(MakeInput({"B", {"L", "R"}}));
    reversed.GetInputs().Append(MakeInput({"A", {"M"}}));
    reversed.BuildAudioInputSourceDescriptor();
    const AudioInputSourceDescriptor& other = *reversed.GetAudioInputSourceDescriptor();

    struct Case {
        int value;
        const char* text;
        int valueInReversedOrder;
    };
    const std::vector<Case> cases = {
        {0, "None", 0}, {1, "A", 4}, {2, "B", 1}, {3, "B L", 2}, {4, "B R", 3},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        const ParameterValue value(std::int32_t{test.value});
        EXPECT_EQ(listed.ConvertValueToText(value), test.text);
        EXPECT_EQ(listed.ConvertTextToValue(test.text).GetAsInt(), test.value);
        // The choice is stored as its text and not as its position, so it survives a change in the
        // order of the inputs. "A" is value 1 here and is read back as 4 by the mixer that lists B
        // first.
        const ParameterValue stored = listed.ConvertValueToStorage(value);
        ASSERT_TRUE(stored.IsString());
        EXPECT_STREQ(stored.GetString(), test.text);
        EXPECT_EQ(listed.ConvertValueFromStorage(stored).GetAsInt(), test.value);
        EXPECT_EQ(other.ConvertValueFromStorage(stored).GetAsInt(), test.valueInReversedOrder);
    }

    struct Unreadable {
        ParameterValue stored;
        int value;
    };
    // Whatever does not match a text exactly reads as "None", including a difference in letter
    // case or a trailing space. The number 3 would be a valid position, but a stored number is not
    // taken as one.
    const std::vector<Unreadable> unreadable = {
        {ParameterValue("C"), 0},
        {ParameterValue("b r"), 0},
        {ParameterValue("B R "), 0},
        {ParameterValue(""), 0},
        {ParameterValue(std::int32_t{3}), 0},
        {ParameterValue(), 0},
    };
    for (std::size_t u = 0; u < unreadable.size(); ++u) {
        SCOPED_TRACE(u);
        EXPECT_EQ(listed.ConvertValueFromStorage(unreadable[u].stored).GetAsInt(), unreadable[u].value);
    }
    // Values outside the range are clipped before they become text.
    EXPECT_EQ(listed.ConvertValueToText(ParameterValue(std::int32_t{9})), "B R");
    EXPECT_EQ(listed.ConvertValueToText(ParameterValue(std::int32_t{-2})), "None");
}

TEST(StringVectorParameterTextConverterTest, ConvertsPositionsAndExactTexts)
{
    // "In" stands at positions 1 and 2. Both give the same text, but the text leads back to the
    // first, so position 2 cannot be reached from text.
    const StringVectorParameterTextConverter converter({"None", "In", "In", "In L"});
    struct Case {
        int value;
        std::string text;
    };
    // The plain converter does not clip, unlike the descriptor: positions outside the list give an
    // empty text.
    for (const Case& test : std::vector<Case>{{0, "None"}, {1, "In"}, {3, "In L"}, {4, ""}, {-1, ""}})
        EXPECT_EQ(converter.ConvertValueToText(test.value), test.text) << test.value;
    for (const Case& test : std::vector<Case>{{1, "In"}, {3, "In L"}, {0, "in"}, {0, "In  L"}, {0, ""}})
        EXPECT_EQ(converter.ConvertTextToValue(test.text), test.value) << test.text;
    EXPECT_EQ(converter.GetMaxTextLength(), 4);
    const StringVectorParameterTextConverter empty({});
    // Text that is not found gives 0 even when the list is empty and has no entry 0.
    EXPECT_EQ(empty.ConvertTextToValue("None"), 0);
    EXPECT_EQ(empty.ConvertValueToText(0), "");
}

} // namespace
} // namespace Quorvane
