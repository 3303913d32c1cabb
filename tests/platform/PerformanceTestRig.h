#pragma once

// An in-process engine as the program sets up its own (the makers, the
// pools, the program product, the mixer with its main output, the
// sounding-track manager, the vector-envelope pool, the scale table, the
// product's voice model with its storage), the standard test bank with the
// "Sine A4" start cache held, and the built-in default performance whose one
// instrument track's program plays that sine. The test configures the
// performance (its program's racks, its output channels) while no period
// runs, then StartSounding() starts the unpaced driver and makes the
// performance current. Each period's main output is captured and, while a
// recording is open, handed to the WAV file sink, so that the written file
// can be measured with tools of others (sox).
//
// The effect algorithms a test needs are registered by RegisterAlgorithms,
// before the mixer sizes its cost budget from them. More default
// performances (to change to) are built by AddDefaultPerformance before
// StartSounding. The sounding-track stage marks the audio threads for the
// allocation and lock counters (StartCounting counts them from then on).

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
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
#include "Bank/ProgramContainer.h"
#include "Bank/ProgramProduct.h"
#include "Bank/SoundingTrackData.h"
#include "Bank/SstManager.h"
#include "Bank/Track.h"
#include "Engine/AudioBlock.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/Engine.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineContext.h"
#include "Engine/EngineDriver.h"
#include "Engine/EngineStages.h"
#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageContext.h"
#include "Products/Tessal8/MainLib/ProgramPatchTessal8.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "Storage/ParameterValue.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZoneList.h"
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZone.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/VoiceModels/DynamicProgramPatch.h"
#include "SubRate/VoiceModels/VoiceModelManager.h"
#include "System/FileSystem.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/LockCounter.h"
#include "platform/Audio/WavFileAudioDriver.h"
#include "platform/AudioThreadMarkingStage.h"
#include "platform/DefaultMixer.h"
#include "platform/DefaultScaleSettings.h"
#include "platform/DefaultVoiceProduct.h"
#include "platform/EngineComponents.h"
#include "platform/TovikProgramProduct.h"

namespace Quorvane::Testing {

class PerformanceTestRig : public testing::Test {
protected:
    static constexpr int kFrames = AudioBlock::kFrames;
    static constexpr std::uint8_t kOwner = 2;
    static constexpr std::uint16_t kBank = 21;
    // Periods after a note-on until the default envelope sustains.
    static constexpr int kSettlePeriods = 60;

    // The effect algorithms of the test, registered into the context's
    // registry before the mixer starts.
    virtual void RegisterAlgorithms(EffectAlgorithmManager&) {}

    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "performance-rig-XXXXXX").string();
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
        RegisterAlgorithms(EffectAlgorithmManager::Install(*mContext));
        mMixer = std::make_unique<DefaultMixer>(*mContext);
        mMixer->Start();
        mSst = &SstManager::Install(*mContext);
        mSst->SetVoicePool(&mContext->GetVoicePool());
        mMarking = std::make_unique<AudioThreadMarkingStage>(*mSst);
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
        WriteAndLoadBank();
        if (HasFatalFailure())
            return;
        // Built before the audio threads run: building waits for the
        // sub-rate side where a track's type changes.
        mPerformance = BuildDefaultPerformance();
    }

    void TearDown() override
    {
        AllocationCounter::SetCountingMarkedThreads(false);
        StopRecording();
        if (mContext) {
            if (mSst != nullptr && mDriver) {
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
            {
                // As the program deletes objects of the tree: under its write
                // side, which the meters' timer ticks read the tree under.
                ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
                mPerformance.reset();
                mMorePerformances.clear();
            }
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
    const std::string& Root() const { return mRoot; }

    // One more built-in default performance playing the sine, kept until
    // the rig tears down; built before StartSounding (building waits for the
    // sub-rate side where a track's type changes).
    Performance& AddDefaultPerformance()
    {
        mMorePerformances.push_back(BuildDefaultPerformance());
        return *mMorePerformances.back();
    }

    // The allocation and lock counters count the marked audio threads from
    // now on (until TearDown or SetCountingMarkedThreads(false)).
    static void StartCounting()
    {
        LockCounter::Reset();
        AllocationCounter::ResetMarkedThreadsCount();
        AllocationCounter::SetCountingMarkedThreads(true);
    }

    // Starts the unpaced driver and makes the performance the sounding-track
    // manager's current, active one (its layers need not sound).
    void StartActive()
    {
        ASSERT_NE(mPerformance, nullptr);
        mDriver = std::make_unique<UnpacedEngineDriver>(Schedule());
        ASSERT_TRUE(mDriver->Start());
        OnControlThread([this] {
            ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
            mSst->ChangeCurrentPerformance(mPerformance.get());
        });
        const auto active = [this] {
            return mSst->GetCurrentPerformance() == mPerformance.get() &&
                   mPerformance->GetState() == SstStateMachine::Active;
        };
        RunUntil(active, 2000);
        ASSERT_TRUE(active());
        Run(4);
    }

    // Starts the unpaced driver and makes the performance current; periods
    // run until its track sounds.
    void StartSounding()
    {
        ASSERT_NE(mPerformance, nullptr);
        mDriver = std::make_unique<UnpacedEngineDriver>(Schedule());
        mCapture.reserve(static_cast<std::size_t>(48000 * 2 * 30));
        ASSERT_TRUE(mDriver->Start());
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
    // An edit of the object tree as a client makes it, under the tree lock
    // on a control thread while periods run.
    template <class Work>
    void Edit(Work&& work)
    {
        OnControlThread([&] {
            ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
            work();
        });
    }

    // ----- The WAV file sink. -----

    // Opens the WAV file sink (unpaced, 32-bit float) on `name` in the
    // rig's folder; every period from now on is written to it.
    std::string StartRecording(const std::string& name)
    {
        StopRecording();
        TovikPi::WavFileAudioDriver::Options options;
        options.path = (std::filesystem::path(mRoot) / name).string();
        options.pacing.paced = false;
        mRecorder = std::make_unique<TovikPi::WavFileAudioDriver>(options);
        EXPECT_TRUE(mRecorder->Open()) << options.path;
        mRecordedFrames = 0;
        return options.path;
    }
    // Closes the file (its final header written).
    void StopRecording()
    {
        if (!mRecorder)
            return;
        mRecorder->Close();
        mRecorder.reset();
    }
    // Frames written to the open recording so far.
    std::size_t RecordedFrames() const { return mRecordedFrames; }

    // ----- Periods. -----

    // Runs periods on this thread (the "Main Audio" thread while it runs),
    // each period's output appended to the capture and the recording.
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
            if (mRecorder && mRecorder->WaitForPeriod() && mRecorder->WriteBlock(output))
                mRecordedFrames += kFrames;
        }
    }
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

    void Send(std::uint8_t status, int data1, int data2)
    {
        const MidiMessage message(status, static_cast<std::uint8_t>(data1), static_cast<std::uint8_t>(data2));
        ASSERT_TRUE(Schedule().GetMidiInput().Push(MidiMessageContext{}, message));
    }

    // ----- The performance. -----

    InstrumentTrack* Instrument() const { return InstrumentOf(*mPerformance); }
    Program& GetProgram() const { return Instrument()->GetProgramContainer().GetProgram(); }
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

    std::string mRoot;
    // The bytes of "Sine A4"'s start cache (its 4800 frames are 9600 bytes);
    // set before SetUp. Fewer: the rest of the sample streams from its file.
    int mSineStartCacheBytes = 16384;
    const MultiSampleBase* mSine = nullptr;
    bool mCacheHeld = false;
    std::unique_ptr<TovikProgramProduct> mProgramProduct;
    DefaultVoiceProduct mVoiceProduct;
    std::unique_ptr<EngineContext> mContext;
    std::unique_ptr<Context::ScopedInstall> mInstall;
    std::unique_ptr<DefaultMixer> mMixer;
    SstManager* mSst = nullptr;
    std::unique_ptr<AudioThreadMarkingStage> mMarking;
    std::unique_ptr<DefaultScaleSettings> mScales;
    std::unique_ptr<UnpacedEngineDriver> mDriver;
    std::unique_ptr<Performance> mPerformance;
    std::vector<std::unique_ptr<Performance>> mMorePerformances;
    std::unique_ptr<TovikPi::WavFileAudioDriver> mRecorder;
    std::size_t mRecordedFrames = 0;
    std::vector<float> mCapture;

private:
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
        // The sine "Sine A4" plays lies whole in its start cache unless a
        // fixture asks for streaming.
        design.samples[0].startCacheBytes = mSineStartCacheBytes;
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
        if (performance->GetTracks().GetSignalCount() != 1 || InstrumentOf(*performance) == nullptr) {
            ADD_FAILURE() << "the default performance has no instrument track";
            return performance;
        }
        DynamicProgramPatch* slot0 = InstrumentOf(*performance)->GetProgramContainer().GetProgram().GetPatches().GetSlot(0);
        auto* patch = slot0 != nullptr ? dynamic_cast<ProgramPatchTessal8*>(slot0->GetPatch()) : nullptr;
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
};

} // namespace Quorvane::Testing
