// The first note end to end, in process, on the performance rig (an engine
// context set up as the program sets up its own, the standard test bank, and
// the built-in default performance whose one instrument track's program
// plays the bank's "Sine A4", made current through the sounding-track
// manager). The unpaced driver runs the periods; what it outputs (the
// mixer's main output) is captured and measured: pitch, level, the period
// the note starts in, the release, a second key, notes pushed from another
// thread, and the absence of allocation and blocking locks on the audio
// threads, also across a performance change and a program change.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Bank/ArpeggiatorSlot.h"
#include "Bank/DynamicArpeggiator.h"
#include "Bank/InstrumentTrack.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Bank/PCM/StreamingManager.h"
#include "Bank/Performance.h"
#include "Bank/Program.h"
#include "Bank/ProgramChangeRecords.h"
#include "Bank/ProgramContainer.h"
#include "Bank/SoundingTrackData.h"
#include "Bank/SstManager.h"
#include "Engine/AudioBlock.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/Voice/VoicePool.h"
#include "Products/Tessal8/MainLib/ProgramPatchTessal8.h"
#include "SubRate/Mixer/MixerMidiControl.h"
#include "SubRate/Modulation/ChannelValuesPrototype.h"
#include "SubRate/VoiceModels/DynamicProgramPatch.h"
#include "TestSupport/StreamingCaughtUp.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/LockCounter.h"
#include "core/SubRate/Components/SpectrumPeak.h"
#include "platform/PerformanceTestRig.h"

namespace Quorvane {
namespace {

constexpr double kSampleRate = 48000.0;

double Cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }
double Decibels(double ratio) { return 20.0 * std::log10(ratio); }

// The rig's engine context, test bank and default performance, sounding
// before each test, with a second default performance to change to.
class PerformanceEndToEndTest : public Testing::PerformanceTestRig {
protected:
    void SetUp() override
    {
        PerformanceTestRig::SetUp();
        if (HasFatalFailure())
            return;
        mSecond = &AddDefaultPerformance();
        StartSounding();
    }

    ProgramPatchTessal8* Patch() const
    {
        if (Instrument() == nullptr)
            return nullptr;
        DynamicProgramPatch* slot = GetProgram().GetPatches().GetSlot(0);
        return slot != nullptr ? dynamic_cast<ProgramPatchTessal8*>(slot->GetPatch()) : nullptr;
    }
    std::size_t CapturedFrames() const { return mCapture.size() / 2; }
    std::vector<float> Channel(int channel, std::size_t firstFrame, std::size_t frames) const
    {
        std::vector<float> out;
        for (std::size_t f = firstFrame; f < firstFrame + frames && f < CapturedFrames(); ++f)
            out.push_back(mCapture[2 * f + static_cast<std::size_t>(channel)]);
        return out;
    }
    // The RMS of each captured period over both channels.
    std::vector<double> PeriodLevels() const
    {
        std::vector<double> levels;
        for (std::size_t first = 0; first + AudioBlock::kSamples <= mCapture.size(); first += AudioBlock::kSamples) {
            double sum = 0.0;
            for (int i = 0; i < AudioBlock::kSamples; ++i)
                sum += static_cast<double>(mCapture[first + static_cast<std::size_t>(i)]) *
                       mCapture[first + static_cast<std::size_t>(i)];
            levels.push_back(std::sqrt(sum / AudioBlock::kSamples));
        }
        return levels;
    }

    // The level the defaults give at sustain, per channel: the default
    // patch's chain (the sample's 0.5 x the oscillator's render gain 0.25 x
    // the envelope's sustain 50 % x the centre pan law cos(pi/4), as an RMS
    // over a sine: / sqrt 2), then the track's output volume, the program's
    // "Volume" as a volume factor, the mixer MIDI control's laws at the
    // controllers' defaults (CC#7, CC#11 of the default channel values), the
    // strip's balance at the centre (1 on each side), the SST level (full)
    // and the main output (unity: the product has no main output stage).
    double ExpectedSustainRms() const
    {
        const double sample = 0.5 * (32767.0 / 32768.0);
        const double patch = sample * 0.25 * 0.5 * std::cos(std::numbers::pi / 4) / std::sqrt(2.0);
        InstrumentTrack* track = Instrument();
        SoundingTrackData* data = track->GetCurrentSoundingData();
        // "Volume" in tenths of a dB.
        const double output = std::pow(10.0, track->GetOutput().GetVolume().GetIntValue() / 200.0);
        const double volumeFactor = data->GetVolumeFactor();
        MixerMidiControl& control = data->GetMixerMidiControl();
        const ChannelValuesBase& defaults = ChannelValuesPrototype::GetDefault();
        const double cc7 =
            control.IsVolumeControlOn()
                ? std::pow(MixerMidiControl::ControllerGain(defaults.GetController(MixerMidiControl::kVolumeController)), 2)
                : 1.0;
        const double cc11 = control.IsExpressionControlOn()
                                ? std::pow(MixerMidiControl::ControllerGain(
                                               defaults.GetController(MixerMidiControl::kExpressionController)),
                                           2)
                                : 1.0;
        return patch * output * volumeFactor * cc7 * cc11;
    }

    // Eight notes held for 40 periods, then released for 80.
    void Chord(int root)
    {
        for (int i = 0; i < 8; ++i)
            Send(0x90, root + 3 * i, 100);
        Run(40);
        for (int i = 0; i < 8; ++i)
            Send(0x80, root + 3 * i, 64);
        Run(80);
    }
    Performance* mSecond = nullptr;
};

TEST_F(PerformanceEndToEndTest, ANoteOnOfA4PlaysA440HzToneAtTheDefaultsLevel)
{
    Send(0x90, 69, 100);
    Run(kSettlePeriods);
    const std::size_t start = CapturedFrames();
    constexpr int kPeriods = 150;
    Run(kPeriods);
    const std::vector<float> left = Channel(0, start, kPeriods * kFrames);
    const std::vector<float> right = Channel(1, start, kPeriods * kFrames);
    ASSERT_GT(Testing::Rms(left), 0.001);
    EXPECT_NEAR(Cents(Testing::MeasureSpectrumPeak(left, kSampleRate).frequency, 440.0), 0.0, 1.0);
    const double expected = ExpectedSustainRms();
    EXPECT_NEAR(Decibels(Testing::Rms(left) / expected), 0.0, 0.1);
    EXPECT_NEAR(Decibels(Testing::Rms(right) / expected), 0.0, 0.1);
}

// The note-on queued before a period is taken by that period's sub-rate pass
// and rendered in it; the mixer hands what the synthesis threads rendered to
// the output one period later. After the note-off the release decays to
// silence and the voice goes back to the pool.
TEST_F(PerformanceEndToEndTest, TheNoteSoundsFromThePeriodAfterTheOneThatTookItAndEndsInSilence)
{
    VoicePool& voices = mContext->GetVoicePool();
    const std::size_t freeVoices = voices.GetFreeVoiceCount();
    Run(2);
    const std::size_t before = PeriodLevels().size();
    Send(0x90, 69, 100);
    Run(kSettlePeriods);
    const std::vector<double> levels = PeriodLevels();
    EXPECT_EQ(levels.at(before), 0.0);
    EXPECT_GT(levels.at(before + 1), 0.0);
    EXPECT_EQ(voices.GetFreeVoiceCount(), freeVoices - 1);

    Send(0x80, 69, 64);
    Run(200);
    const std::vector<double> after = PeriodLevels();
    EXPECT_GT(after.at(before + kSettlePeriods + 1), 0.0);
    EXPECT_EQ(after.back(), 0.0);
    EXPECT_EQ(voices.CountSoundingVoices(), 0u);
    EXPECT_EQ(voices.GetFreeVoiceCount(), freeVoices);
}

// Keys other than the sample's root play their equal-tempered pitch.
TEST_F(PerformanceEndToEndTest, ASecondKeyPlaysAtItsOwnPitch)
{
    for (int key : {76, 57}) {
        SCOPED_TRACE(testing::Message() << "key " << key);
        Send(0x90, key, 100);
        Run(kSettlePeriods);
        const std::size_t start = CapturedFrames();
        Run(150);
        Send(0x80, key, 64);
        Run(100);
        const std::vector<float> left = Channel(0, start, 150 * kFrames);
        ASSERT_GT(Testing::Rms(left), 0.001);
        const double hz = 440.0 * std::exp2((key - 69) / 12.0);
        EXPECT_NEAR(Cents(Testing::MeasureSpectrumPeak(left, kSampleRate).frequency, hz), 0.0, 1.0);
    }
}

// The notes pushed by another thread while this one runs the periods, as a
// MIDI port's thread pushes them.
TEST_F(PerformanceEndToEndTest, NotesFromAnotherThreadPlayTheSameTone)
{
    std::atomic<int> stage{0};
    std::thread port([&] {
        while (stage.load() != 1)
            std::this_thread::yield();
        Send(0x90, 69, 100);
        stage.store(2);
        while (stage.load() != 3)
            std::this_thread::yield();
        Send(0x80, 69, 64);
        stage.store(4);
    });
    stage.store(1);
    while (stage.load() != 2)
        Run(1);
    Run(kSettlePeriods);
    const std::size_t start = CapturedFrames();
    Run(150);
    stage.store(3);
    while (stage.load() != 4)
        Run(1);
    port.join();
    Run(200);
    const std::vector<float> left = Channel(0, start, 150 * kFrames);
    EXPECT_NEAR(Cents(Testing::MeasureSpectrumPeak(left, kSampleRate).frequency, 440.0), 0.0, 1.0);
    EXPECT_NEAR(Decibels(Testing::Rms(left) / ExpectedSustainRms()), 0.0, 0.1);
    EXPECT_EQ(PeriodLevels().back(), 0.0);
}

// The audio threads allocate nothing and take no blocking lock across
// periods with the default performance sounding and chords played and
// released.
TEST_F(PerformanceEndToEndTest, AudioThreadsAllocateNothingAndTakeNoBlockingLockWhileNotesPlay)
{
    Chord(48);  // warm-up
    StartCounting();
    Chord(50);
    Send(0x90, 69, 100);
    Run(100);
    Send(0x80, 69, 64);
    Chord(52);
    Testing::AllocationCounter::SetCountingMarkedThreads(false);
    EXPECT_EQ(Testing::AllocationCounter::GetMarkedThreadsCount(), 0u);
    EXPECT_EQ(Testing::LockCounter::GetMarkedThreadsBlockingLocks(), 0u);
    EXPECT_GT(Testing::Rms(mCapture), 0.0);
}

// The same with a performance change in progress: the new performance
// activated by the manager's timer on the control side while a key of the
// old one is held, the old one holding and fading out.
TEST_F(PerformanceEndToEndTest, AudioThreadsAllocateNothingAcrossAPerformanceChange)
{
    Chord(48);  // warm-up
    StartCounting();
    Send(0x90, 69, 100);
    Run(20);
    std::atomic<bool> changed{false};
    std::thread control([&] {
        Context::ScopedInstall install(mContext.get());
        {
            ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
            mSst->ChangeCurrentPerformance(mSecond);
        }
        changed.store(true);
    });
    while (!changed.load())
        RunPeriodsOnly(1);
    control.join();
    RunUntil([this] { return mSst->GetCurrentPerformance() == mSecond; }, 400);
    Send(0x80, 69, 64);
    Chord(52);
    Testing::AllocationCounter::SetCountingMarkedThreads(false);
    EXPECT_EQ(mSst->GetCurrentPerformance(), mSecond);
    EXPECT_EQ(Testing::AllocationCounter::GetMarkedThreadsCount(), 0u);
    EXPECT_EQ(Testing::LockCounter::GetMarkedThreadsBlockingLocks(), 0u);
}

// The same across a program change of the sounding track while a key is
// held: the old program fades, the loader (on a thread of its own, as on
// "Engine BG Task") builds the new data on the control side and the audio
// side takes it and activates the new program.
TEST_F(PerformanceEndToEndTest, AudioThreadsAllocateNothingAcrossAProgramChange)
{
    std::mutex loadersMutex;
    std::vector<std::thread> loaders;
    ProgramChangeServices::Install(*mContext, nullptr, [&](ProgramChangeServices::Task task) {
        std::lock_guard<std::mutex> lock(loadersMutex);
        loaders.emplace_back([this, task = std::move(task)] {
            Context::ScopedInstall install(mContext.get());
            task();
        });
    });
    ProgramContainer& container = Instrument()->GetProgramContainer();
    const std::shared_ptr<Program> before = container.GetProgramReference();
    std::string bytes;
    {
        ZarnProtocolMessage::Program message;
        container.GetProgram().Store(message);
        ASSERT_TRUE(message.SerializeToString(&bytes));
    }
    Chord(48);  // warm-up
    StartCounting();
    Send(0x90, 69, 100);
    Run(20);
    OnControlThread([&] {
        ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
        EXPECT_TRUE(container.ReadFromBuffer(bytes));
    });
    // The new program's data runs and is routed (the edit thread builds the
    // mixer order once the data took its channel), and its patch, which takes
    // its slot through the edit thread, runs.
    auto changed = [&] {
        ProgramPatchTessal8* patch = Patch();
        return container.GetProgramReference() != before && IsSounding() && patch != nullptr &&
               patch->GetActivationState() == ProgramPatchBase::RUNNING;
    };
    RunUntil(changed, 2000);
    Send(0x80, 69, 64);
    const std::size_t start = CapturedFrames();
    Chord(52);
    Testing::AllocationCounter::SetCountingMarkedThreads(false);
    {
        std::lock_guard<std::mutex> lock(loadersMutex);
        for (std::thread& loader : loaders)
            loader.join();
    }
    ProgramChangeServices::Install(*mContext, nullptr);
    EXPECT_TRUE(changed());
    EXPECT_EQ(Testing::AllocationCounter::GetMarkedThreadsCount(), 0u);
    EXPECT_EQ(Testing::LockCounter::GetMarkedThreadsBlockingLocks(), 0u);
    // The new program plays.
    EXPECT_GT(Testing::Rms(Channel(0, start, 40 * kFrames)), 0.001);
}

} // namespace
} // namespace Quorvane

namespace Quorvane {
namespace {

// The same rig with "Sine A4"'s start cache cut to its first 1024 bytes: past
// them every voice plays from a streaming buffer that the "Streaming" thread
// fills from the PCM file.
class StreamedPerformanceTest : public Testing::PerformanceTestRig {
protected:
    StreamedPerformanceTest() { mSineStartCacheBytes = 1024; }
    void SetUp() override
    {
        PerformanceTestRig::SetUp();
        if (HasFatalFailure())
            return;
        // What the sound-data preload does at start: every PCM file open.
        SampleBankManager::GetInstance()->OpenAllPcmFiles(nullptr, 0, nullptr);
        StartSounding();
    }
};

// 64 voices streamed from disk for three seconds of sound: the audio
// threads allocate nothing, take no blocking lock and print nothing, while
// the streaming thread serves their buffers.
TEST_F(StreamedPerformanceTest, SixtyFourStreamedVoicesAllocateLockAndPrintNothingOnTheAudioThreads)
{
    StreamingManager* streaming = mContext->GetComponent<StreamingManager>();
    ASSERT_NE(streaming, nullptr);
    Run(40);  // warm-up
    StartCounting();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (int key = 30; key < 94; ++key)
        Send(0x90, key, 100);
    int mostStreamed = 0;
    // 48000 x 3 / 64 periods, paced by the streaming thread, which keeps up
    // as it does against the audio device.
    for (int period = 0; period < 2250; ++period) {
        Run(1);
        mostStreamed = std::max(mostStreamed, streaming->GetActiveCount());
        if (period % 16 == 0)
            ASSERT_TRUE(Testing::WaitUntilStreamingCaughtUp(*streaming)) << "the streaming thread fell behind";
    }
    for (int key = 30; key < 94; ++key)
        Send(0x80, key, 64);
    Run(200);
    Testing::AllocationCounter::SetCountingMarkedThreads(false);
    const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(Testing::AllocationCounter::GetMarkedThreadsCount(), 0u);
    EXPECT_EQ(Testing::LockCounter::GetMarkedThreadsBlockingLocks(), 0u);
    EXPECT_EQ(printed, "");
    EXPECT_GE(mostStreamed, 32) << "the voices did not stream";
    EXPECT_GT(Testing::Rms(mCapture), 0.0);
}

// The same with the track's arpeggiator running over a held chord: its
// notes start and end streamed voices every few periods.
TEST_F(StreamedPerformanceTest, AnArpeggiatorOverStreamedVoicesAllocatesLocksAndPrintsNothingOnTheAudioThreads)
{
    StreamingManager* streaming = mContext->GetComponent<StreamingManager>();
    ASSERT_NE(streaming, nullptr);
    ArpeggiatorSlot* slot = nullptr;
    Edit([&] {
        DynamicArpeggiator& arpeggiator = Instrument()->GetArpeggiator();
        arpeggiator.GetTypeParameter().SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
        slot = arpeggiator.GetStandardSlot();
        if (slot != nullptr)
            slot->FindObjectByPath("Enable")->SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    });
    ASSERT_NE(slot, nullptr);
    Run(40);
    StartCounting();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (int key = 48; key < 72; key += 3)
        Send(0x90, key, 100);
    int mostStreamed = 0;
    for (int period = 0; period < 2250; ++period) {
        Run(1);
        mostStreamed = std::max(mostStreamed, streaming->GetActiveCount());
        if (period % 16 == 0)
            ASSERT_TRUE(Testing::WaitUntilStreamingCaughtUp(*streaming)) << "the streaming thread fell behind";
    }
    for (int key = 48; key < 72; key += 3)
        Send(0x80, key, 64);
    Run(200);
    Testing::AllocationCounter::SetCountingMarkedThreads(false);
    const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(Testing::AllocationCounter::GetMarkedThreadsCount(), 0u);
    EXPECT_EQ(Testing::LockCounter::GetMarkedThreadsBlockingLocks(), 0u);
    EXPECT_EQ(printed, "");
    EXPECT_GT(mostStreamed, 0) << "the arpeggiator's notes did not stream";
    EXPECT_GT(Testing::Rms(mCapture), 0.0);
}

} // namespace
} // namespace Quorvane
