// The tessaloom's whole period on its audio threads: the instrument's
// product object, its four conformed layers with every one of the 14 insert
// slots running the costliest effect of its family, the pool's 64 voices all
// sounding the test bank's "Sine A4" with its start cache cut to its first
// 1024 bytes (past them every voice plays from a streaming buffer that the
// "Streaming" thread fills from the PCM file), one layer playing a wave
// sequence over the sine and another its arpeggiator over the held keys
// (bench/Tessal8PeriodRig.h builds what the period benchmark times). Three
// seconds of sound under the allocation and lock counters on every audio
// thread ("Main Audio" in each period, the synthesis and mixer threads)
// with the standard output and error captured.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Bank/ArpeggiatorSlot.h"
#include "Bank/DynamicArpeggiator.h"
#include "Bank/InstrumentTrack.h"
#include "Bank/PCM/StreamingManager.h"
#include "Bank/Program.h"
#include "Bank/ProgramContainer.h"
#include "Engine/AudioBlock.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/EngineContext.h"
#include "Engine/EngineDriver.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoicePatch.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "Storage/ParameterValue.h"
#include "SubRate/Components/RhythmicStepGenerator/QX5Lane.h"
#include "SubRate/Components/RhythmicStepGenerator/QX5Step.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingStep.h"
#include "SubRate/Components/RhythmicStepGenerator/ValueLaneTypeParameterDescriptor.h"
#include "SubRate/Components/WaveSequencer/QX5WaveSequencer.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"
#include "SubRate/VoiceModels/DynamicProgramPatch.h"
#include "TestSupport/StreamingCaughtUp.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/LockCounter.h"
#include "bench/Tessal8PeriodRig.h"
#include "platform/AudioThreadMarkingStage.h"

namespace Quorvane::Tessal8 {
namespace {

using QuorvaneBench::PerformancePathRig;
using QuorvaneBench::Tessal8Period;

class Tessal8WholePeriodAudioThreadsTest : public testing::Test {
protected:
    // The layer whose velocity layer is a wave sequence, and the layer
    // whose track arpeggiates the held keys.
    static constexpr int kSequencedLayer = 2;
    static constexpr int kArpeggiatedLayer = 3;
    // The wave sequence: three timing steps of 24 blocks each, in Time mode
    // without crossfade, looped without end; its Sample lane plays the sine
    // at every step.
    static constexpr int kSequenceSteps = 3;
    static constexpr int kStepBlocks = 24;
    // Three seconds of sound, and the periods after the keys' release.
    static constexpr int kPeriods = 48000 * 3 / AudioBlock::kFrames;
    static constexpr int kReleasePeriods = 200;

    void SetUp() override
    {
        Tessal8Period::Options options;
        options.sineStartCacheBytes = 1024;
        mPeriod = std::make_unique<Tessal8Period>(options);
        ASSERT_EQ(mPeriod->Conform(), "");
        SetUpWaveSequence();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(mPeriod->StartSounding(), "");
        EnableArpeggiator();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(mPeriod->HoldKeys(), "");
    }

    void TearDown() override
    {
        Testing::AllocationCounter::SetCountingMarkedThreads(false);
        mPeriod.reset();
    }

    EngineContext& GetContext() { return mPeriod->Rig().GetContext(); }

    static void Set(Object& parameter, int value)
    {
        parameter.SetValue(ParameterValue(std::int32_t{value}), Object::DIRECT);
    }
    // `count` steps, played from the first to the last and looped without
    // end.
    static void SizeLane(RhythmicStepGeneratorLaneBase& lane, int count)
    {
        DynamicSizeObjectGroupBase* steps = lane.GetStepList();
        ASSERT_NE(steps, nullptr);
        if (steps->GetNumChildren() > 0)
            steps->DeleteChildObject(0, steps->GetNumChildren(), Object::DIRECT);
        steps->CreateChildObjectsDirectly(0, count);
        SequenceControl& control = lane.GetSequenceControl();
        Set(*control.GetEndStepIndex(), count - 1);
        Set(control.GetLoopEndStepIndex(), count - 1);
        Set(control.GetLoopRepeatCount(), SequenceControl::kEndlessRepeatCount);
    }

    // The sequenced layer's first velocity layer becomes the wave sequence
    // above (the conformed performance is not current yet: no period runs).
    void SetUpWaveSequence()
    {
        InstrumentTrack* track = mPeriod->GetLayer(kSequencedLayer);
        ASSERT_NE(track, nullptr);
        ObjectTreeLock::WriteGuard tree(GetContext().GetObjectTreeLock());
        const std::string zone = "Program|Patches|0|Object|Voice|Oscillator|MultiSample Set|Velocity Layers|0|";
        Object* type = track->FindObjectByPath((zone + "Type").c_str());
        ASSERT_NE(type, nullptr);
        Set(*type, 1);
        auto* sequencer = dynamic_cast<QX5WaveSequencer*>(track->FindObjectByPath((zone + "Object|Wave Sequence").c_str()));
        ASSERT_NE(sequencer, nullptr);
        auto& timing = static_cast<TimingLane&>(sequencer->GetTimingLane());
        Set(timing.GetMode(), TimingLane::kTimeMode);
        Set(timing.GetXFadeType(), TimingLane::kXFadeOff);
        SizeLane(timing, kSequenceSteps);
        for (int i = 0; i < kSequenceSteps; ++i)
            Set(timing.GetSteps().GetStepAt(i)->GetDurationTime(), kStepBlocks);
        auto* samples = static_cast<QX5Lane*>(sequencer->FindLaneOfType(kLaneTypeSample));
        ASSERT_NE(samples, nullptr);
        SizeLane(*samples, kSequenceSteps);
        const Uuid sine(QuorvaneTools::BankIdentifier(PerformancePathRig::kOwner, PerformancePathRig::kBank,
                                                      QuorvaneTools::kIdentifierKindMultiSample,
                                                      QuorvaneTools::kStandardSineA4Position));
        for (int i = 0; i < kSequenceSteps; ++i)
            samples->GetSteps().GetStepAt(i)->GetMultiSampleParameter().SetValue(ParameterValue(sine), Object::DIRECT);
        mSequencedPatch = track->GetProgramContainer().GetProgram().GetPatches().GetSlot(0)->GetPatch();
        ASSERT_NE(mSequencedPatch, nullptr);
    }

    // The arpeggiated layer's track gets a "Standard" arpeggiator, enabled,
    // at its defaults (Up, 1/16, gate 80 %), as a client edits it: on a
    // control thread under the object-tree lock while periods run here.
    void EnableArpeggiator()
    {
        InstrumentTrack* track = mPeriod->GetLayer(kArpeggiatedLayer);
        ASSERT_NE(track, nullptr);
        std::atomic<bool> done{false};
        std::thread control([&] {
            Context::ScopedInstall install(&GetContext());
            {
                ObjectTreeLock::WriteGuard tree(GetContext().GetObjectTreeLock());
                DynamicArpeggiator& arpeggiator = track->GetArpeggiator();
                Set(arpeggiator.GetTypeParameter(), static_cast<int>(DynamicArpeggiatorType::Standard));
                mArpeggiator = arpeggiator.GetStandardSlot();
                if (mArpeggiator != nullptr)
                    mArpeggiator->GetEnable().SetValue(ParameterValue(true), Object::DIRECT);
            }
            done.store(true, std::memory_order_release);
        });
        while (!done.load(std::memory_order_acquire))
            mPeriod->Driver().RunPeriods(1);
        control.join();
        ASSERT_NE(mArpeggiator, nullptr);
        // Its engine starts in the next block's step; keys that come before
        // would go past it to the track.
        ASSERT_TRUE(PerformancePathRig::RunUntil([this] { mPeriod->Driver().RunPeriods(1); },
                                                 [this] { return mArpeggiator->IsRunning(); }, 100));
    }

    // Between periods: the steps the sequenced layer's active notes have
    // taken since the last call (a note's step moves to its other voice).
    int CountSequenceSteps()
    {
        const WaveSequencerSubRateParamsPool* pool = WaveSequencerSubRateParamsPool::Find(GetContext());
        if (pool == nullptr)
            return 0;
        int steps = 0;
        using List = WaveSequencerSubRateParamsPool::RecordList;
        for (int slot = 0; slot < WaveSequencerSubRateParamsPool::kSlotCount; ++slot)
            for (const WaveSequencerSubRateParams* note = pool->GetSlotList(slot).GetFirst(); note != nullptr;
                 note = List::GetNext(note)) {
                if (!note->IsActive() || note->GetFirstVoice() == nullptr ||
                    note->GetFirstVoice()->GetPatch() != mSequencedPatch)
                    continue;
                auto seen = std::find_if(mSeenNotes.begin(), mSeenNotes.end(),
                                         [note](const SeenNote& known) { return known.note == note; });
                if (seen == mSeenNotes.end()) {
                    mSeenNotes.push_back({note, note->currentVoice});
                    continue;
                }
                steps += seen->currentVoice != note->currentVoice ? 1 : 0;
                seen->currentVoice = note->currentVoice;
            }
        return steps;
    }

    // Between periods: the keys the arpeggiator sounds now.
    void NoteArpeggiatedKeys()
    {
        const Arpeggiator& engine = mArpeggiator->GetEngine();
        for (const Arpeggiator::SoundingNote& sounding : engine.GetSoundingNotes())
            if (sounding.note != Arpeggiator::kFreeNote)
                mArpeggiatedKeys.set(sounding.note & 0x7F);
    }

    struct SeenNote {
        const WaveSequencerSubRateParams* note;
        std::uint32_t currentVoice;
    };

    std::unique_ptr<Tessal8Period> mPeriod;
    VoicePatch* mSequencedPatch = nullptr;
    ArpeggiatorSlot* mArpeggiator = nullptr;
    std::vector<SeenNote> mSeenNotes;
    std::bitset<128> mArpeggiatedKeys;
};

// Three seconds of the whole period and the keys' release: the audio
// threads allocate nothing, take no blocking lock and print nothing, while
// every voice of the pool sounds, the voices stream, the 14 effects run, the
// arpeggiator plays the held keys one after another and the wave sequence
// steps; the main output is finite, sounds and does not clip.
TEST_F(Tessal8WholePeriodAudioThreadsTest, TheWholePeriodAllocatesLocksAndPrintsNothingOnTheAudioThreads)
{
    StreamingManager* streaming = GetContext().GetComponent<StreamingManager>();
    ASSERT_NE(streaming, nullptr);
    UnpacedEngineDriver& driver = mPeriod->Driver();
    ASSERT_EQ(mPeriod->CountRunningEffects(), Tessal8Period::kSlots);
    mSeenNotes.reserve(64);
    CountSequenceSteps();

    mPeriod->WrapSoundingTrackStage<Testing::AudioThreadMarkingStage>();
    driver.RunPeriods(1);
    Testing::LockCounter::Reset();
    Testing::AllocationCounter::ResetMarkedThreadsCount();
    Testing::AllocationCounter::SetCountingMarkedThreads(true);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();

    float peak = 0.0f;
    bool finite = true;
    double sumOfSquares = 0.0;
    int mostStreamed = 0;
    std::size_t mostVoices = 0;
    int sequenceSteps = 0;
    for (int period = 0; period < kPeriods; ++period) {
        driver.RunPeriods(1);
        finite = mPeriod->MeasureOutput(peak) && finite;
        const float* output = driver.GetOutput();
        for (int i = 0; i < AudioBlock::kSamples; ++i)
            sumOfSquares += static_cast<double>(output[i]) * output[i];
        mostStreamed = std::max(mostStreamed, streaming->GetActiveCount());
        mostVoices = std::max(mostVoices, mPeriod->Rig().CountSoundingVoices());
        sequenceSteps += CountSequenceSteps();
        NoteArpeggiatedKeys();
        // Paced by the streaming thread, which keeps up as it does against
        // the audio device.
        if (period % 16 == 0)
            ASSERT_TRUE(Testing::WaitUntilStreamingCaughtUp(*streaming)) << "the streaming thread fell behind";
    }
    const int runningEffects = mPeriod->CountRunningEffects();
    for (int key = 0; key < Tessal8Period::kKeys; ++key)
        mPeriod->Rig().QueueNote(Tessal8Period::kFirstKey + key, 0);
    for (int period = 0; period < kReleasePeriods; ++period) {
        driver.RunPeriods(1);
        finite = mPeriod->MeasureOutput(peak) && finite;
    }
    Testing::AllocationCounter::SetCountingMarkedThreads(false);
    const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();

    EXPECT_EQ(Testing::AllocationCounter::GetMarkedThreadsCount(), 0u);
    EXPECT_EQ(Testing::LockCounter::GetMarkedThreadsBlockingLocks(), 0u);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(mostVoices, static_cast<std::size_t>(PerformancePathRig::kVoices));
    EXPECT_GE(mostStreamed, PerformancePathRig::kVoices * 3 / 4) << "the voices did not stream";
    EXPECT_EQ(runningEffects, Tessal8Period::kSlots);
    // Up through the 16 held keys, a step each 1/16 note: 24 steps in the
    // three seconds.
    EXPECT_EQ(static_cast<int>(mArpeggiatedKeys.count()), Tessal8Period::kKeys)
        << "the arpeggiator did not play every held key";
    // Every held key's note steps each 24 blocks; at least half as often.
    EXPECT_GE(sequenceSteps, Tessal8Period::kKeys * (kPeriods / kStepBlocks) / 2) << "the wave sequence did not step";
    EXPECT_TRUE(finite) << "the main output is not finite";
    EXPECT_LE(peak, 1.0f) << "the main output clips";
    EXPECT_GT(std::sqrt(sumOfSquares / (static_cast<double>(kPeriods) * AudioBlock::kSamples)), 1e-3)
        << "the main output is silent";
}

} // namespace
} // namespace Quorvane::Tessal8
