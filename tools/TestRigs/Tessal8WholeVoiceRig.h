#pragma once

// The whole product voice, set up for tests and benchmarks alike: a test
// bank with one looped sine (mono, or a stereo sample) written to a fresh
// folder and loaded, the sample's start cache held (loaded there and then by
// the context's pool manager and its synchronous loader, so every lane plays
// the sample's data), a real voice pool, and the product's program patch
// (ProgramPatchTessal8 of VoiceModelTessal8, "LPF 4-pole") activated as a
// program activates it. It plays no note; RequestNote and StartVoice start
// them, BeginBlock and RunList run every per-block stage. The destructor
// releases the patch, the start cache, the bank and the folder.
//
// Header only, with no test or benchmark framework: whoever links
// quorvane_bank_writer (and the product's voice) reaches it through the
// tools folder. Error() names the first step that failed; after a failure
// the rig is left where that step stopped.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/MultiSampleKeyZoneBase.h"
#include "Bank/PCM/PcmDynamicHeap.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Bank/PCM/SampleBase.h"
#include "Bank/PCM/SampleDataSourceBase.h"
#include "Engine/Context/Context.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoicePatch.h"
#include "Engine/Voice/VoicePool.h"
#include "Engine/VoiceOutputBuses.h"
#include "Products/Tessal8/MainLib/ProgramPatchTessal8.h"
#include "Products/Tessal8/MainLib/VoiceModelTessal8.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/PoolObjectLoader.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZoneList.h"
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZone.h"
#include "SubRate/Modulation/DelayedActivationBase.h"
#include "SubRate/VoiceModels/PatchSlotManager.h"
#include "SubRate/VoiceModels/ProgramPatchOwner.h"
#include "SubRate/VoiceModels/VoiceModelManager.h"
#include "System/FileSystem.h"

namespace Quorvane {

class Tessal8WholeVoiceRig {
public:
    static constexpr int kVoices = 64;
    static constexpr int kLowPass4Pole = 4;
    static constexpr std::uint8_t kOwner = 2;

    // `bank`: the test bank's number (of owner kOwner); `folderPattern`: the
    // mkdtemp pattern of the bank's folder ("/tmp/...-XXXXXX").
    Tessal8WholeVoiceRig(bool stereo, std::uint16_t bank, const char* folderPattern)
        : mInstall(&mContext), mStereo(stereo), mBank(bank)
    {
        std::string pattern = folderPattern;
        if (::mkdtemp(pattern.data()) == nullptr) {
            mError = "the bank's folder could not be made from " + pattern;
            return;
        }
        mFolder = pattern;
        FileSystem::GetInstance()->SetRootPath(mFolder);
        PcmDynamicHeap::GetInstance()->CreatePool(4 << 20);
        QuorvaneTools::BankContent design;
        design.owner = kOwner;
        design.bankNumber = mBank;
        QuorvaneTools::SampleContent sine;
        sine.frames = 4800;
        sine.loopStart = 1200;
        sine.channels = stereo ? 2 : 1;
        sine.startCacheBytes = 32768;
        design.samples = {sine};
        design.multisamples = {{"Sine", {QuorvaneTools::KeyZoneContent{0}}, 0}};
        QuorvaneTools::WrittenBank written;
        std::string error;
        if (!QuorvaneTools::WriteBank(mFolder, design, QuorvaneTools::Damage::None, &written, &error)) {
            mError = "the test bank was not written: " + error;
            return;
        }
        if (!SampleBankManager::GetInstance()->LoadBank(written.indexPath)) {
            mError = "the test bank did not load";
            return;
        }
        const Uuid uuid(QuorvaneTools::BankIdentifier(kOwner, mBank, 2, 0));
        mMultiSample = MultiSampleSetVelocityZone::ResolveMultiSample(uuid);
        if (mMultiSample == nullptr) {
            mError = "the bank's multisample did not resolve";
            return;
        }
        // The start cache loads here and now (the context's pool manager and
        // its synchronous loader); without them it would stay unloaded and
        // every voice would start without sample data.
        SampleBase* sample = mMultiSample->GetKeyZone(0)->GetSample();
        mCacheHeld = sample->GetDataSource()->AcquireStartCache(sample->GetStartOffset(0), false, 2, nullptr);
        if (!mCacheHeld || !sample->GetDataSource()->IsStartCacheLoaded(sample->GetStartOffset(0), false)) {
            mError = "the sample's start cache did not load";
            return;
        }

        VoiceModelManager& manager = mContext.GetComponents().Emplace<VoiceModelManager>();
        mContext.GetComponents().Emplace<PatchSlotManager>();
        mStates = &mContext.GetComponents().Emplace<VoiceInitialStatePool>(2 * kVoices);
        mPool = &mContext.GetComponents().Emplace<VoicePool>(mContext.GetSubrateBlockCount(), *mStates, kVoices);
        auto model = std::make_unique<VoiceModelTessal8>();
        VoiceModelTessal8& tessal8 = *model;
        manager.RegisterVoiceModel(std::move(model));
        manager.AllocateVectorStorage(*mPool);
        mContext.GetSystemCost().SetBudgetSize(FixedCostKind::SYNTHESIS, 1u << 30);

        DynamicMultiSampleSetVelocityZoneList::Install();
        std::unique_ptr<ProgramPatchBase> made = tessal8.CreatePatch(&mTrack);
        mPatch.reset(static_cast<ProgramPatchTessal8*>(made.release()));
        MultiSampleSet::VelocityLayers& layers = mPatch->GetOscillator().GetMultiSampleSet().GetVelocityLayers();
        layers.CreateChildObject(-1, 1, Object::DIRECT);
        auto* zone = dynamic_cast<MultiSampleSetVelocityZone*>(
            DynamicMultiSampleSetVelocityZoneList::GetZone(layers, 0)->GetZone());
        if (zone == nullptr) {
            mError = "the patch's velocity layer holds no multisample zone";
            return;
        }
        zone->GetMultiSampleParameter().SetValue(ParameterValue(uuid), Object::DIRECT);
        mPatch->GetFilter().GetTypeParameter().SetValue(ParameterValue(std::int32_t{kLowPass4Pole}), Object::DIRECT);

        // Activation as a program runs it: the task, the request from the
        // patch's synthesis thread, the commit on the control side.
        mPatch->Activate(false, false);
        for (int block = 0; block < 16 && mPatch->GetActivationState() != DelayedActivationBase::RUNNING; ++block) {
            mContext.DrainSubrateTasks();
            mContext.GetSubrateBlockCount().Advance();
            mPatch->StepActivation(mPatch->GetSynthesisThread());
        }
    }
    ~Tessal8WholeVoiceRig()
    {
        if (mPatch) {
            mPatch->DeactivateAndRelease();
            mContext.DrainSubrateTasks();
            mPatch.reset();
        }
        DynamicMultiSampleSetVelocityZoneList::Uninstall();
        if (mCacheHeld) {
            SampleBase* sample = mMultiSample->GetKeyZone(0)->GetSample();
            sample->GetDataSource()->ReleaseStartCache(sample->GetStartOffset(0), false);
        }
        SampleBankManager::GetInstance()->DeleteBank(GetSampleBankKey(kOwner, mBank), {});
        FileSystem::GetInstance()->SetRootPath("");
        if (!mFolder.empty())
            std::filesystem::remove_all(mFolder);
    }
    Tessal8WholeVoiceRig(const Tessal8WholeVoiceRig&) = delete;
    Tessal8WholeVoiceRig& operator=(const Tessal8WholeVoiceRig&) = delete;

    // Empty when every step of the set-up ran (the patch's activation is
    // the caller's to check).
    const std::string& Error() const { return mError; }
    bool IsReady() const { return mError.empty(); }
    bool IsStereo() const { return mStereo; }

    // The patch's first voice state for a note-on (nullptr: none).
    VoiceInitialState* RequestNote(int note, int velocity)
    {
        VoiceInitialStateList states;
        mPatch->HandleNote(MidiMessage(0x90, note, velocity), 1, states);
        return states.PopFront();
    }
    // A voice of the pool for the state, started in this block (nullptr:
    // none allocated).
    Voice* StartVoice(VoiceInitialState* state)
    {
        mOwner.stamp = mContext.GetBlockCount();
        Voice* voice = mPool->AllocateVoice(state, nullptr, &mOwner);
        if (voice != nullptr)
            voice->Start(mContext.GetBlockCount());
        return voice;
    }

    // One block in parts, for a caller or an engine's threads to run:
    // BeginBlock on the sub-rate side (the block advanced here, or by the
    // engine), then RunList for each list, on the list's own synthesis
    // thread.
    void BeginBlock(bool advance)
    {
        mBuses.ClearWrittenFlags();
        mOwner.stamp = advance ? mContext.GetSubrateBlockCount().Advance() : mContext.GetBlockCount();
        mPatch->ReleaseFinishedLanes();
    }
    void RunList(int list)
    {
        VoiceVectorList& vectors = mPatch->GetVoiceList(list);
        mPatch->StepActivation(list);
        mPatch->ProcessVoiceModulators(vectors);
        mPatch->ProcessSubRate(vectors);
        mPatch->RenderList(list);
    }

    Context& GetContext() { return mContext; }
    // The patch and the pool are the rig's objects, not its state: a const
    // rig hands them out as a unique_ptr does (nullptr: not made).
    ProgramPatchTessal8* GetPatch() const { return mPatch.get(); }
    VoicePool* GetPool() const { return mPool; }
    VoiceOutputBuses& GetBuses() { return mBuses; }
    std::size_t CountSoundingVoices() const { return mPool != nullptr ? mPool->CountSoundingVoices() : 0; }

private:
    // The patch's track: it mixes into the rig's buses.
    class Track : public ProgramPatchOwner {
    public:
        explicit Track(VoiceOutputBuses& buses) : mBuses(buses) {}
        VoiceOutputBuses* GetVoiceOutputBuses() override { return &mBuses; }

    private:
        VoiceOutputBuses& mBuses;
    };

    Context mContext;
    Context::ScopedInstall mInstall;
    SynchronousPoolObjectLoader mLoader;
    DynamicObjectPoolManager& mPoolManager =
        mContext.GetComponents().Emplace<DynamicObjectPoolManager>(mContext.GetObjectTreeLock(), mLoader);
    const bool mStereo;
    const std::uint16_t mBank;
    std::string mError;
    std::string mFolder;
    const MultiSampleBase* mMultiSample = nullptr;
    bool mCacheHeld = false;
    VoiceInitialStatePool* mStates = nullptr;
    VoicePool* mPool = nullptr;
    VoiceOutputBuses mBuses;
    Track mTrack{mBuses};
    VoiceVectorOwner mOwner;
    std::unique_ptr<ProgramPatchTessal8> mPatch;
};

} // namespace Quorvane
