// The first note end to end, in process: an engine context set up as the
// program sets up its own (the makers, the pools, the program product, the
// mixer with its main output, the sounding-track manager, the vector-envelope
// pool, the scale table, the product's voice model with its storage), the
// standard test bank, and the built-in default performance whose one
// instrument track's program plays the bank's "Sine A4", made current through
// the sounding-track manager. The unpaced driver runs the periods; what it
// outputs (the mixer's main output) is captured and measured: pitch, level,
// the period the note starts in, the release, a second key, notes pushed from
// another thread, and the absence of allocation and blocking locks on the
// audio threads.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "Bank/DynamicTrack.h"
#include "Bank/InstrumentTrack.h"
#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/MultiSampleKeyZoneBase.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Bank/PCM/SampleBase.h"
#include "Bank/PCM/SampleDataSourceBase.h"
#include "Bank/Performance.h"
#include "Bank/Program.h"
#include "Bank/ProgramChangeRecords.h"
#include "Bank/ProgramContainer.h"
#include "Bank/ProgramProduct.h"
#include "Bank/SoundingInstrumentTrackData.h"
#include "Bank/SoundingTrackData.h"
#include "Engine/Voice/TimbreVoiceAllocator.h"
#include "Bank/SstManager.h"
#include "Bank/Track.h"
#include "Engine/AudioBlock.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/Engine.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineContext.h"
#include "Engine/EngineDriver.h"
#include "Engine/Voice/VoicePool.h"
#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageContext.h"
#include "Products/Tessal8/MainLib/ProgramPatchTessal8.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "Storage/ParameterValue.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZoneList.h"
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZone.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/Modulation/ChannelValuesPrototype.h"
#include "SubRate/Mixer/MixerMidiControl.h"
#include "SubRate/VoiceModels/DynamicProgramPatch.h"
#include "SubRate/VoiceModels/VoiceModelManager.h"
#include "System/FileSystem.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/LockCounter.h"
#include "core/SubRate/Components/SpectrumPeak.h"
#include "platform/DefaultMixer.h"
#include "platform/DefaultScaleSettings.h"
#include "platform/DefaultVoiceProduct.h"
#include "platform/EngineComponents.h"
#include "platform/TovikProgramProduct.h"

namespace Quorvane {
namespace {

constexpr int kFrames = AudioBlock::kFrames;
constexpr double kSampleRate = 48000.0;
constexpr std::uint8_t kOwner = 2;
constexpr std::uint16_t kBank = 21;

double Cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }
double Decibels(double ratio) { return 20.0 * std::log10(ratio); }

// The sounding-track manager's stage as the schedule calls it, marking the
// audio threads for the allocation and lock counters: the synthesis and
// mixer threads from their first call on, "Main Audio" from the start of
// each period's sub-rate pass to the end of its period (what the test thread
// does between periods is control-side work).
class MarkingStage : public SoundingTrackStage {
public:
    explicit MarkingStage(SoundingTrackStage& stage) : mStage(stage) {}
    void ProcessPreSubRate() override
    {
        Testing::AllocationCounter::MarkCurrentThread(true);
        mStage.ProcessPreSubRate();
    }
    void ProcessPatchesBeforeEvents() override { mStage.ProcessPatchesBeforeEvents(); }
    void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message) override
    {
        mStage.HandleMidiMessage(context, message);
    }
    void ProcessSubRate() override { mStage.ProcessSubRate(); }
    void ProcessPatchesAfterSubRate() override { mStage.ProcessPatchesAfterSubRate(); }
    void DealTracks() override { mStage.DealTracks(); }
    void ProcessSynthesisPhase(int phase, int list) override
    {
        Testing::AllocationCounter::MarkCurrentThread(true);
        mStage.ProcessSynthesisPhase(phase, list);
    }
    void ProcessMixer() override
    {
        Testing::AllocationCounter::MarkCurrentThread(true);
        mStage.ProcessMixer();
    }
    void CheckSlotFlags() override
    {
        mStage.CheckSlotFlags();
        Testing::AllocationCounter::MarkCurrentThread(false);
    }

private:
    SoundingTrackStage& mStage;
};

// The engine context as the program builds it, the test bank loaded with the
// "Sine A4" start cache held, and the default performance playing it.
class PerformanceEndToEndTest : public testing::Test {
protected:
    // Periods after a note-on until the default envelope sustains.
    static constexpr int kSettlePeriods = 60;

    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "performance-e2e-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mRoot = pattern;
        FileSystem::GetInstance()->SetRootPath(mRoot);

        EngineComponents::RegisterMakers();
        mProgramProduct = std::make_unique<TovikProgramProduct>();
        EngineContext::Options options;
        options.voiceCount = 64;
        options.pcmHeapMegabytes = 8;
        options.loadSampleBanks = false;
        mContext = std::make_unique<EngineContext>(options);
        mInstall = std::make_unique<Context::ScopedInstall>(mContext.get());
        ProgramProduct::Install(*mContext, mProgramProduct.get());
        EngineComponents::InstallPools(*mContext);
        mMixer = std::make_unique<DefaultMixer>(*mContext);
        mMixer->Start();
        mSst = &SstManager::Install(*mContext);
        mSst->SetVoicePool(&mContext->GetVoicePool());
        mMarking = std::make_unique<MarkingStage>(*mSst);
        {
            EngineStages stages = Schedule().GetStages();
            stages.soundingTracks = mMarking.get();
            Schedule().SetStages(stages);
        }
        mScales = std::make_unique<DefaultScaleSettings>(*mContext);
        // The engine's start: the product's voice model and its storage.
        EngineServices services = mContext->GetEngine().GetServices();
        services.product = &mVoiceProduct;
        services.soundingTracks = mSst;
        mContext->GetEngine().SetServices(services);
        Engine::StartOptions start;
        start.startBackgroundThreads = false;
        ASSERT_TRUE(mContext->GetEngine().Start(start));
        // The bank once the sample heap and its loader are there.
        WriteAndLoadBank();
        if (HasFatalFailure())
            return;

        // Built before the audio threads run: building waits for the
        // sub-rate side where a track's type changes.
        mPerformance = BuildDefaultPerformance();
        if (HasFatalFailure())
            return;
        mSecond = BuildDefaultPerformance();
        if (HasFatalFailure())
            return;
        mDriver = std::make_unique<UnpacedEngineDriver>(Schedule());
        mCapture.reserve(static_cast<std::size_t>(48000 * 2 * 30));
        ASSERT_TRUE(mDriver->Start());
        MakeCurrent();
    }

    void TearDown() override
    {
        Testing::AllocationCounter::SetCountingMarkedThreads(false);
        if (mContext) {
            if (mSst != nullptr) {
                OnControlThread([this] {
                    ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
                    mSst->ShutdownPerformances();
                });
                OnControlThread([this] { mSst->DeactivateAllPerformances(); });
            }
            if (mDriver) {
                mDriver->Stop();
                mDriver.reset();
            }
            mContext->GetEngine().Stop();
            EngineStages stages = Schedule().GetStages();
            stages.soundingTracks = nullptr;
            Schedule().SetStages(stages);
            mPerformance.reset();
            mSecond.reset();
            mScales.reset();
            mMixer->Stop();
            mMixer.reset();
            // The bank goes while the context's sample heap is still there.
            ReleaseStartCache();
            SampleBankManager::GetInstance()->DeleteBank(GetSampleBankKey(kOwner, kBank), {});
            mInstall.reset();
            mContext.reset();
        }
        FileSystem::GetInstance()->SetRootPath("");
        mProgramProduct.reset();
        std::error_code ignored;
        std::filesystem::remove_all(mRoot, ignored);
    }

    EngineBlockSchedule& Schedule() { return mContext->GetBlockSchedule(); }

    // Runs `work` on a control thread of its own while this thread runs
    // periods (an execute-and-wait returns once a period has run it).
    template <class Work>
    void OnControlThread(Work&& work)
    {
        std::atomic<bool> done{false};
        std::thread control([&] {
            Context::ScopedInstall install(mContext.get());
            work();
            done.store(true, std::memory_order_release);
        });
        while (!done.load(std::memory_order_acquire)) {
            if (mDriver && mDriver->IsRunning())
                RunPeriodsOnly(1);
            else
                std::this_thread::yield();
        }
        control.join();
    }

    static Uuid SineUuid()
    {
        return Uuid(QuorvaneTools::BankIdentifier(kOwner, kBank, QuorvaneTools::kIdentifierKindMultiSample,
                                                  QuorvaneTools::kStandardSineA4Position));
    }

    void WriteAndLoadBank()
    {
        QuorvaneTools::WrittenBank written;
        std::string error;
        QuorvaneTools::BankContent design = QuorvaneTools::MakeStandardBank(kOwner, kBank);
        // The sine "Sine A4" plays lies whole in its start cache.
        design.samples[0].startCacheBytes = 16384;
        ASSERT_TRUE(QuorvaneTools::WriteBank(mRoot, design, QuorvaneTools::Damage::None, &written, &error))
            << error;
        ASSERT_TRUE(SampleBankManager::GetInstance()->LoadBank(written.indexPath));
        mSine = MultiSampleSetVelocityZone::ResolveMultiSample(SineUuid());
        ASSERT_NE(mSine, nullptr);
        SampleBase* sample = mSine->GetKeyZone(0)->GetSample();
        ASSERT_TRUE(sample->GetDataSource()->AcquireStartCache(sample->GetStartOffset(0), false, 2, nullptr));
        mCacheHeld = true;
        for (int wait = 0; wait < 5000 && !sample->GetDataSource()->IsStartCacheLoaded(sample->GetStartOffset(0), false);
             ++wait)
            ::usleep(1000);
        ASSERT_TRUE(sample->GetDataSource()->IsStartCacheLoaded(sample->GetStartOffset(0), false));
    }
    void ReleaseStartCache()
    {
        if (!mCacheHeld)
            return;
        SampleBase* sample = mSine->GetKeyZone(0)->GetSample();
        sample->GetDataSource()->ReleaseStartCache(sample->GetStartOffset(0), false);
        mCacheHeld = false;
    }

    // The built-in default performance with its patch's first velocity zone
    // set to "Sine A4".
    std::unique_ptr<Performance> BuildDefaultPerformance()
    {
        auto performance = std::make_unique<Performance>("");
        EXPECT_TRUE(performance->RecallDefaultSettings());
        EXPECT_EQ(performance->GetTracks().GetSignalCount(), 1);
        if (performance->GetTracks().GetSignalCount() != 1 || InstrumentOf(*performance) == nullptr) {
            ADD_FAILURE() << "the default performance has no instrument track";
            return performance;
        }
        DynamicProgramPatch* slot0 = InstrumentOf(*performance)->GetProgramContainer().GetProgram().GetPatches().GetSlot(0);
        auto* models = mContext->GetComponent<VoiceModelManager>();
        if (slot0 == nullptr || models == nullptr) {
            ADD_FAILURE() << "no patch slot or no voice models";
            return performance;
        }
        // The built-in default plays the product's model (the product does
        // not register the type the default asks for).
        auto* patch = dynamic_cast<ProgramPatchTessal8*>(slot0->GetPatch());
        if (patch == nullptr) {
            ADD_FAILURE() << "the built-in default's patch is not the product's voice model";
            return performance;
        }
        MultiSampleSet& set = patch->GetOscillator().GetMultiSampleSet();
        MultiSampleSet::VelocityLayers& layers = set.GetVelocityLayers();
        if (layers.GetNumChildren() == 0) {
            EXPECT_EQ(layers.CreateChildObject(-1, 1, Object::DIRECT), 1);
        }
        DynamicMultiSampleSetVelocityZone* slot = DynamicMultiSampleSetVelocityZoneList::GetZone(set, 0);
        auto* zone = slot != nullptr ? dynamic_cast<MultiSampleSetVelocityZone*>(slot->GetZone()) : nullptr;
        if (zone == nullptr) {
            ADD_FAILURE() << "the oscillator has no multisample zone";
            return performance;
        }
        zone->GetMultiSampleParameter().SetValue(ParameterValue(SineUuid()), Object::DIRECT);
        performance->SetLoadStatus(PoolObject::LOADED);
        return performance;
    }
    static InstrumentTrack* InstrumentOf(Performance& performance)
    {
        DynamicTrack* track = performance.GetTracks().GetTrack(0);
        return track != nullptr ? dynamic_cast<InstrumentTrack*>(track->GetTrack()) : nullptr;
    }
    // The performance made current; periods run until its track sounds.
    void MakeCurrent()
    {
        OnControlThread([this] {
            ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
            mSst->ChangeCurrentPerformance(mPerformance.get());
        });
        // The timer installs it (an execute-and-wait: periods must run), the
        // track activates over the next blocks.
        RunUntil([this] { return IsSounding(); }, 2000);
        ASSERT_TRUE(IsSounding()) << "performance state " << static_cast<int>(mPerformance->GetState());
        Run(4);
        mCapture.clear();
    }

    InstrumentTrack* Instrument() const { return InstrumentOf(*mPerformance); }
    Program& GetProgram() const { return Instrument()->GetProgramContainer().GetProgram(); }
    ProgramPatchTessal8* Patch() const
    {
        if (Instrument() == nullptr)
            return nullptr;
        DynamicProgramPatch* slot = GetProgram().GetPatches().GetSlot(0);
        return slot != nullptr ? dynamic_cast<ProgramPatchTessal8*>(slot->GetPatch()) : nullptr;
    }
    bool IsSounding() const
    {
        if (mSst->GetCurrentPerformance() != mPerformance.get() ||
            mPerformance->GetState() != SstStateMachine::Active)
            return false;
        InstrumentTrack* track = Instrument();
        SoundingTrackData* data = track != nullptr ? track->GetCurrentSoundingData() : nullptr;
        if (data == nullptr || data->GetState() != SstStateMachine::Active || data->GetTrackSlot() < 0)
            return false;
        // The mixer order the manager's timer builds puts the data's channel
        // on the slot's chain.
        Mixer* mixer = Mixer::Find(*mContext);
        return mixer != nullptr && mixer->GetChannelChain(mPerformance->GetPerformanceSlot()).head == data->GetTrackSlot();
    }

    // Runs periods on this thread (the "Main Audio" thread while it runs),
    // each period's output appended to the capture.
    void Run(int periods)
    {
        RunPeriodsOnly(periods);
        DrainEdits();
    }
    // What "Edit Transaction" does, on a thread of its own. The manager's
    // timer may hold the object tree while it waits for periods (an
    // execute-and-wait), and the drain waits for the tree: periods run here
    // while the drain has not finished within 2 ms.
    void DrainEdits()
    {
        std::atomic<bool> done{false};
        std::thread edits([&] {
            Context::ScopedInstall install(mContext.get());
            mContext->DrainSubrateTasks();
            done.store(true, std::memory_order_release);
        });
        for (int waited = 0; !done.load(std::memory_order_acquire); ++waited) {
            if (waited >= 20)
                RunPeriodsOnly(1);
            else
                ::usleep(100);
        }
        edits.join();
    }
    // The periods alone: what the audio side handed over is left for later
    // (a control thread may hold the object tree while it waits for them).
    void RunPeriodsOnly(int periods)
    {
        for (int i = 0; i < periods; ++i) {
            mDriver->RunPeriods(1);
            const float* output = mDriver->GetOutput();
            if (mCapture.size() + AudioBlock::kSamples <= mCapture.capacity())
                mCapture.insert(mCapture.end(), output, output + AudioBlock::kSamples);
        }
    }
    std::size_t CapturedFrames() const { return mCapture.size() / 2; }
    // Periods, with real time between them for the manager's 20 ms timer,
    // until `done` holds (at most `periods`).
    template <class Done>
    void RunUntil(Done&& done, int periods)
    {
        for (int period = 0; period < periods && !done(); ++period) {
            Run(1);
            ::usleep(200);
        }
    }

    void Send(std::uint8_t status, int key, int velocity)
    {
        const MidiMessage message(status, static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity));
        ASSERT_TRUE(Schedule().GetMidiInput().Push(MidiMessageContext{}, message));
    }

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
    static void StartCounting()
    {
        Testing::LockCounter::Reset();
        Testing::AllocationCounter::ResetMarkedThreadsCount();
        Testing::AllocationCounter::SetCountingMarkedThreads(true);
    }

    std::string mRoot;
    const MultiSampleBase* mSine = nullptr;
    bool mCacheHeld = false;
    std::unique_ptr<TovikProgramProduct> mProgramProduct;
    DefaultVoiceProduct mVoiceProduct;
    std::unique_ptr<EngineContext> mContext;
    std::unique_ptr<Context::ScopedInstall> mInstall;
    std::unique_ptr<DefaultMixer> mMixer;
    SstManager* mSst = nullptr;
    std::unique_ptr<MarkingStage> mMarking;
    std::unique_ptr<DefaultScaleSettings> mScales;
    std::unique_ptr<UnpacedEngineDriver> mDriver;
    std::unique_ptr<Performance> mPerformance;
    std::unique_ptr<Performance> mSecond;
    std::vector<float> mCapture;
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
            mSst->ChangeCurrentPerformance(mSecond.get());
        }
        changed.store(true);
    });
    while (!changed.load())
        RunPeriodsOnly(1);
    control.join();
    RunUntil([this] { return mSst->GetCurrentPerformance() == mSecond.get(); }, 400);
    Send(0x80, 69, 64);
    Chord(52);
    Testing::AllocationCounter::SetCountingMarkedThreads(false);
    EXPECT_EQ(mSst->GetCurrentPerformance(), mSecond.get());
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
