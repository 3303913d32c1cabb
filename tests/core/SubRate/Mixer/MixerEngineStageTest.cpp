// The mixer stage in the engine's block schedule, run by the unpaced
// driver: a channel's synthesis output reaches the period output through an
// empty rack, the main send and the slot's output stage.

#include "SubRate/Mixer/MixerEngineStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Engine/AudioBlock.h"
#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineDriver.h"
#include "Engine/EngineStages.h"
#include "Engine/VoiceOutputBuses.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Mixer/BusBufferSet.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/Mixer/PerformanceSlotAudio.h"
#include "TestSupport/AllocationCounter.h"

namespace Quorvane {
namespace MixerEngineStageTests {

using Testing::AllocationCounter;

constexpr int kFrames = AudioBlock::kFrames;
constexpr int kSamples = AudioBlock::kSamples;
constexpr int kPeriods = 40;

// Stand-in of the sounding-track manager: synthesis list 0 renders a sine
// (left) and a cosine at half level (right) into mixer channel `channel`'s
// partial buffer and keeps what it rendered; the mixer pass runs performance
// slot 0.
class SineTrackStage : public SoundingTrackStage {
public:
    SineTrackStage(VoiceOutputBuses& partials, PerformanceSlotAudio& slot, const PerformanceMixerRecord& record,
                   int channel)
        : mPartials(partials), mSlot(slot), mRecord(record), mChannel(channel)
    {
        rendered.reserve(static_cast<std::size_t>(kPeriods * kSamples));
    }

    void ProcessPreSubRate() override {}
    void ProcessPatchesBeforeEvents() override {}
    void HandleMidiMessage(const MidiMessageContext&, const MidiMessage&) override {}
    void ProcessSubRate() override {}
    void ProcessPatchesAfterSubRate() override {}
    void DealTracks() override {}
    void ProcessSynthesisPhase(int phase, int list) override
    {
        if (phase != 2 || list != 0)
            return;
        AllocationCounter::MarkCurrentThread(true);
        VoiceOutputBuses::Slot& out = mPartials.Get(list, mChannel);
        for (int k = 0; k < kFrames; ++k, ++mFrame) {
            const float angle = 2.0f * 3.14159265f * 1000.0f * static_cast<float>(mFrame % 48) / 48000.0f;
            out.frames[2 * k] = 0.5f * std::sin(angle);
            out.frames[2 * k + 1] = 0.25f * std::cos(angle);
        }
        out.written = true;
        if (rendered.size() + kSamples <= rendered.capacity())
            rendered.insert(rendered.end(), out.frames, out.frames + kSamples);
    }
    void ProcessMixer() override
    {
        AllocationCounter::MarkCurrentThread(true);
        mSlot.ProcessBlock(0, mRecord);
    }
    void CheckSlotFlags() override {}

    std::vector<float> rendered;

private:
    VoiceOutputBuses& mPartials;
    PerformanceSlotAudio& mSlot;
    const PerformanceMixerRecord& mRecord;
    const int mChannel;
    int mFrame = 0;
};

TEST(MixerEngineStageTest, ASineIntoAChannelReachesThePeriodOutputUnchangedOnePeriodLaterWithoutAllocating)
{
    Context context;
    Context::ScopedInstall install(&context);
    Mixer& mixer = Mixer::Install(context);
    mixer.BuildAudioInputSourceDescriptor();
    EngineBlockSchedule schedule(context);

    // One channel, empty rack, EQ off, its main send at unity into output 0
    // of performance slot 0; the slot's output channel with empty racks,
    // the EQ off and the fader at unity.
    const int channel = mixer.AllocateChannel();
    ASSERT_EQ(channel, 0);
    MixerChannelBlock& block = mixer.GetChannelRecord(channel);
    block.sends[MixerChannelBlock::kMainSend] = SendBlock{SendBlock::kKindOutput, 0, 0, {1.0f, 0.0f, 0.0f, 1.0f}};
    mixer.GetBuffers().GetChannelState(channel).Start(block);
    mixer.AppendChannelToChain(0, channel);
    PerformanceMixerRecord& record = mixer.GetPerformanceRecord(0);
    record.level = 1.0f;
    record.outputChannelCount = 1;
    record.outputs[0].volumeGain = 1.0f;
    PerformanceSlotAudio slot(mixer);
    slot.Start(0, record);

    MixerEngineStage stage(mixer, schedule.GetVoiceOutputBuses());
    SineTrackStage tracks(schedule.GetVoiceOutputBuses(), slot, record, channel);
    schedule.SetStages(EngineStages{&tracks, nullptr, &stage, nullptr});
    UnpacedEngineDriver driver(schedule);
    ASSERT_TRUE(driver.Start());
    AllocationCounter::MarkCurrentThread(true);

    // The first period has nothing to exchange yet.
    driver.RunPeriods(1);
    for (int i = 0; i < kSamples; ++i)
        ASSERT_EQ(driver.GetOutput()[i], 0.0f) << i;

    std::vector<float> output;
    output.reserve(static_cast<std::size_t>(kPeriods * kSamples));
    AllocationCounter::ResetMarkedThreadsCount();
    AllocationCounter::SetCountingMarkedThreads(true);
    for (int period = 1; period < kPeriods; ++period) {
        driver.RunPeriods(1);
        output.insert(output.end(), driver.GetOutput(), driver.GetOutput() + kSamples);
    }
    AllocationCounter::SetCountingMarkedThreads(false);
    driver.Stop();
    AllocationCounter::MarkCurrentThread(false);

    EXPECT_EQ(AllocationCounter::GetMarkedThreadsCount(), 0u);
    ASSERT_GE(tracks.rendered.size(), output.size());
    float largest = 0.0f;
    for (std::size_t i = 0; i < output.size(); ++i) {
        ASSERT_EQ(output[i], tracks.rendered[i]) << i;
        largest = std::max(largest, std::fabs(output[i]));
    }
    EXPECT_GT(largest, 0.45f);
}

TEST(MixerEngineStageTest, ResetsThePhasesOfUsedEffectSlotsAfterAChangeAndTheCurrentPhaseAtTheEndOfEachPeriod)
{
    Context context;
    Context::ScopedInstall install(&context);
    Mixer& mixer = Mixer::Install(context);
    EffectSlotManager& slots = mixer.GetEffectSlots();
    EngineBlockSchedule schedule(context);
    MixerEngineStage stage(mixer, schedule.GetVoiceOutputBuses());
    schedule.SetStages(EngineStages{nullptr, nullptr, &stage, nullptr});
    UnpacedEngineDriver driver(schedule);
    ASSERT_TRUE(driver.Start());

    const int used = slots.GetAllocator().Allocate();
    const int unused = used + 1;
    slots.SetPhase(used, 9);
    slots.SetPhase(unused, 9);
    slots.SetCurrentPhase(4);
    driver.RunPeriods(1);
    EXPECT_EQ(slots.GetPhase(used), 0);
    EXPECT_EQ(slots.GetPhase(unused), 9);
    EXPECT_EQ(slots.GetCurrentPhase(), 0);

    // Without a change since, the phases stay.
    slots.SetPhase(used, 3);
    slots.SetCurrentPhase(2);
    driver.RunPeriods(1);
    EXPECT_EQ(slots.GetPhase(used), 3);
    EXPECT_EQ(slots.GetCurrentPhase(), 0);
    driver.Stop();
    // Nothing reached the output.
    for (int i = 0; i < kSamples; ++i)
        ASSERT_EQ(driver.GetOutput()[i], 0.0f) << i;
}

} // namespace MixerEngineStageTests
} // namespace Quorvane
