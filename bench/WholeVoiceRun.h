#pragma once

// The whole product voice with its sub-rate step, as BM_WholeVoiceMono and
// BM_WholeVoiceStereo run it (bench/Tessal8VoiceDspBenchmark.cpp): the
// product's program patch (ProgramPatchTessal8 of VoiceModelTessal8, active,
// "LPF 4-pole") playing 64 held notes of a looped sine of a test bank (mono,
// or stereo; its start cache loaded by a synchronous loader, so every lane
// plays the sample's data) in the vectors of a real voice pool spread over
// the three lists; RenderBlock runs every per-block stage a block runs: the
// owner's ReleaseFinishedLanes and, per list, the activation step, the voice
// modulators, ProcessSubRate and RenderList. Other benchmarks put their own
// figures beside it in the same run.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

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
#include "Products/Tessal8/MainLib/Tessal8VoiceAudioRateParams.h"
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

namespace QuorvaneBench {

using namespace Quorvane;

// The track of the benchmark's patch: it mixes into the run's buses.
class BenchTrack : public ProgramPatchOwner {
public:
    explicit BenchTrack(VoiceOutputBuses& buses) : mBuses(buses) {}
    VoiceOutputBuses* GetVoiceOutputBuses() override { return &mBuses; }

private:
    VoiceOutputBuses& mBuses;
};

class WholeVoiceRun {
public:
    static constexpr int kVoices = 64;
    static constexpr int kLowPass4Pole = 4;
    static constexpr std::uint8_t kOwner = 2;
    static constexpr std::uint16_t kBank = 15;

    explicit WholeVoiceRun(bool stereo) : mInstall(&mContext), mStereo(stereo)
    {
        char pattern[] = "/tmp/tessal8-voice-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            return;
        mFolder = pattern;
        FileSystem::GetInstance()->SetRootPath(mFolder);
        PcmDynamicHeap::GetInstance()->CreatePool(4 << 20);
        QuorvaneTools::BankContent design;
        design.owner = kOwner;
        design.bankNumber = kBank;
        QuorvaneTools::SampleContent sine;
        sine.frames = 4800;
        sine.loopStart = 1200;
        sine.channels = stereo ? 2 : 1;
        sine.startCacheBytes = 32768;
        design.samples = {sine};
        design.multisamples = {{"Sine", {QuorvaneTools::KeyZoneContent{0}}, 0}};
        QuorvaneTools::WrittenBank written;
        std::string error;
        if (!QuorvaneTools::WriteBank(mFolder, design, QuorvaneTools::Damage::None, &written, &error) ||
            !SampleBankManager::GetInstance()->LoadBank(written.indexPath))
            return;
        const Uuid uuid(QuorvaneTools::BankIdentifier(kOwner, kBank, 2, 0));
        mMultiSample = MultiSampleSetVelocityZone::ResolveMultiSample(uuid);
        if (mMultiSample == nullptr)
            return;
        // The start cache loads here and now (the context's pool manager and
        // its synchronous loader); without them it would stay unloaded and
        // every voice would start without sample data.
        SampleBase* sample = mMultiSample->GetKeyZone(0)->GetSample();
        mCacheHeld = sample->GetDataSource()->AcquireStartCache(sample->GetStartOffset(0), false, 2, nullptr);
        if (!mCacheHeld || !sample->GetDataSource()->IsStartCacheLoaded(sample->GetStartOffset(0), false))
            return;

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
        if (zone == nullptr)
            return;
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
        for (int v = 0; v < kVoices; ++v) {
            VoiceInitialStateList states;
            mPatch->HandleNote(MidiMessage(0x90, 36 + v, 100), 1, states);
            VoiceInitialState* state = states.PopFront();
            if (state == nullptr)
                break;
            mOwner.stamp = mContext.GetBlockCount();
            if (Voice* voice = mPool->AllocateVoice(state, nullptr, &mOwner))
                voice->Start(mContext.GetBlockCount());
        }
        // Past attack and decay.
        for (int block = 0; block < 100; ++block)
            RenderBlock();
    }
    ~WholeVoiceRun()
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
        SampleBankManager::GetInstance()->DeleteBank(GetSampleBankKey(kOwner, kBank), {});
        FileSystem::GetInstance()->SetRootPath("");
        if (!mFolder.empty())
            std::filesystem::remove_all(mFolder);
    }

    bool IsComplete() const
    {
        if (!mPatch || mPatch->GetActivationState() != DelayedActivationBase::RUNNING ||
            mPool->CountSoundingVoices() != kVoices)
            return false;
        // Every list holds vectors, each of them with the filter model's
        // block, every active lane playing the sample's data and, for the
        // stereo sample, rendering in stereo.
        for (int list = 0; list < VoicePatch::kListCount; ++list) {
            VoiceVectorList& vectors = mPatch->GetVoiceList(list);
            if (vectors.IsEmpty())
                return false;
            for (SoundingVoiceVector* vector = vectors.GetFirst(); vector != nullptr;
                 vector = VoiceVectorList::GetNext(vector)) {
                const Tessal8VoiceAudioRateParams* audio = mPatch->GetAudioRate(*vector);
                if (audio == nullptr || audio->filter.GetType() != kLowPass4Pole ||
                    audio->filter.GetBlock() == nullptr)
                    return false;
                const std::uint32_t active = vector->GetActiveMask();
                const std::uint32_t stereoLanes = audio->GetStereoLanes();
                for (int lane = 0; lane < SoundingVoiceVector::kLaneCount; ++lane) {
                    if (((active >> lane) & 1u) == 0)
                        continue;
                    if (audio->oscillator.sampleData[lane] == nullptr || ((stereoLanes >> lane) & 1u) != mStereo)
                        return false;
                }
            }
        }
        return true;
    }

    // One block of every stage the patch runs per block.
    void RenderBlock()
    {
        BeginBlock(true);
        for (int list = 0; list < VoicePatch::kListCount; ++list)
            RunList(list);
        // A copy: handed the sample itself, the benchmark's barrier may
        // write a register back over it.
        const auto first = mBuses.Get(0, 0).frames[0];
        benchmark::DoNotOptimize(first);
    }

    // The same block in parts, for an engine's threads to run: BeginBlock
    // on the sub-rate side (the block advanced here, or by the engine), then
    // RunList for each list, on the list's own synthesis thread.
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
    std::size_t CountSoundingVoices() const { return mPool != nullptr ? mPool->CountSoundingVoices() : 0; }

private:
    Context mContext;
    Context::ScopedInstall mInstall;
    SynchronousPoolObjectLoader mLoader;
    DynamicObjectPoolManager& mPoolManager =
        mContext.GetComponents().Emplace<DynamicObjectPoolManager>(mContext.GetObjectTreeLock(), mLoader);
    const bool mStereo;
    std::string mFolder;
    const MultiSampleBase* mMultiSample = nullptr;
    bool mCacheHeld = false;
    VoiceInitialStatePool* mStates = nullptr;
    VoicePool* mPool = nullptr;
    VoiceOutputBuses mBuses;
    BenchTrack mTrack{mBuses};
    VoiceVectorOwner mOwner;
    std::unique_ptr<ProgramPatchTessal8> mPatch;
};

} // namespace QuorvaneBench
