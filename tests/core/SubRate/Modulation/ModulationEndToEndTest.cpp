// The modulation layer end to end: periods of the engine's block schedule
// run by the unpaced driver, with a sounding-track stand-in whose MIDI fills
// a channel's values and starts voices, whose program modulators step in
// the sub-rate pass and whose patch's voice modulators step on a synthesis
// thread. The audio threads count allocations for the whole of every run.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineDriver.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "SubRate/Components/Modulator/DynamicModulatorOwner.h"
#include "SubRate/Components/Modulator/ModulationProcessSmooth.h"
#include "SubRate/Components/Modulator/ModulationProcessor.h"
#include "SubRate/Modulation/ChannelModulationSources.h"
#include "SubRate/Modulation/Modulation.h"
#include "SubRate/Modulation/ModulationSourceId.h"
#include "TestSupport/AllocationCounter.h"
#include "core/SubRate/Modulation/ModulatedSoundingTrack.h"

namespace Quorvane {
namespace {

using Testing::AllocationCounter;
using Testing::ModulatedSoundingTrack;
using State = DelayedActivationBase::ActivationState;
namespace SourceId = ModulationSourceId;

constexpr int kProcessorType = 8;
constexpr int kBreath = SourceId::kFirstUnipolarController + 1;  // CC 2
constexpr int kFoot = SourceId::kFirstUnipolarController + 3;    // CC 4
constexpr int kSmoothSteps = 16;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// A tree object whose descendants resolve their sources in `context`.
class ContextObject : public ServerObject {
public:
    ContextObject(const char* name, ModulationContext* context) : ServerObject(name), mContext(context) {}
    ModulationContext* GetModulationContext() override { return mContext; }

private:
    ModulationContext* mContext;
};

// A program with one common modulator (a processor smoothing CC 4) and a
// patch with one voice modulator (a processor halving the velocity), and
// parameters routed to controllers, velocity, note number and the two
// modulators. Probes read them each period; the driver runs from the start.
class ModulationEndToEndTest : public testing::Test {
protected:
    enum Probe { CUTOFF, GLIDE, CUTOFF_ON_VOICES, LEVEL, PITCH, AMP, kProbeCount };

    ModulationEndToEndTest()
    {
        mContext.GetSystemCost().SetBudgetSize(FixedCostKind::SYNTHESIS, 100000);
        program.AddChildObject(&programModulators.GetModulators());
        patch.AddChildObject(&voiceModulators.GetModulators());

        ModulationProcessor& glide = AddProcessor(programModulators.GetModulators(), kFoot);
        auto& smooth = AddProcess<ModulationProcessSmooth>(glide, ModulationProcessType::Smooth);
        smooth.GetAttack().SetValue(Int(kSmoothSteps), Object::DIRECT);
        smooth.GetDecay().SetValue(Int(kSmoothSteps), Object::DIRECT);
        ModulationProcessor& half = AddProcessor(voiceModulators.GetModulators(), SourceId::kVelocity);
        AddProcess<ModulationProcessBase>(half, ModulationProcessType::Offset)
            .FindChildByName("Level")
            ->SetValue(Int(5000), Object::DIRECT);

        IntParameter& cutoff = AddTarget(program, "Cutoff", kBreath);
        const int probes[kProbeCount] = {
            track.AddProbe(cutoff, false),
            track.AddProbe(AddTarget(program, "Glide", SourceId::kFirstProgramModulator), false),
            track.AddProbe(cutoff, true),
            track.AddProbe(AddTarget(patch, "Level", SourceId::kVelocity), true),
            track.AddProbe(AddTarget(patch, "Pitch", SourceId::kNoteNumber), true),
            track.AddProbe(AddTarget(patch, "Amp", SourceId::kFirstPatchVoiceModulator), true),
        };
        for (int i = 0; i < kProbeCount; ++i)
            EXPECT_EQ(probes[i], i);

        track.SetCommonModulators(&programModulators.GetModulators());
        EXPECT_TRUE(programModulators.GetModulators().ActivateModulators(&track.channel));
        EXPECT_EQ(programModulators.GetModulators().GetTypedSlot(0)->GetActivationState(), State::RUNNING);

        schedule.SetVoicePool(&track.pool);
        schedule.SetStages(EngineStages{&track, nullptr, nullptr, nullptr});
        AllocationCounter::ResetMarkedThreadsCount();
        AllocationCounter::SetCountingMarkedThreads(true);
        EXPECT_TRUE(driver.Start());
    }

    ~ModulationEndToEndTest() override
    {
        driver.Stop();
        programModulators.GetModulators().DeactivateModulators();
        program.RemoveChildObjects(0, program.GetNumChildren(), false);
        patch.RemoveChildObjects(0, patch.GetNumChildren(), false);
    }

    // Every run ends with no allocation on any audio thread.
    void TearDown() override
    {
        AllocationCounter::SetCountingMarkedThreads(false);
        EXPECT_EQ(AllocationCounter::GetMarkedThreadsCount(), 0u);
    }

    ModulationProcessor& AddProcessor(DynamicModulatorListBase& list, int source)
    {
        list.CreateChildObject(-1, 1, Object::DIRECT);
        auto& slot = *static_cast<DynamicModulator*>(list.GetChildObject(list.GetNumChildren() - 1));
        slot.GetTypeParameter().SetValue(Int(kProcessorType), Object::DIRECT);
        auto& processor = *static_cast<ModulationProcessor*>(slot.GetObject());
        processor.GetSource().SetValue(Int(source), Object::DIRECT);
        return processor;
    }
    template <class P>
    P& AddProcess(ModulationProcessor& processor, ModulationProcessType type)
    {
        auto& group = processor.GetProcessors();
        group.CreateChildObject(-1, 1, Object::DIRECT);
        auto& slot = *static_cast<DynamicModulationProcess*>(group.GetChildObject(group.GetNumChildren() - 1));
        slot.GetTypeParameter().SetValue(Int(static_cast<int>(type)), Object::DIRECT);
        return *dynamic_cast<P*>(slot.GetObject());
    }
    // A -100..100 parameter at 0 with one modulation of intensity 100, so
    // that its clamped modulated value is the source's value.
    IntParameter& AddTarget(ServerObject& owner, const char* name, int source)
    {
        mDescriptors.push_back(std::make_unique<BasicParameterDescriptor>(
            name, -100, 100, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr, true));
        mParameters.push_back(std::make_unique<IntParameter>());
        IntParameter& parameter = *mParameters.back();
        owner.AddParameter(&parameter, name, mDescriptors.back().get(), Int(0));
        parameter.CreateChildObject(-1, 1, Object::DIRECT);
        auto& modulation = *dynamic_cast<Modulation*>(parameter.GetChildObject(0));
        modulation.GetSource().SetValue(Int(source), Object::DIRECT);
        modulation.GetIntensity().SetValue(Int(100), Object::DIRECT);
        EXPECT_EQ(modulation.GetSource().GetSourceId(), source) << name;
        return parameter;
    }

    // Control side: MIDI for the next period.
    void Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
    {
        ASSERT_TRUE(schedule.GetMidiInput().Push(MidiMessageContext{}, MidiMessage(status, data1, data2)));
    }
    // The calling thread is the main audio thread while the periods run.
    void Run(std::uint32_t periods)
    {
        AllocationCounter::MarkCurrentThread(true);
        driver.RunPeriods(periods);
        AllocationCounter::MarkCurrentThread(false);
    }
    const ModulatedSoundingTrack::Reading& Last(Probe probe) { return track.GetLastReading(probe); }
    float LastOnChannel(Probe probe) { return Last(probe).lanes[0]; }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    DynamicModulatorOwner<CommonModulatorList> programModulators{
        nullptr, "Modulation Source Program", "Modulation Target Program", SourceId::kFirstProgramModulator,
        SourceId::kLastProgramModulator, "Program"};
    VoiceModulators voiceModulators{&programModulators, 0, nullptr};
    ContextObject program{"Program", &programModulators};
    ContextObject patch{"Patch", &voiceModulators};
    std::vector<std::unique_ptr<BasicParameterDescriptor>> mDescriptors;
    std::vector<std::unique_ptr<IntParameter>> mParameters;
    ModulatedSoundingTrack track{mContext.GetSubrateBlockCount(), 64, voiceModulators};
    EngineBlockSchedule schedule{mContext};
    UnpacedEngineDriver driver{schedule};
};

TEST_F(ModulationEndToEndTest, AControllerMovesItsParameterInTheNextPeriod)
{
    Run(4);
    const float unreceived = LastOnChannel(CUTOFF);
    EXPECT_FLOAT_EQ(unreceived, ChannelModulationSources::GetInstance().GetSource(kBreath)->GetValue(ChannelValues(), 0).GetLane(0));
    const int values[] = {96, 0, 127, 32, 64, 100};
    for (int value : values) {
        SCOPED_TRACE(value);
        const std::size_t before = track.GetPeriodCount();
        Send(0xB0, 2, static_cast<std::uint8_t>(value));
        Run(1);
        ASSERT_EQ(track.GetPeriodCount(), before + 1);
        ASSERT_TRUE(Last(CUTOFF).taken);
        EXPECT_FLOAT_EQ(LastOnChannel(CUTOFF), ChannelModulationSources::UnipolarCurve(static_cast<float>(value)));
    }
    // Without voices the voice probes read nothing; an unrouted controller
    // leaves the parameter where it is.
    EXPECT_FALSE(Last(LEVEL).taken);
    Send(0xB0, 7, 10);
    Run(1);
    EXPECT_FLOAT_EQ(LastOnChannel(CUTOFF), ChannelModulationSources::UnipolarCurve(100.0f));
}

TEST_F(ModulationEndToEndTest, VelocityAndNoteNumberGiveEachLaneOfAVectorItsOwnValue)
{
    const std::map<int, int> velocities = {{48, 20}, {60, 64}, {72, 100}, {84, 127}};
    Send(0xB0, 2, 80);
    for (const auto& [note, velocity] : velocities)
        Send(0x90, static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(velocity));
    Run(2);

    const auto& level = Last(LEVEL);
    ASSERT_TRUE(level.taken);
    std::map<int, int> lanesByNote;
    for (int lane = 0; lane < 4; ++lane) {
        const int note = level.notes[static_cast<std::size_t>(lane)];
        ASSERT_EQ(velocities.count(note), 1u) << "lane " << lane << " plays " << note;
        lanesByNote[note] = lane;
        const float velocity = ChannelModulationSources::UnipolarCurve(static_cast<float>(velocities.at(note)));
        const auto lanes = [&](Probe probe) { return Last(probe).lanes[static_cast<std::size_t>(lane)]; };
        EXPECT_FLOAT_EQ(lanes(LEVEL), velocity) << note;
        EXPECT_FLOAT_EQ(lanes(PITCH), static_cast<float>(note - 60) / 60.0f) << note;
        // The voice modulator's output of this lane's voice.
        EXPECT_FLOAT_EQ(lanes(AMP), 0.5f * velocity) << note;
        // The channel's controller, the same for every voice.
        EXPECT_FLOAT_EQ(lanes(CUTOFF_ON_VOICES), ChannelModulationSources::UnipolarCurve(80.0f)) << note;
    }
    EXPECT_EQ(lanesByNote.size(), 4u);  // one vector holds all four voices

    // A controller moves the voices' reading in the next period too.
    Send(0xB0, 2, 20);
    Run(1);
    for (float lane : Last(CUTOFF_ON_VOICES).lanes)
        EXPECT_FLOAT_EQ(lane, ChannelModulationSources::UnipolarCurve(20.0f));
}

TEST_F(ModulationEndToEndTest, ACommonProcessorWithSmoothOnAControllerGlides)
{
    const float k = ModulationProcessSmooth::Coefficient(kSmoothSteps);
    ASSERT_GT(k, 0.0f);
    ASSERT_LT(k, 1.0f);
    Send(0xB0, 4, 0);
    Run(400);
    float previous = LastOnChannel(GLIDE);
    EXPECT_NEAR(previous, 0.0f, 1e-5f);

    // Up to 1 and back down to 0.25, one smoothing step per period.
    struct Move {
        int value;
        int periods;
    };
    for (const Move move : {Move{127, 96}, Move{32, 96}}) {
        SCOPED_TRACE(move.value);
        const float target = ChannelModulationSources::UnipolarCurve(static_cast<float>(move.value));
        const float start = previous;
        Send(0xB0, 4, static_cast<std::uint8_t>(move.value));
        for (int n = 1; n <= move.periods; ++n) {
            Run(1);
            const float value = LastOnChannel(GLIDE);
            const float expected = target + (start - target) * std::pow(1.0f - k, static_cast<float>(n));
            ASSERT_NEAR(value, expected, 1e-4f) << "period " << n;
            if (std::fabs(target - previous) > 1e-4f) {
                EXPECT_LT(std::fabs(target - value), std::fabs(target - previous)) << "period " << n;
            }
            if (n == 1) {
                EXPECT_GT(std::fabs(target - value), 0.5f * std::fabs(target - start));  // no jump
            }
            previous = value;
        }
        EXPECT_NEAR(previous, target, 1e-3f);
    }
    // The common slot copies its lane to all four.
    for (float lane : Last(GLIDE).lanes)
        EXPECT_FLOAT_EQ(lane, previous);
}

// Notes that start, steal and end, controllers and pedals over a thousand
// periods: nothing on the audio threads allocates (checked in TearDown).
TEST_F(ModulationEndToEndTest, AWholeRunAllocatesNothingOnTheAudioThreads)
{
    float sum = 0.0f;
    for (int period = 0; period < 1000; ++period) {
        const auto step = static_cast<std::uint8_t>(period % 128);
        Send(0xB0, 2, step);
        if (period % 7 == 0)
            Send(0xB0, 4, static_cast<std::uint8_t>(127 - step));
        if (period % 3 == 0)
            Send(0x90, static_cast<std::uint8_t>(24 + period % 80), static_cast<std::uint8_t>(1 + step % 127));
        if (period % 5 == 0)
            Send(0x80, static_cast<std::uint8_t>(24 + (period / 2) % 80), 40);
        if (period % 250 == 100)
            Send(0xB0, 64, 127);
        if (period % 250 == 200)
            Send(0xB0, 64, 0);
        Run(1);
        sum += LastOnChannel(GLIDE) + LastOnChannel(CUTOFF);
    }
    Send(0xB0, 123, 0);
    Run(50);
    EXPECT_TRUE(std::isfinite(sum));
    EXPECT_GT(track.patch.counts[Testing::FakeVoicePatch::START], 100);
}

} // namespace
} // namespace Quorvane
