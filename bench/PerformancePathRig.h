#pragma once

// The instrument's whole sounding path, set up as the program sets itself up
// (platform/MainApp.cpp) without the RPC server, MIDI ports, system
// preferences and audio device, and as the in-process end-to-end test sets
// it up: over a scratch data root, the standard test bank (owner 0, bank 1)
// loaded with the "Sine A4" start cache held (written large enough to hold
// the whole sample, so playback needs no streaming, unless the caller cuts it
// shorter: then every PCM file is opened as the start-up preload opens them,
// and the voices play the rest from the buffers the "Streaming" thread
// fills); an engine context with
// the program product, the pools, the mixer with its main output, the
// sounding-track manager, the performance vector-envelope pool, the scale
// table and the product's voice model with its storage, started with its
// background threads ("Edit Transaction" runs the sub-rate side's requests,
// the background loader reads the start cache); and the built-in default performance
// (one instrument track whose program holds one patch of the product's
// voice model) with the patch's first velocity zone playing "Sine A4",
// which MakeDefaultPerformanceCurrent hands to the sounding-track manager.
//
// Notes go into the engine's MIDI input queue and are played by the next
// period's sub-rate pass: routing through the performance and its track,
// the track's voice allocator and the program's patch, the synthesis
// threads, the mixer strip, slot and main output. The driver is the caller's
// (unpaced for benchmarks, paced by an audio device for the soak); the rig
// itself runs no periods.
//
// A caller may start the engine with an instrument's product object instead
// of the program's own voice product (Products): the product and its
// answers to the programs, both owned by the caller and outliving the rig.
//
// The sub-rate timer: a sounding-track stage that forwards every call to the
// manager and keeps the time from the first entry of a sub-rate pass (the
// channel-value latch) to the end of the patches' post step: latch, MIDI
// sync, voice pool, the patches' pre-event step, the MIDI events (routing,
// voice requests and allocation), the performances' sub-rate pass, the
// control side's transactions and the post step.

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "Bank/DynamicTrack.h"
#include "Bank/InstrumentTrack.h"
#include "Bank/Loading/SoundDataPreloader.h"
#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/MultiSampleKeyZoneBase.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Bank/PCM/SampleBase.h"
#include "Bank/PCM/SampleDataSourceBase.h"
#include "Bank/Performance.h"
#include "Bank/Program.h"
#include "Bank/ProgramProduct.h"
#include "Bank/SoundingTrackData.h"
#include "Bank/SstManager.h"
#include "Bank/Track.h"
#include "Database/SoundLibrary.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/Engine.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineContext.h"
#include "Engine/EngineStages.h"
#include "Engine/MidiInputQueue.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/VoicePatch.h"
#include "Engine/Voice/VoicePool.h"
#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageContext.h"
#include "Products/Tessal8/MainLib/ProgramPatchTessal8.h"
#include "Products/Tessal8/MainLib/Tessal8VoiceAudioRateParams.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/VoiceModels/VoiceModelManager.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "Storage/ParameterValue.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZoneList.h"
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZone.h"
#include "SubRate/VoiceModels/DynamicProgramPatch.h"
#include "System/FileSystem.h"
#include "platform/DefaultMixer.h"
#include "platform/DefaultScaleSettings.h"
#include "platform/DefaultVoiceProduct.h"
#include "platform/EngineComponents.h"
#include "platform/TovikProgramProduct.h"

namespace QuorvaneBench {

// Forwards every call to the sounding-track manager and times the sub-rate
// pass's share of it (see above). Main audio thread only.
class TimedSoundingTrackStage : public Quorvane::SoundingTrackStage {
public:
    explicit TimedSoundingTrackStage(Quorvane::SoundingTrackStage& stage) : mStage(stage) {}

    // Nanoseconds of the last sub-rate pass.
    std::int64_t GetLastSubRateNanoseconds() const { return mLast; }

    void ProcessPreSubRate() override
    {
        mStart = Now();
        mStage.ProcessPreSubRate();
    }
    void ProcessPatchesBeforeEvents() override { mStage.ProcessPatchesBeforeEvents(); }
    void HandleMidiMessage(const Quorvane::MidiMessageContext& context, const Quorvane::MidiMessage& message) override
    {
        mStage.HandleMidiMessage(context, message);
    }
    void ProcessSubRate() override { mStage.ProcessSubRate(); }
    void ProcessPatchesAfterSubRate() override
    {
        mStage.ProcessPatchesAfterSubRate();
        mLast = Now() - mStart;
    }
    void DealTracks() override { mStage.DealTracks(); }
    void ProcessSynthesisPhase(int phase, int list) override { mStage.ProcessSynthesisPhase(phase, list); }
    void ProcessMixer() override { mStage.ProcessMixer(); }
    void CheckSlotFlags() override { mStage.CheckSlotFlags(); }

private:
    static std::int64_t Now()
    {
        timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
    }

    Quorvane::SoundingTrackStage& mStage;
    std::int64_t mStart = 0;
    std::int64_t mLast = 0;
};

class PerformancePathRig {
public:
    static constexpr std::uint8_t kOwner = 0;
    static constexpr std::uint16_t kBank = 1;
    static constexpr int kVoices = 64;
    // The bytes of "Sine A4"'s start cache that hold its whole 4800 frames.
    static constexpr int kWholeSineStartCacheBytes = 16384;

    // Runs `driver`'s periods, one at a time with a short pause, until `done`
    // answers true; false after 30 s (set-up, never timed).
    template <class Driver, class Done>
    static bool RunPeriodsUntil(Driver& driver, Done&& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            driver.RunPeriods(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    // The engine's product and its answers to the programs; null: the
    // program's own (DefaultVoiceProduct, TovikProgramProduct).
    struct Products {
        Quorvane::EngineProduct* engine = nullptr;
        Quorvane::ProgramProduct* programs = nullptr;
    };

    // Builds and starts everything up to the engine's start, the test bank
    // (its "Sine A4" start cache holding `sineStartCacheBytes` of the sample)
    // and the default performance; Error() tells what failed.
    PerformancePathRig() : PerformancePathRig(Products{}) {}
    explicit PerformancePathRig(Products products, int sineStartCacheBytes = kWholeSineStartCacheBytes)
        : mSineStartCacheBytes(sineStartCacheBytes)
    {
        using namespace Quorvane;
        std::error_code code;
        std::string pattern = (std::filesystem::temp_directory_path(code) / "performance-path-XXXXXX").string();
        if (code || ::mkdtemp(pattern.data()) == nullptr) {
            mError = "no scratch folder";
            return;
        }
        mFolder = pattern;
        FileSystem::GetInstance()->SetRootPath(mFolder);

        EngineComponents::RegisterMakers();
        mProgramProduct = std::make_unique<TovikProgramProduct>();
        EngineContext::Options options;
        options.voiceCount = kVoices;
        options.pcmHeapMegabytes = 8;
        options.loadSampleBanks = false;
        mContext = std::make_unique<EngineContext>(options);
        Context::sContext = mContext.get();
        ProgramProduct::Install(*mContext,
                                products.programs != nullptr ? products.programs : mProgramProduct.get());
        EngineComponents::InstallPools(*mContext);
        mMixer = std::make_unique<DefaultMixer>(*mContext);
        mMixer->Start();
        mSoundingTracks = &SstManager::Install(*mContext);
        mSoundingTracks->SetVoicePool(&mContext->GetVoicePool());
        mTimedStage = std::make_unique<TimedSoundingTrackStage>(*mSoundingTracks);
        {
            EngineStages stages = mContext->GetBlockSchedule().GetStages();
            stages.soundingTracks = mTimedStage.get();
            mContext->GetBlockSchedule().SetStages(stages);
        }
        mScales = std::make_unique<DefaultScaleSettings>(*mContext);
        Engine& engine = mContext->GetEngine();
        if (products.engine == nullptr)
            mVoiceProduct = std::make_unique<DefaultVoiceProduct>();
        EngineServices services = engine.GetServices();
        services.product = products.engine != nullptr ? products.engine : mVoiceProduct.get();
        services.soundingTracks = mSoundingTracks;
        engine.SetServices(services);
        Engine::StartOptions start;
        start.settingsFolder = mFolder;
        if (!engine.Start(start)) {
            mError = "the engine did not start";
            return;
        }
        mStarted = true;
        if (!WriteAndLoadBank() || !BuildDefaultPerformance())
            return;
    }

    // Makes the default performance current; the sounding-track manager's
    // timer installs it once periods run, and its track activates over the
    // next blocks. Control side: the change waits for a period to take it,
    // so not on the thread that runs the periods.
    void MakeDefaultPerformanceCurrent()
    {
        Quorvane::ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
        mSoundingTracks->ChangeCurrentPerformance(mPerformance.get());
    }

    // MakeDefaultPerformanceCurrent on a thread of its own while this thread
    // runs `driver`'s periods until the change is taken; false when it took
    // longer than 30 s (the change is still let through before this returns).
    template <class Driver>
    bool MakeDefaultPerformanceCurrentWhileRunning(Driver& driver)
    {
        std::atomic<bool> changed{false};
        std::thread change([this, &changed] {
            Quorvane::Context::ScopedInstall install(mContext.get());
            MakeDefaultPerformanceCurrent();
            changed.store(true);
        });
        const bool inTime = RunPeriodsUntil(driver, [&changed] { return changed.load(); });
        while (!changed.load())
            driver.RunPeriods(1);
        change.join();
        return inTime;
    }

    ~PerformancePathRig()
    {
        using namespace Quorvane;
        if (mContext) {
            if (mStarted) {
                {
                    ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
                    mSoundingTracks->ShutdownPerformances();
                }
                mSoundingTracks->DeactivateAllPerformances();
                mContext->GetEngine().Stop();
            }
            if (mSoundingTracks != nullptr) {
                EngineStages stages = mContext->GetBlockSchedule().GetStages();
                stages.soundingTracks = nullptr;
                mContext->GetBlockSchedule().SetStages(stages);
            }
            mPerformance.reset();
            ReleaseStartCache();
            mScales.reset();
            if (mMixer)
                mMixer->Stop();
            mMixer.reset();
            mContext.reset();
            Context::sContext = nullptr;
        }
        ReleaseStartCache();
        if (mBankLoaded)
            SampleBankManager::GetInstance()->DeleteBank(GetSampleBankKey(kOwner, kBank), {});
        mVoiceProduct.reset();
        mProgramProduct.reset();
        SoundLibrary::DeleteInstance();
        FileSystem::GetInstance()->SetRootPath("");
        std::error_code ignored;
        if (!mFolder.empty())
            std::filesystem::remove_all(mFolder, ignored);
    }

    PerformancePathRig(const PerformancePathRig&) = delete;
    PerformancePathRig& operator=(const PerformancePathRig&) = delete;

    const std::string& Error() const { return mError; }
    bool IsStarted() const { return mStarted && mError.empty(); }

    Quorvane::EngineContext& GetContext() { return *mContext; }
    Quorvane::EngineBlockSchedule& GetSchedule() { return mContext->GetBlockSchedule(); }
    Quorvane::SstManager& GetSoundingTracks() { return *mSoundingTracks; }
    const TimedSoundingTrackStage& GetTimer() const { return *mTimedStage; }
    // The activation state of the default program's patch (what a voice
    // waits for before it starts); -1 without a patch.
    int GetPatchActivationState() const { return mPatch != nullptr ? static_cast<int>(mPatch->GetActivationState()) : -1; }

    // Over the patch's voice lists: the vectors, their active lanes and the
    // vectors that hold a voice DSP (what the synthesis threads render).
    struct VoiceListCounts {
        int vectors = 0;
        int activeLanes = 0;
        int withDsp = 0;
        int lanesWithData = 0;
        float largestLevel = 0.0f;
    };
    VoiceListCounts CountVoiceLists() const
    {
        VoiceListCounts counts;
        if (mPatch == nullptr)
            return counts;
        for (int list = 0; list < Quorvane::VoicePatch::kListCount; ++list)
            for (Quorvane::SoundingVoiceVector* vector = mPatch->GetVoiceList(list).GetFirst(); vector != nullptr;
                 vector = Quorvane::VoiceVectorList::GetNext(vector)) {
                ++counts.vectors;
                counts.activeLanes += __builtin_popcount(vector->GetActiveMask());
                counts.withDsp += vector->GetDspHolder().dsp != nullptr ? 1 : 0;
                if (const Quorvane::Tessal8VoiceAudioRateParams* audio = mPatch->GetAudioRate(*vector))
                    for (int lane = 0; lane < Quorvane::SoundingVoiceVector::kLaneCount; ++lane) {
                        if (((vector->GetActiveMask() >> lane) & 1u) == 0)
                            continue;
                        counts.lanesWithData += audio->oscillator.sampleData[lane] != nullptr ? 1 : 0;
                        counts.largestLevel = std::max(counts.largestLevel, audio->amp.levelTarget[lane]);
                    }
            }
        return counts;
    }

    // True when the default program's patch slot had to be set to the
    // product's voice model.
    std::size_t CountSoundingVoices() { return mContext->GetVoicePool().CountSoundingVoices(); }

    // The built-in default performance the rig made (null before); set it up
    // before MakeDefaultPerformanceCurrent.
    Quorvane::Performance* GetDefaultPerformance() { return mPerformance.get(); }

    // The current performance once it is active, its tracks' current
    // sounding data are active with a track slot each and the mixer order
    // the manager's timer builds has put them on the performance slot's
    // channel chain (before that the mixer hands nothing of theirs to the
    // main output); null before.
    Quorvane::Performance* GetSoundingPerformance()
    {
        using namespace Quorvane;
        Performance* performance = mSoundingTracks->GetCurrentPerformance();
        if (performance == nullptr || performance->GetState() != SstStateMachine::Active)
            return nullptr;
        PerformanceTrackList& tracks = performance->GetTracks();
        if (tracks.GetSignalCount() == 0)
            return nullptr;
        const Mixer* mixer = Mixer::Find(*mContext);
        if (mixer == nullptr)
            return nullptr;
        const int head = mixer->GetChannelChain(performance->GetPerformanceSlot()).head;
        for (int i = 0; i < tracks.GetSignalCount(); ++i) {
            DynamicTrack* track = tracks.GetTrack(i);
            SoundingTrackData* data = track != nullptr && track->GetTrack() != nullptr
                                          ? track->GetTrack()->GetCurrentSoundingData()
                                          : nullptr;
            if (data == nullptr || data->GetState() != SstStateMachine::Active || data->GetTrackSlot() < 0)
                return nullptr;
            // The default performance's one track heads the chain.
            if (i == 0 && head != data->GetTrackSlot())
                return nullptr;
        }
        return performance;
    }

    // Queues a note-on (velocity > 0) or note-off on MIDI channel 1, as an
    // external keyboard's message.
    bool QueueNote(int key, int velocity, Quorvane::MidiMessageSource kind = Quorvane::kMidiSourceLocal)
    {
        Quorvane::MidiMessageContext context;
        context.kind = kind;
        const Quorvane::MidiMessage message(velocity > 0 ? 0x90 : 0x80, key, velocity > 0 ? velocity : 64);
        return GetSchedule().GetMidiInput().Push(context, message);
    }

    // Runs `period` (one period of the caller's driver) until `done` answers
    // true, at most `limit` times; false when it never did.
    template <class Period, class Done>
    static bool RunUntil(Period&& period, Done&& done, int limit)
    {
        for (int i = 0; i < limit; ++i) {
            if (done())
                return true;
            period();
        }
        return done();
    }

private:
    static Quorvane::Uuid SineUuid()
    {
        return Quorvane::Uuid(QuorvaneTools::BankIdentifier(kOwner, kBank, QuorvaneTools::kIdentifierKindMultiSample,
                                                            QuorvaneTools::kStandardSineA4Position));
    }

    // The standard bank, loaded, with the "Sine A4" start cache held; the
    // cache holds the whole sample unless the caller asked for less, and then
    // the bank's PCM file is open for streaming.
    bool WriteAndLoadBank()
    {
        using namespace Quorvane;
        QuorvaneTools::WrittenBank written;
        std::string error;
        QuorvaneTools::BankContent design = QuorvaneTools::MakeStandardBank(kOwner, kBank);
        // The sine "Sine A4" plays lies whole in its start cache, so the
        // voices play it without streaming, unless the caller cut it.
        design.samples[0].startCacheBytes = mSineStartCacheBytes;
        if (!QuorvaneTools::WriteBank(mFolder, design, QuorvaneTools::Damage::None, &written, &error) ||
            !SampleBankManager::GetInstance()->LoadBank(written.indexPath)) {
            mError = "the test bank was not written or loaded: " + error;
            return false;
        }
        mBankLoaded = true;
        mSine = MultiSampleSetVelocityZone::ResolveMultiSample(SineUuid());
        SampleBase* sample = mSine != nullptr ? mSine->GetKeyZone(0)->GetSample() : nullptr;
        if (sample == nullptr ||
            !sample->GetDataSource()->AcquireStartCache(sample->GetStartOffset(0), false, 2, nullptr)) {
            mError = "the \"Sine A4\" start cache was not held";
            return false;
        }
        mCacheHeld = true;
        // The context's background loader reads it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!sample->GetDataSource()->IsStartCacheLoaded(sample->GetStartOffset(0), false)) {
            if (std::chrono::steady_clock::now() > end) {
                mError = "the \"Sine A4\" start cache did not load";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (mSineStartCacheBytes < kWholeSineStartCacheBytes && !OpenPcmFiles())
            return false;
        return true;
    }

    // What the start-up preload does last: every PCM file open, once the
    // preload the engine's start began (over no bank yet) has ended, since
    // the two must not overlap.
    bool OpenPcmFiles()
    {
        using namespace Quorvane;
        const SoundDataPreloader* preloader = mContext->GetComponent<SoundDataPreloader>();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (preloader != nullptr && preloader->IsLoading()) {
            if (std::chrono::steady_clock::now() > end) {
                mError = "the start-up preload did not end";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        SampleBankManager::GetInstance()->OpenAllPcmFiles(nullptr, 0, nullptr);
        return true;
    }

    void ReleaseStartCache()
    {
        if (!mCacheHeld)
            return;
        Quorvane::SampleBase* sample = mSine->GetKeyZone(0)->GetSample();
        sample->GetDataSource()->ReleaseStartCache(sample->GetStartOffset(0), false);
        mCacheHeld = false;
    }

    // The built-in default performance (one instrument track whose program
    // holds a patch of the product's voice model) with the patch's first
    // velocity zone playing "Sine A4".
    bool BuildDefaultPerformance()
    {
        using namespace Quorvane;
        mPerformance = std::make_unique<Performance>("");
        if (!mPerformance->RecallDefaultSettings() || mPerformance->GetTracks().GetSignalCount() != 1) {
            mError = "the built-in default performance did not recall with one track";
            return false;
        }
        DynamicTrack* track = mPerformance->GetTracks().GetTrack(0);
        auto* instrument = track != nullptr ? dynamic_cast<InstrumentTrack*>(track->GetTrack()) : nullptr;
        DynamicProgramPatch* slot =
            instrument != nullptr ? instrument->GetProgramContainer().GetProgram().GetPatches().GetSlot(0) : nullptr;
        if (slot == nullptr) {
            mError = "the default program has no patch slot";
            return false;
        }
        // The built-in default's patch plays the product's voice model.
        auto* patch = dynamic_cast<ProgramPatchTessal8*>(slot->GetPatch());
        if (patch == nullptr) {
            mError = "the default program's patch is not the product's voice model";
            return false;
        }
        MultiSampleSet& set = patch->GetOscillator().GetMultiSampleSet();
        MultiSampleSet::VelocityLayers& layers = set.GetVelocityLayers();
        if (layers.GetNumChildren() == 0)
            layers.CreateChildObject(-1, 1, Object::DIRECT);
        DynamicMultiSampleSetVelocityZone* zoneSlot = DynamicMultiSampleSetVelocityZoneList::GetZone(set, 0);
        auto* zone = zoneSlot != nullptr ? dynamic_cast<MultiSampleSetVelocityZone*>(zoneSlot->GetZone()) : nullptr;
        if (zone == nullptr) {
            mError = "the patch's oscillator has no multisample velocity zone";
            return false;
        }
        zone->GetMultiSampleParameter().SetValue(ParameterValue(SineUuid()), Object::DIRECT);
        mPatch = patch;
        mPerformance->SetLoadStatus(PoolObject::LOADED);
        return true;
    }

    int mSineStartCacheBytes;
    std::string mFolder;
    std::string mError;
    bool mStarted = false;
    std::unique_ptr<Quorvane::TovikProgramProduct> mProgramProduct;
    std::unique_ptr<Quorvane::DefaultVoiceProduct> mVoiceProduct;
    std::unique_ptr<Quorvane::EngineContext> mContext;
    std::unique_ptr<Quorvane::DefaultMixer> mMixer;
    Quorvane::SstManager* mSoundingTracks = nullptr;
    std::unique_ptr<TimedSoundingTrackStage> mTimedStage;
    std::unique_ptr<Quorvane::DefaultScaleSettings> mScales;
    std::unique_ptr<Quorvane::Performance> mPerformance;
    const Quorvane::MultiSampleBase* mSine = nullptr;
    bool mBankLoaded = false;
    Quorvane::ProgramPatchTessal8* mPatch = nullptr;
    bool mCacheHeld = false;
};

} // namespace QuorvaneBench
