// PcmOsc::StartVoice on a wave-sequence zone: the voice joins its note
// through the zone's content, then the lane plays the sequence's current
// step; a voice that cannot join gives the note's state back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "Engine/Context/SubrateTaskQueue.h"
#include "SubRate/Components/PcmOsc/PcmOsc.h"
#include "SubRate/Components/PcmOsc/WaveSequenceVelocityZone.h"
#include "TestSupport/AllocationCounter.h"
#include "FakeWaveSequenceZoneContent.h"
#include "PcmOscTestFixture.h"

namespace Quorvane {
namespace {

using Testing::FakeWaveSequenceZoneContent;

constexpr double kOneFrame = 67108864.0;  // 2^26
constexpr int kWaveZone = 1;

class PcmOscWaveSequenceStartTest : public Testing::PcmOscTestFixture {
protected:
    void SetUp() override
    {
        PcmOscTestFixture::SetUp();
        // Zone 0 plays the memory sample and keeps its start cache loaded;
        // zone 1 is the wave sequence whose steps play it.
        AddZone(kMemory);
        AddZone(-1);
        DynamicMultiSampleSetVelocityZoneList::GetZone(osc->GetMultiSampleSet(), kWaveZone)
            ->GetTypeParameter()
            .SetValue(ParameterValue(std::int32_t{DynamicMultiSampleSetVelocityZone::kWaveSequenceType}),
                      Object::DIRECT);
        auto* zone = dynamic_cast<WaveSequenceVelocityZone*>(
            DynamicMultiSampleSetVelocityZoneList::GetZone(osc->GetMultiSampleSet(), kWaveZone)->GetZone());
        ASSERT_NE(zone, nullptr);
        content = static_cast<FakeWaveSequenceZoneContent*>(zone->GetContent());
        ASSERT_NE(content, nullptr);
        AcquireCaches();
        Drain();
        memory = MultiSampleSetVelocityZone::ResolveMultiSample(MultiSampleUuid(kMemory));
        ASSERT_NE(memory, nullptr);
        content->step.multiSample = memory;
        content->step.octave = 1.0f;
        content->step.semitones = -5.0f;
        content->step.cents = 50.0f;
        content->step.gain = 0.5f;
        content->ClearCalls();
    }

    Testing::ScopedFakeZoneContentMaker maker;
    FakeWaveSequenceZoneContent* content = nullptr;
    const MultiSampleBase* memory = nullptr;
};

// Attach, then the current step: the lane plays the step's multisample
// 7.5 semitones up (Octave 1, Transpose -5, Tune 50: a step pitch of
// 491520) at the step's gain and keeps its voice at the end of the sample,
// without allocating. A multisample zone's voice afterwards has neither.
TEST_F(PcmOscWaveSequenceStartTest, AVoiceJoinsItsNoteThenPlaysTheCurrentStep)
{
    Voice& voice = AddVoice(69, 100, kWaveZone);
    const int lane = voice.GetVectorLane();
    bool started = false;
    std::uint64_t allocations = 0;
    {
        AudioThreadScope audioThread(mContext);
        Testing::AllocationCountingScope counting;
        started = Start(voice);
        allocations = counting.GetCount();
    }
    ASSERT_TRUE(started);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(content->Calls(), "as");
    EXPECT_EQ(content->attached, &voice);
    EXPECT_EQ(content->stepVoice, &voice);
    EXPECT_EQ(content->released, nullptr);
    EXPECT_EQ(sub.stepPitch[lane], 491520);
    EXPECT_EQ(audio.keepVoiceAtEnd[lane], 1);
    EXPECT_NE(audio.sampleData[lane], nullptr);
    EXPECT_FLOAT_EQ(audio.gainLeft[lane], 0.5f);
    EXPECT_NEAR(audio.targetIncrement[lane], kOneFrame * std::exp2(7.5 / 12.0), 200.0);
    osc->Free(sub, audio, lane);

    Voice& plain = AddVoice(69, 100, 0);
    ASSERT_TRUE(Start(plain));
    EXPECT_EQ(content->Calls(), "as") << "a multisample zone asks nothing of the sequence";
    EXPECT_EQ(sub.stepPitch[plain.GetVectorLane()], 0);
    EXPECT_EQ(audio.keepVoiceAtEnd[plain.GetVectorLane()], 0);
    EXPECT_NEAR(audio.targetIncrement[plain.GetVectorLane()], kOneFrame, 200.0);
    osc->Free(sub, audio, plain.GetVectorLane());
    Drain();
}

// A voice that cannot join its note, or a sequence without a sample step,
// leaves the lane silent and gives the note's state back; a step that does
// not sound (skipped, or without a multisample) leaves only the lane
// silent: the note goes on with its next step.
TEST_F(PcmOscWaveSequenceStartTest, AVoiceThatCannotJoinGivesTheNoteBackAStepThatCannotSoundDoesNot)
{
    struct Case {
        const char* what;
        bool attach;
        bool hasStep;
        bool skip;
        bool withMultiSample;
        const char* calls;
        bool released;
    };
    const Case cases[] = {
        {"attach refused", false, true, false, true, "ax", true},
        {"no sample step", true, false, false, true, "asx", true},
        {"skipped step", true, true, true, true, "as", false},
        {"step without multisample", true, true, false, false, "as", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        content->ClearCalls();
        content->released = nullptr;
        content->attachAnswer = c.attach;
        content->hasSampleStep = c.hasStep;
        content->step.skip = c.skip ? 1 : 0;
        content->step.multiSample = c.withMultiSample ? memory : nullptr;
        Voice& voice = AddVoice(69, 100, kWaveZone);
        const int lane = voice.GetVectorLane();
        EXPECT_FALSE(Start(voice));
        EXPECT_EQ(content->Calls(), c.calls);
        EXPECT_EQ(content->released, c.released ? &voice : nullptr);
        EXPECT_EQ(audio.sampleData[lane], nullptr);
        EXPECT_EQ(audio.streamingBuffer[lane], nullptr);
        EXPECT_EQ(sub.sampleSource[lane], nullptr);
        EXPECT_EQ(sub.cacheHeld[lane], 0);
        EXPECT_EQ(mContext.GetSubrateTaskQueue().GetQueuedCount(), 0u);
        voices.pool.FreeVoice(voice);
    }
}

} // namespace
} // namespace Quorvane
