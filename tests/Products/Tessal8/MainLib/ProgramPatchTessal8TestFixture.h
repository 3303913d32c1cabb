#pragma once

// A user bank with one looped sine whose whole data lies in its held start
// cache, and the product's voice model in a context holding the components the voice
// models use (the voice-model manager with VoiceModelTessal8 registered, the
// patch slots, the voice initial states, the voice pool with its vector
// storage, the wave sequencer's per-note pool), a track stand-in as the
// patches' owner, and helpers that start voices of a patch through the real
// voice pool and step blocks the way the sounding track does: the block
// count advances, the vectors' owner stamp follows it, every vector of the
// patch is stamped and the patch's sub-rate stages run on each list.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/MultiSampleKeyZoneBase.h"
#include "Bank/PCM/PcmDynamicHeap.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Bank/PCM/SampleBase.h"
#include "Bank/PCM/SampleDataSourceBase.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "System/FileSystem.h"

#include "Engine/Context/Context.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoicePool.h"
#include "Products/Tessal8/MainLib/ProgramPatchTessal8.h"
#include "Products/Tessal8/MainLib/VoiceModelTessal8.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZoneList.h"
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZone.h"
#include "SubRate/Components/WaveSequencer/RegisterWaveSequencerZoneContent.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"
#include "SubRate/VoiceModels/PatchSlotManager.h"
#include "SubRate/VoiceModels/VoiceModelManager.h"
#include "TestSupport/PatchTrackStandIn.h"

namespace Quorvane::Testing {

class ProgramPatchTessal8Test : public testing::Test {
protected:
    static constexpr std::size_t kVoices = 16;
    static constexpr std::uint8_t kOwner = 2;
    static constexpr std::uint16_t kBank = 12;

    ProgramPatchTessal8Test()
    {
        char pattern[] = "/tmp/tessal8-patch-XXXXXX";
        EXPECT_NE(::mkdtemp(pattern), nullptr);
        mFolder = pattern;
        FileSystem::GetInstance()->SetRootPath(mFolder);
        EXPECT_GT(PcmDynamicHeap::GetInstance()->CreatePool(1 << 20), 0);
        QuorvaneTools::BankContent design;
        design.owner = kOwner;
        design.bankNumber = kBank;
        QuorvaneTools::SampleContent sine;
        sine.frames = 4800;
        sine.loopStart = 1200;
        sine.startCacheBytes = 16384;
        design.samples = {sine};
        design.multisamples = {{"Sine", {QuorvaneTools::KeyZoneContent{0}}, 0}};
        QuorvaneTools::WrittenBank written;
        std::string error;
        EXPECT_TRUE(QuorvaneTools::WriteBank(mFolder, design, QuorvaneTools::Damage::None, &written, &error)) << error;
        EXPECT_TRUE(SampleBankManager::GetInstance()->LoadBank(written.indexPath));
        sineUuid = Uuid(QuorvaneTools::BankIdentifier(kOwner, kBank, 2, 0));
        sineMultiSample = MultiSampleSetVelocityZone::ResolveMultiSample(sineUuid);
        if (sineMultiSample != nullptr) {
            SampleBase* sample = sineMultiSample->GetKeyZone(0)->GetSample();
            mCacheHeld = sample->GetDataSource()->AcquireStartCache(sample->GetStartOffset(0), false, 2, nullptr);
        }

        DynamicMultiSampleSetVelocityZoneList::Install();
        RegisterWaveSequencerZoneContent();
        manager = &mContext.GetComponents().Emplace<VoiceModelManager>();
        mContext.GetComponents().Emplace<PatchSlotManager>();
        states = &mContext.GetComponents().Emplace<VoiceInitialStatePool>(4 * kVoices);
        pool = &mContext.GetComponents().Emplace<VoicePool>(mContext.GetSubrateBlockCount(), *states, kVoices);
        notes = &WaveSequencerSubRateParamsPool::Install(mContext);
        auto model = std::make_unique<VoiceModelTessal8>();
        tessal8 = model.get();
        manager->RegisterVoiceModel(std::move(model));
        manager->AllocateVectorStorage(*pool);
        patch = MakePatch();
    }
    ~ProgramPatchTessal8Test() override
    {
        ReleaseNoteStates();
        patch.reset();
        DynamicMultiSampleSetVelocityZoneList::Uninstall();
        if (mCacheHeld) {
            SampleBase* sample = sineMultiSample->GetKeyZone(0)->GetSample();
            sample->GetDataSource()->ReleaseStartCache(sample->GetStartOffset(0), false);
        }
        SampleBankManager::GetInstance()->DeleteBank(GetSampleBankKey(kOwner, kBank), {});
        FileSystem::GetInstance()->SetRootPath("");
        std::filesystem::remove_all(mFolder);
    }

    std::unique_ptr<ProgramPatchTessal8> MakePatch()
    {
        std::unique_ptr<ProgramPatchBase> made = tessal8->CreatePatch(&track);
        return std::unique_ptr<ProgramPatchTessal8>(static_cast<ProgramPatchTessal8*>(made.release()));
    }

    // Appends a velocity zone of `type` to the oscillator's set; a
    // multisample zone plays the sine.
    MultiSampleSetVelocityZoneBase& AddZone(int type = DynamicMultiSampleSetVelocityZone::kMultiSampleType)
    {
        MultiSampleSet::VelocityLayers& layers = patch->GetOscillator().GetMultiSampleSet().GetVelocityLayers();
        EXPECT_EQ(layers.CreateChildObject(-1, 1, Object::DIRECT), 1);
        DynamicMultiSampleSetVelocityZone* slot =
            DynamicMultiSampleSetVelocityZoneList::GetZone(layers, layers.GetNumChildren() - 1);
        slot->GetTypeParameter().SetValue(ParameterValue(std::int32_t{type}), Object::DIRECT);
        if (auto* zone = dynamic_cast<MultiSampleSetVelocityZone*>(slot->GetZone()))
            zone->GetMultiSampleParameter().SetValue(ParameterValue(sineUuid), Object::DIRECT);
        return *slot->GetZone();
    }

    // The voice states the patch gives for `message` (one layer); those of
    // the last call go back to the pool first.
    VoiceInitialStateList& Note(const MidiMessage& message)
    {
        ReleaseNoteStates();
        patch->HandleNote(message, 1, noteStates);
        return noteStates;
    }
    void ReleaseNoteStates()
    {
        while (VoiceInitialState* state = noteStates.PopFront())
            states->Release(state);
    }

    // A started voice of `note`; null when the patch gives no state.
    Voice* StartVoice(int note = 60, int velocity = 100)
    {
        VoiceInitialState* state = Note(MidiMessage(0x90, note, velocity)).PopFront();
        ReleaseNoteStates();
        if (state == nullptr)
            return nullptr;
        Voice* voice = pool->AllocateVoice(state, nullptr, &owner);
        if (voice != nullptr)
            voice->Start(Now());
        return voice;
    }

    std::uint32_t Now() const { return mContext.GetBlockCount(); }

    // One block of the patch's sub-rate stages (see the file comment).
    void Step()
    {
        mContext.GetSubrateBlockCount().Advance();
        owner.stamp = Now();
        for (int list = 0; list < VoicePatch::kListCount; ++list) {
            VoiceVectorList& vectors = patch->GetVoiceList(list);
            for (SoundingVoiceVector* vector = vectors.GetFirst(); vector != nullptr;
                 vector = VoiceVectorList::GetNext(vector))
                vector->SetStamp(Now());
            patch->ProcessSubRate(vectors);
        }
    }

    Tessal8VoiceSubRateParams& SubRate(const Voice& voice) { return *patch->GetSubRate(*voice.GetVector()); }
    Tessal8VoiceAudioRateParams& AudioRate(const Voice& voice) { return *patch->GetAudioRate(*voice.GetVector()); }
    static int Lane(const Voice& voice) { return voice.GetVectorLane(); }

    static void SetInt(ServerObject& parameter, int value)
    {
        parameter.SetValue(ParameterValue(std::int32_t{value}), Object::DIRECT);
    }

    std::string mFolder;
    Uuid sineUuid;
    MultiSampleBase* sineMultiSample = nullptr;
    bool mCacheHeld = false;
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    VoiceModelManager* manager = nullptr;
    VoiceInitialStatePool* states = nullptr;
    VoicePool* pool = nullptr;
    WaveSequencerSubRateParamsPool* notes = nullptr;
    VoiceModelTessal8* tessal8 = nullptr;
    TestSupport::PatchTrackStandIn track;
    VoiceVectorOwner owner;
    std::unique_ptr<ProgramPatchTessal8> patch;
    VoiceInitialStateList noteStates;
};

} // namespace Quorvane::Testing
