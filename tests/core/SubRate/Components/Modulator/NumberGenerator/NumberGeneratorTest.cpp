/*
 * Exercises the number generator on its own and then inside a modulator slot. RestartLane starts a
 * lane, ProcessSubRate runs a block over a lane mask, and output 0 shows the result. With Random
 * off the output follows the Value parameter and its modulations; with Random on a lane keeps a
 * number drawn from the block's shared commonRandom until the trigger fires. Because that state is
 * shared, the expected numbers depend on the order of the draws, which the tests predict with
 * their own copy of the sequence. The remaining tests cover lane copies, joining voices,
 * allocations and the stored form.
 */
#include "SubRate/Components/Modulator/NumberGenerator/NumberGenerator.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "Engine/Context/LaneMask.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"
#include "SubRate/Components/Modulator/NumberGenerator/RegisterNumberGeneratorModulator.h"
#include "SubRate/Modulation/Modulation.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/ProtocDecode.h"
#include "TestSupport/ToolRun.h"
#include "core/Engine/Voice/FakeVoicePatch.h"
#include "core/SubRate/Components/Modulator/ModulatorTestSupport.h"

namespace Quorvane {
namespace {

using Testing::Int;
using Testing::LanesOf4;
using Testing::ModulatorTreeTest;
using Testing::SettableContext;

// Setting a slot's type parameter to this value makes the slot hold a NumberGenerator.
constexpr int kNumberGenerator = 7;
// Source id under which a trigger or modulation reads context.sources[0].
constexpr int kSource = 447;

using TestSupport::SourceRoot;

// The numbers a block whose common state is `state` draws next.
std::array<float, 4> Draws(std::uint32_t state)
{
    // The state advances before each number, so the first result already differs from the seed.
    // Unsigned arithmetic wraps at 32 bits, and reading the bits as signed and dividing by 2^31
    // maps them onto -1 to 1: 0x40000000 gives 0.5 and 0x80000000 gives -1. From state 0 the first
    // number is 907633515 / 2^31, about 0.4226.
    std::array<float, 4> values;
    for (float& value : values) {
        state = 196314165u * state + 907633515u;
        value = static_cast<float>(static_cast<std::int32_t>(state)) / 2147483648.0f;
    }
    return values;
}

// Replaces the cycle counter with a constant, so that a block's seed can be computed in the test.
std::uint64_t FixedCounter()
{
    return 1000;
}

class NumberGeneratorTest : public testing::Test {
protected:
    // Runs after the members are built and before the test body, where a Modulation is created as
    // a child of the Value parameter.
    NumberGeneratorTest() { InstallModulationFactory(); }

    NumberGeneratorSubRateParams& Params() { return *params; }
    void SetRandom(bool on) { generator.GetRandom().SetValue(Int(on ? 1 : 0), Object::DIRECT); }
    // A trigger on the settable source at `threshold` percent.
    void TriggerOnSource(int threshold)
    {
        generator.GetTrigger().GetSource().SetValue(Int(kSource), Object::DIRECT);
        generator.GetTrigger().GetThresholdParameter().SetValue(Int(threshold), Object::DIRECT);
    }
    void RestartAll()
    {
        // Ascending order matters with Random on: each start takes the next number from
        // commonRandom, so lane n receives element n of Draws.
        for (int lane = 0; lane < 4; ++lane)
            generator.RestartLane(channel, *params, lane);
    }
    std::array<float, 4> Output() { return LanesOf4(params->GetValue(0)); }

    // The order of these members is a dependency chain: the context is installed first, the
    // generator takes the settable context, and params is built by the generator inside storage.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    SettableContext context;
    ChannelValues channel;
    NumberGenerator generator{&context, 1};
    ModulatorParamsStorage storage;
    NumberGeneratorSubRateParams* params =
        static_cast<NumberGeneratorSubRateParams*>(generator.CreateSubRateParams(storage.bytes));
};

TEST_F(NumberGeneratorTest, ChildrenAndIdentity)
{
    ASSERT_EQ(generator.GetNumChildren(), 3);
    EXPECT_STREQ(generator.GetChildObject(0)->GetName(), "Trigger");
    EXPECT_STREQ(generator.GetChildObject(1)->GetName(), "Value");
    EXPECT_STREQ(generator.GetChildObject(2)->GetName(), "Random");
    // No at-note-on switch: source and threshold only.
    EXPECT_FALSE(generator.GetTrigger().HasAtNoteOnOption());
    EXPECT_EQ(generator.GetTrigger().GetNumChildren(), 2);

    IntParameter& value = generator.GetValueParameter();
    EXPECT_EQ(value.GetIntValue(), 0);
    // The integer counts hundredths of a percent, so 10000 reads as 100.00 and gives an output of
    // 1.0.
    EXPECT_EQ(value.GetMinimumValue().GetAsInt(), -10000);
    EXPECT_EQ(value.GetMaximumValue().GetAsInt(), 10000);
    EXPECT_EQ(value.GetValueAsText(Int(-10000)), "-100.00");
    EXPECT_EQ(value.GetValueAsText(Int(1234)), "+12.34");
    EXPECT_TRUE(value.CanModulate());
    EXPECT_FALSE(generator.GetRandom().IsOn());
    EXPECT_FALSE(generator.GetRandom().CanModulate());

    EXPECT_STREQ(generator.GetName(), "Number Generator");
    EXPECT_STREQ(generator.GetTypeName(), "Number Generator");
    EXPECT_STREQ(generator.GetDisplayName(), "Num Generator");
    EXPECT_EQ(generator.GetSourceCategory(), 4);
    EXPECT_EQ(generator.GetFixedCost(), 200u);
    EXPECT_STREQ(generator.GetStorageTypeName(), "NumberGenerator");
}

TEST_F(NumberGeneratorTest, RandomSwitchesBetweenValueAndTrigger)
{
    struct Case {
        const char* what;
        int random;
        bool valueEnabled;
        bool triggerEnabled;
    };
    // The cases run in order on one generator, so the last one checks the way back from Random on.
    // A random of -1 leaves the parameter untouched, which tests the state after construction.
    const Case cases[] = {
        {"as built", -1, true, false},
        {"random on", 1, false, true},
        {"random off", 0, true, false},
    };
    for (const Case& c : cases) {
        if (c.random >= 0)
            generator.GetRandom().SetValue(Int(c.random), Object::EDIT);
        EXPECT_EQ(generator.GetValueParameter().IsEnabled(), c.valueEnabled) << c.what;
        EXPECT_EQ(generator.GetTrigger().IsEnabled(), c.triggerEnabled) << c.what;
    }
}

TEST_F(NumberGeneratorTest, HeldValueFollowsValueAndItsModulations)
{
    generator.GetValueParameter().SetValue(Int(5000), Object::DIRECT);
    // Fills the companion with a value that the start has to replace, so the zeros below are not
    // left over from construction.
    params->SetCompanion(0, Float4(9.0f));
    RestartAll();
    EXPECT_EQ(Output(), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(LanesOf4(params->GetCompanion(0)), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(params->trigger.fired[2], 0xFFFFFFFFu);  // started at once

    // A modulation from a source with different lanes moves each lane; the
    // sum clamps at the range's end.
    generator.GetValueParameter().CreateChildObject(-1, 1, Object::DIRECT);
    auto& modulation = *dynamic_cast<Modulation*>(generator.GetValueParameter().GetChildObject(0));
    modulation.GetSource().SetValue(Int(kSource), Object::DIRECT);
    modulation.GetIntensity().SetValue(Int(10000), Object::DIRECT);
    // At full intensity the source adds directly to the held 0.5: 0.5 + 0.25 = 0.75 in lane 1 and
    // 0.5 - 1.0 = -0.5 in lane 2. Lane 3 would reach 1.4 and is clamped to 1.0.
    context.sources[0].lanes = {0.0f, 0.25f, -1.0f, 0.9f};
    generator.ProcessSubRate(channel, *params, LaneMaskFromBits(0xF));
    const std::array<float, 4> expected{0.5f, 0.75f, -0.5f, 1.0f};
    const std::array<float, 4> output = Output();
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_FLOAT_EQ(output[lane], expected[lane]) << lane;

    // A lane start takes the modulated value of its own lane.
    generator.RestartLane(channel, *params, 1);
    EXPECT_FLOAT_EQ(params->outputs[0].value[1], 0.75f);
}

TEST_F(NumberGeneratorTest, EachLaneHoldsTheNumberDrawnAtItsStartWhileTheTriggerDoesNotFire)
{
    SetRandom(true);
    TriggerOnSource(50);
    // The lanes start with the source below the threshold of 0.5, so the first block below is a
    // real approach from underneath.
    context.sources[0].Set(0.2f);
    // Must be set before the restart, because the starts draw from it.
    params->commonRandom = 12345u;
    RestartAll();
    const std::array<float, 4> drawn = Draws(12345u);
    EXPECT_EQ(Output(), drawn);
    for (float value : drawn) {
        EXPECT_GE(value, -1.0f);
        EXPECT_LT(value, 1.0f);
    }
    // Blocks 0, 2 and 4 raise the source to exactly 0.5 and the others drop it to 0.2. Firing
    // needs a value beyond the threshold, so if equality counted, a lane would draw a new number
    // here.
    for (int block = 0; block < 5; ++block) {
        context.sources[0].Set(block % 2 == 0 ? 0.5f : 0.2f);  // touches the threshold, never passes it
        generator.ProcessSubRate(channel, *params, LaneMaskFromBits(0xF));
    }
    EXPECT_EQ(Output(), drawn);

    // No source at all: never fires either.
    generator.GetTrigger().GetSource().SetValue(Int(0), Object::DIRECT);
    // The settable source now lies well above the threshold, but with source 0 selected the
    // trigger no longer reads it.
    context.sources[0].Set(1.0f);
    generator.ProcessSubRate(channel, *params, LaneMaskFromBits(0xF));
    EXPECT_EQ(Output(), drawn);
}

TEST_F(NumberGeneratorTest, FiredLanesOfTheMaskDrawInLaneOrderFromOneState)
{
    SetRandom(true);
    TriggerOnSource(50);
    params->commonRandom = 777u;
    RestartAll();
    const std::array<float, 4> started = Output();
    // The four starts have used four numbers, so the draws that follow continue from this state.
    const std::uint32_t afterStarts = params->commonRandom;

    // Lanes 1, 2 and 3 cross the threshold; lane 2 is not in the mask.
    context.sources[0].lanes = {0.4f, 0.6f, 0.9f, 0.51f};
    // The mask 0b1011 holds lanes 0, 1 and 3. Lane 0 stays below 0.5 and lane 2 is left out, so
    // only lanes 1 and 3 draw. Lane 2 uses up no number, which is why lane 3 gets next[1] and not
    // next[2].
    generator.ProcessSubRate(channel, *params, LaneMaskFromBits(0b1011));
    const std::array<float, 4> next = Draws(afterStarts);
    const std::array<float, 4> output = Output();
    EXPECT_EQ(output[0], started[0]);
    EXPECT_EQ(output[1], next[0]);
    EXPECT_EQ(output[2], started[2]);
    EXPECT_EQ(output[3], next[1]);

    // Falling back and rising again fires again; a negative threshold fires
    // on the way down.
    context.sources[0].Set(0.0f);
    // Falling through a positive threshold does not fire, so the outputs stay as they were.
    generator.ProcessSubRate(channel, *params, LaneMaskFromBits(0xF));
    EXPECT_EQ(Output(), output);
    context.sources[0].lanes = {0.0f, 0.0f, 0.0f, 0.7f};
    generator.ProcessSubRate(channel, *params, LaneMaskFromBits(0xF));
    EXPECT_EQ(Output()[3], next[2]);
    // Lane 0 moves from 0 to -0.6 and passes -0.5 downwards, which takes the fourth number. Lane 3
    // stays at 0.7 and does not fire.
    generator.GetTrigger().GetThresholdParameter().SetValue(Int(-50), Object::DIRECT);
    context.sources[0].lanes = {-0.6f, 0.0f, 0.0f, 0.7f};
    generator.ProcessSubRate(channel, *params, LaneMaskFromBits(0xF));
    EXPECT_EQ(Output()[0], next[3]);
}

TEST_F(NumberGeneratorTest, BlocksAreSeededFromTheirAddressAndTheCycleCounter)
{
    // The seed is taken when a block is created, so the fixed counter has to be in place before
    // both calls below and is not needed after them. The reader is static, so it is shared beyond
    // this test.
    ModulatorBaseSubRateParams::SetCycleCounterReader(&FixedCounter);
    ModulatorParamsStorage otherStorage;
    auto& first = *static_cast<NumberGeneratorSubRateParams*>(generator.CreateSubRateParams(storage.bytes));
    auto& second = *static_cast<NumberGeneratorSubRateParams*>(generator.CreateSubRateParams(otherStorage.bytes));
    ModulatorBaseSubRateParams::SetCycleCounterReader(nullptr);
    // The address of the state is divided by 16, the counter is added and the sum is cut to 32
    // bits. An address of 0x1000 would give 256 + 1000 = 1256.
    EXPECT_EQ(first.commonRandom,
              static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&first.commonRandom) / 16 + 1000));
    // Both blocks saw the same counter, so only their addresses tell the seeds apart.
    EXPECT_NE(first.commonRandom, second.commonRandom);

    SetRandom(true);
    const std::uint32_t seed = first.commonRandom;
    std::array<float, 4> a;
    std::array<float, 4> b;
    // The starts of the two blocks alternate on purpose: each block draws from its own state, so
    // the second block's draws leave no gaps in the first one's sequence.
    for (int lane = 0; lane < 4; ++lane) {
        generator.RestartLane(channel, first, lane);
        generator.RestartLane(channel, second, lane);
    }
    first.GetValue(0).Store(a.data());
    second.GetValue(0).Store(b.data());
    EXPECT_EQ(a, Draws(seed));
    EXPECT_NE(a, b);
}

TEST_F(NumberGeneratorTest, SwitchingRandomOffFollowsValueFromTheNextBlock)
{
    SetRandom(true);
    generator.GetValueParameter().SetValue(Int(-2500), Object::DIRECT);
    RestartAll();
    EXPECT_NE(Output()[0], -0.25f);
    SetRandom(false);
    // The mask names lane 0 only, yet all four lanes take -0.25: the held value is written
    // whatever the mask says.
    generator.ProcessSubRate(channel, *params, LaneMaskFromBits(0x1));
    EXPECT_EQ(Output(), (std::array<float, 4>{-0.25f, -0.25f, -0.25f, -0.25f}));
}

TEST_F(NumberGeneratorTest, LaneOperationsAllocateNothing)
{
    SetRandom(true);
    TriggerOnSource(0);
    std::uint64_t count = 0;
    {
        Testing::AllocationCountingScope counting;
        // The source changes sides of the threshold 0 from block to block, so the run covers the
        // drawing path as well as the quiet one. block & 3 walks the restarts through lanes 0 to 3
        // twice.
        for (int block = 0; block < 8; ++block) {
            context.sources[0].Set(block % 2 == 0 ? 0.5f : -0.5f);
            generator.RestartLane(channel, *params, block & 3);
            generator.ProcessSubRate(channel, *params, LaneMaskFromBits(0xF));
        }
        // Copied out so that the check runs after counting has ended and its own allocations are
        // not included.
        count = counting.GetCount();
    }
    EXPECT_EQ(count, 0u);
}

TEST_F(NumberGeneratorTest, CopyLaneTakesTheLaneButNotTheCommonState)
{
    ModulatorParamsStorage otherStorage;
    auto& other = *static_cast<NumberGeneratorSubRateParams*>(generator.CreateSubRateParams(otherStorage.bytes));
    other.outputs[0].value[2] = 0.3f;
    other.seeds[2] = 99u;
    other.trigger.previousValue[2] = 0.8f;
    other.trigger.fired[2] = 1u;
    other.trigger.previousGate[2] = 0u;
    other.commonRandom = 5u;
    // Preset to all ones, so the 0 read after the copy must come from the other block's lane 2.
    params->trigger.previousGate[0] = 0xFFFFFFFFu;
    // commonRandom belongs to the whole block. Taking over the other block's 5 would change the
    // numbers that the remaining lanes draw next.
    const std::uint32_t common = params->commonRandom;
    // The arguments are the destination lane, the source block and the source lane: lane 2 of
    // other goes into lane 0 here.
    params->CopyLane(0, other, 2);
    EXPECT_EQ(params->outputs[0].value[0], 0.3f);
    EXPECT_EQ(params->seeds[0], 99u);
    EXPECT_EQ(params->trigger.previousValue[0], 0.8f);
    // The flag is not carried over bit for bit: the source lane held 1, while the destination
    // reads as a full lane mask.
    EXPECT_EQ(params->trigger.fired[0], 0xFFFFFFFFu);
    EXPECT_EQ(params->trigger.previousGate[0], 0u);
    EXPECT_EQ(params->commonRandom, common);
}

TEST_F(NumberGeneratorTest, AVoiceJoiningASoundingLaneKeepsItsClearedState)
{
    SetRandom(true);
    ModulatorParamsStorage otherStorage;
    auto& other = *static_cast<NumberGeneratorSubRateParams*>(generator.CreateSubRateParams(otherStorage.bytes));
    // Marks the sounding lane, so that a copy would show up as 0.7 in the voice's lane. The plain
    // trigger model does carry such a value over; this generator leaves the lane at 0.
    other.outputs[0].value[3] = 0.7f;
    Testing::VoiceFixture fixture(4);
    VoiceInitialState* state = fixture.initialStates.Acquire(&fixture.patch, MidiMessage(0x90, 60, 100));
    Voice* voice = fixture.pool.AllocateVoice(state, nullptr, nullptr);
    ASSERT_NE(voice, nullptr);
    const std::uint32_t common = params->commonRandom;
    generator.StartLanes(*voice, *params, other, 3);
    EXPECT_EQ(params->outputs[0].value[voice->GetVectorLane()], 0.0f);
    EXPECT_EQ(params->commonRandom, common);  // nothing drawn
}

TEST_F(NumberGeneratorTest, TheStoredForm)
{
    generator.GetValueParameter().SetValue(Int(1234), Object::DIRECT);
    SetRandom(true);
    TriggerOnSource(-30);
    ZarnProtocolMessage::NumberGenerator message;
    generator.Store(message);
    // Value is stored in percent, so 1234 hundredths become 12.34. The threshold is already a
    // whole percentage and is stored unscaled as -30.
    EXPECT_FLOAT_EQ(message.value_percent().value(), 12.34f);
    EXPECT_TRUE(message.has_random());
    EXPECT_TRUE(message.random().value());
    ASSERT_TRUE(message.has_trigger());
    EXPECT_FALSE(message.trigger().has_trigger_at_note_on());
    EXPECT_TRUE(message.trigger().has_source());
    EXPECT_FLOAT_EQ(message.trigger().threshold_signed_percent().value(), -30.0f);

    // Read back: Random on keeps the stored Value, disabled.
    std::string buffer;
    ASSERT_TRUE(generator.WriteToBuffer(buffer));
    NumberGenerator copy(&context, 1);
    ASSERT_TRUE(copy.ReadFromBuffer(buffer));
    EXPECT_EQ(copy.GetValueParameter().GetIntValue(), 1234);
    EXPECT_TRUE(copy.GetRandom().IsOn());
    EXPECT_FALSE(copy.GetValueParameter().IsEnabled());
    EXPECT_TRUE(copy.GetTrigger().IsEnabled());
    EXPECT_EQ(copy.GetTrigger().GetSource().GetSourceId(), kSource);
    EXPECT_EQ(copy.GetTrigger().GetThresholdParameter().GetIntValue(), -30);

    // Absent fields: Value 0 (whatever it held), Random off, the empty
    // trigger (no source, threshold 0).
    copy.ReadFromMessage(ZarnProtocolMessage::NumberGenerator());
    EXPECT_EQ(copy.GetValueParameter().GetIntValue(), 0);
    EXPECT_FALSE(copy.GetRandom().IsOn());
    EXPECT_TRUE(copy.GetValueParameter().IsEnabled());
    EXPECT_FALSE(copy.GetTrigger().IsEnabled());
    EXPECT_EQ(copy.GetTrigger().GetSource().GetSourceId(), 0);
    EXPECT_EQ(copy.GetTrigger().GetThresholdParameter().GetIntValue(), 0);

    // A stored at-note-on switch is ignored.
    ZarnProtocolMessage::NumberGenerator withSwitch;
    // A stored false is the telling case: a switch that is off, with no source selected, keeps a
    // trigger from holding. The trigger still holds below, so the stored switch had no effect.
    withSwitch.mutable_trigger()->mutable_trigger_at_note_on()->set_value(false);
    copy.ReadFromMessage(withSwitch);
    ZarnProtocolMessage::NumberGenerator again;
    copy.WriteToMessage(again);
    EXPECT_FALSE(again.trigger().has_trigger_at_note_on());
    EXPECT_TRUE(copy.GetTrigger().IsTriggerHeld(channel, params->trigger, 0));
}

TEST_F(NumberGeneratorTest, AWrittenMessageDecodesWithTheSchemaTool)
{
    generator.GetValueParameter().SetValue(Int(-5050), Object::DIRECT);
    TriggerOnSource(25);
    std::string buffer;
    ASSERT_TRUE(generator.WriteToBuffer(buffer));
    const std::filesystem::path file = std::filesystem::path(testing::TempDir()) / "number-generator.bin";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the tool reads the file. Binary mode keeps the bytes free of newline translation.
    std::ofstream(file, std::ios::binary) << buffer;
    // protoc decodes the bytes from the schema alone, which checks field names and nesting
    // independently of the classes that wrote them.
    const std::string decoded =
        TestSupport::RunTool({"protoc", "--proto_path=" + (SourceRoot() / "core").string(),
                              "--proto_path=" + (SourceRoot() / "Modules").string(),
                              "--decode=ZarnProtocolMessage.NumberGenerator",
                              "SubRate/Components/Modulator/NumberGenerator/NumberGenerator.proto"},
                             file.string(), false)
            .Transcript();
    // rfind with position 0 can match only at the very start, so this requires value_percent to be
    // the first field in the text.
    EXPECT_EQ(decoded.rfind("value_percent {\n  value: -50.5\n", 0), 0u) << decoded;
    // Random is off here, yet its field is written, so the stored form states it explicitly.
    EXPECT_NE(decoded.find("\nrandom {\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\ntrigger {\n  source {\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("threshold_signed_percent {\n    value: 25\n"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("trigger_at_note_on"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("failed"), std::string::npos) << decoded;
}

// ----- In a common slot. -----

class NumberGeneratorSlotTest : public ModulatorTreeTest {
protected:
    NumberGeneratorSlotTest()
    {
        // Registration comes before the type is set, so that the slot can create the generator
        // when the parameter changes.
        RegisterNumberGeneratorModulator();
        AddSlots(1);
        Slot(0).GetTypeParameter().SetValue(Int(kNumberGenerator), Object::DIRECT);
        a.SetValue(Int(Id(0, 0)), Object::DIRECT);
    }
    // The cast is valid only while slot 0 holds the number generator type chosen in the
    // constructor.
    NumberGenerator& Generator() { return *static_cast<NumberGenerator*>(Slot(0).GetObject()); }
    // Runs one sub-rate block the way the audio thread would: the calling thread is recorded as
    // the block runner while the registry is marked running, and processing must not allocate. The
    // block count advances last, so the next call runs under a new count.
    void Block()
    {
        AudioThreadRegistry& registry = mContext.GetAudioThreadRegistry();
        registry.SetRunning(true);
        registry.RecordBlockRunner();
        {
            Testing::AllocationCountingScope count;
            List().ProcessSubRate();
            EXPECT_EQ(count.GetCount(), 0u);
        }
        registry.SetRunning(false);
        mContext.GetSubrateBlockCount().Advance();
    }
};

TEST_F(NumberGeneratorSlotTest, TheSlotRunsAndStoresTheGenerator)
{
    ASSERT_NE(dynamic_cast<NumberGenerator*>(Slot(0).GetObject()), nullptr);
    Generator().GetValueParameter().SetValue(Int(-7500), Object::DIRECT);
    // Activation starts the modulators and has to come before the first block.
    ASSERT_TRUE(List().ActivateModulators(&channel));
    Block();
    EXPECT_EQ(LanesOf4(Slot(0).GetValue(channel, 0)), (std::array<float, 4>{-0.75f, -0.75f, -0.75f, -0.75f}));

    // Random on: the number drawn at the slot's (re)start stays, spread to
    // all four lanes.
    Generator().GetRandom().SetValue(Int(1), Object::DIRECT);
    // The number is drawn at a start, so the modulators are deactivated and activated again after
    // Random is switched on.
    List().DeactivateModulators();
    ASSERT_TRUE(List().ActivateModulators(&channel));
    Block();
    const std::array<float, 4> drawn = LanesOf4(Slot(0).GetValue(channel, 0));
    EXPECT_NE(drawn[0], -0.75f);
    EXPECT_EQ(drawn, (std::array<float, 4>{drawn[0], drawn[0], drawn[0], drawn[0]}));
    // With no trigger source selected nothing fires, so a second block must show the same number.
    Block();
    EXPECT_EQ(LanesOf4(Slot(0).GetValue(channel, 0)), drawn);
    List().DeactivateModulators();

    ZarnProtocolMessage::Modulator message;
    Slot(0).WriteToMessage(message);
    ASSERT_TRUE(message.has_number_generator());
    // Value is stored even while Random is on and the output ignores it, so switching Random off
    // later brings back -75 percent.
    EXPECT_FLOAT_EQ(message.number_generator().value_percent().value(), -75.0f);
    EXPECT_TRUE(message.number_generator().random().value());
}

} // namespace
} // namespace Quorvane
