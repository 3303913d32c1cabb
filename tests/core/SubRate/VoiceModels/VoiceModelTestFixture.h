#pragma once

// A test voice model with the product's costs and small blocks, its storable
// patch (stored as VoiceModelPatchCommon), and a context holding the
// components the voice models use: the voice-model manager, the patch slots,
// the voice initial states and the voice pool.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "Engine/Context/Context.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoicePool.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/VoiceModels/PatchSlotManager.h"
#include "SubRate/VoiceModels/ProgramPatchWithVoiceComponentsBase.h"
#include "SubRate/VoiceModels/VoiceAudioRateParamsBase.h"
#include "SubRate/VoiceModels/VoiceDspBase.h"
#include "SubRate/VoiceModels/VoiceModelManager.h"
#include "SubRate/VoiceModels/VoiceModelPatchCommon.pb.h"
#include "SubRate/VoiceModels/VoiceSubRateParamsBase.h"
#include "TestSupport/PatchTrackStandIn.h"

namespace Quorvane::Testing {

struct TestSubRateBlock final : VoiceSubRateParamsBase {
    void CopyLane(int destinationLane, int sourceLane, const VoiceSubRateParamsBase& source) override
    {
        values[destinationLane & 3] = static_cast<const TestSubRateBlock&>(source).values[sourceLane & 3];
    }
    std::int32_t values[4] = {};
};

struct TestAudioRateBlock final : VoiceAudioRateParamsBase {
    VoiceAudioRateParamsBase* CloneInto(void* storage) const override { return new (storage) TestAudioRateBlock(*this); }
    std::uint32_t CopyLane(int destinationLane, int sourceLane, const VoiceAudioRateParamsBase& source) override
    {
        targets[destinationLane & 3] = static_cast<const TestAudioRateBlock&>(source).targets[sourceLane & 3];
        return 0;
    }
    float targets[4] = {};
};

struct TestDsp final : VoiceDspBase {
    void CopyLane(int destinationLane, int sourceLane, const VoiceDspBase& source) override
    {
        state[destinationLane & 3] = static_cast<const TestDsp&>(source).state[sourceLane & 3];
    }
    void ProcessBlock(SoundingVoiceVector& vector, const VoiceRenderTarget& target) override { ++blocks; }
    // Records the run it is handed (its first eight vectors), then renders it
    // as the base does.
    void ProcessBlocks(SoundingVoiceVector* const* vectors, int count, const VoiceRenderTarget& target) override
    {
        ++runs;
        runLength = count;
        for (int i = 0; i < count && i < 8; ++i)
            run[i] = vectors[i];
        VoiceDspBase::ProcessBlocks(vectors, count, target);
    }
    float state[4] = {};
    int blocks = 0;
    int runs = 0;
    int runLength = 0;
    SoundingVoiceVector* run[8] = {};
};

class TestVoiceModel;

// A patch of the test model: one voice state per note; a lane counts as
// finished once `finished` is set.
class TestPatch : public TypedStorableObjectBase<ZarnProtocolMessage::VoiceModelPatchCommon,
                                                 ProgramPatchWithVoiceComponentsBase> {
public:
    TestPatch(VoiceModelBase& model, ProgramPatchOwner* owner)
        : TypedStorableObjectBase(model, owner, true)
    {
        InitializeParameters();
    }
    void Store(ZarnProtocolMessage::VoiceModelPatchCommon& message) const override
    {
        const_cast<TestPatch*>(this)->WriteCommonToMessage(message);
    }
    void Recall(const ZarnProtocolMessage::VoiceModelPatchCommon& message) override { ReadCommonFromMessage(message); }
    void StartNote(const MidiMessage& message, VoiceInitialStateList& voices) override
    {
        AcquireVoiceStates(message, voicesPerNote, 1, voices);
    }
    bool IsLaneFinished(const Voice& voice) override { return finished; }
    void StartLane(Voice& voice) override { ++startedLanes; }
    // The voice states StartNote asks for per note.
    int voicesPerNote = 1;
    bool finished = false;
    int startedLanes = 0;
};

// Type number 11 ("Test Model"), the product's costs (131400 per voice
// vector, 2100 per patch), blocks of 48, 40 and 72 bytes.
class TestVoiceModel : public VoiceModelBase {
public:
    explicit TestVoiceModel(int typeNumber = 11, const char* name = "Test Model", int divider = 1)
        : VoiceModelBase(divider, typeNumber), mTypeNumber(typeNumber), mName(name)
    {
    }
    int GetTypeNumber() const override { return mTypeNumber; }
    const char* GetDisplayName() const override { return mName; }
    const char* GetShortName() const override { return "test"; }
    VoiceBlockSizes GetBlockSizes() const override { return {48, 40, 72}; }
    PatchSlotDataSizes GetPatchSlotDataSizes() const override { return slotSizes; }
    std::unique_ptr<ProgramPatchBase> CreatePatch(ProgramPatchOwner* owner) override
    {
        return std::make_unique<TestPatch>(*this, owner);
    }
    VoiceSubRateParamsBase* CreateSubRateParams(void* storage) override { return new (storage) TestSubRateBlock; }
    VoiceAudioRateParamsBase* CreateAudioRateParams(void* storage) override { return new (storage) TestAudioRateBlock; }
    VoiceDspBase* CreateDsp(void* storage) override { return new (storage) TestDsp; }
    std::uint32_t GetVoiceVectorCost() const override { return 131400; }
    std::uint32_t GetPatchFixedCost() const override { return 2100; }

    PatchSlotDataSizes slotSizes;

private:
    const int mTypeNumber;
    const char* const mName;
};

// A context with the voice-model components; the test model is registered
// as entry 1 and the vector storage of the pool is allocated. The synthesis
// budget holds `kBudget` units.
class VoiceModelTest : public testing::Test {
protected:
    static constexpr std::uint64_t kBudget = 100000;

    VoiceModelTest()
    {
        manager = &mContext.GetComponents().Emplace<VoiceModelManager>();
        slots = &mContext.GetComponents().Emplace<PatchSlotManager>();
        states = &mContext.GetComponents().Emplace<VoiceInitialStatePool>(64);
        pool = &mContext.GetComponents().Emplace<VoicePool>(mContext.GetSubrateBlockCount(), *states, 16);
        auto model = std::make_unique<TestVoiceModel>();
        testModel = model.get();
        manager->RegisterVoiceModel(std::move(model));
        manager->AllocateVectorStorage(*pool);
        mContext.GetSystemCost().SetBudgetSize(FixedCostKind::SYNTHESIS, kBudget);
    }

    std::unique_ptr<TestPatch> MakePatch()
    {
        std::unique_ptr<ProgramPatchBase> patch = testModel->CreatePatch(&track);
        return std::unique_ptr<TestPatch>(static_cast<TestPatch*>(patch.release()));
    }
    // One block: the count advances and the patch steps on its thread.
    void Step(ProgramPatchBase& patch)
    {
        mContext.GetSubrateBlockCount().Advance();
        patch.StepActivation(patch.GetSynthesisThread());
    }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    VoiceModelManager* manager = nullptr;
    PatchSlotManager* slots = nullptr;
    VoiceInitialStatePool* states = nullptr;
    VoicePool* pool = nullptr;
    TestVoiceModel* testModel = nullptr;
    TestSupport::PatchTrackStandIn track;
};

} // namespace Quorvane::Testing
