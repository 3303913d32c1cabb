#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/EngineStages.h"
#include "SubRate/VoiceModels/Descriptors/VoiceModelRegistry.h"
#include "SubRate/VoiceModels/VoiceModelBase.h"
#include "SubRate/VoiceModels/VoiceModelPatchRemapper.h"

namespace Quorvane {

class SoundingVoiceVector;
class SystemCost;
class VoicePool;

// The engine's voice models, in registry order: entry 0 is VoiceModelOff, the
// product registers its models after it. A component of the engine context
// (the product adds it), the registry the "Patch Voice Type" descriptor reads
// (installed while the manager lives) and the engine's voice-model stage
// (the block phases).
//
// Storage. AllocateVectorStorage gives every vector of a voice pool its
// three storages (sub-rate, audio-rate, DSP), each the largest size over the
// models rounded up to 16 bytes and aligned to 16, from one arena the
// manager owns. Once it has run no model can be registered: the storage
// could not hold a later model's blocks. AllocatePatchSlotStorage gives each
// of the eight patch slots the largest patch-slot data sizes, rounded up to
// 64 bytes and aligned to 64 (nothing for a size of 0).
//
// Multisample remapping: while the manager lives, the sound library remaps
// the data of stored patches through the patch's model (see
// VoiceModelPatchRemapper).
//
// Threads: registration, storage and the budget at engine start on the
// control side, before the audio loop runs; the find operations and the
// registry's answers on any thread afterwards; AdvanceBlockPhases on the
// sub-rate pass.
class VoiceModelManager : public VoiceModelRegistry, public VoiceModelStage {
public:
    static constexpr std::size_t kVectorAlignment = 16;
    static constexpr std::size_t kPatchSlotAlignment = 64;
    static constexpr int kPatchSlotCount = 8;

    // Registers VoiceModelOff as entry 0 and installs the manager as the
    // voice-model registry and its patch remapper.
    VoiceModelManager();
    // Uninstalls the patch remapper and the registry (when it is this one),
    // frees the storage and deletes the models from the last to the first.
    ~VoiceModelManager() override;
    VoiceModelManager(const VoiceModelManager&) = delete;
    VoiceModelManager& operator=(const VoiceModelManager&) = delete;

    // Appends `model` (its registry index := the count) and takes over its
    // sizes into the maxima. False, and the model is deleted, for a null
    // model, a type number that an entry from 1 on has already, and after
    // the vector storage was allocated.
    bool RegisterVoiceModel(std::unique_ptr<VoiceModelBase> model);

    // The first entry from 1 with the type number; 0 when none.
    int FindVoiceModelIndex(int typeNumber) const;
    // The first entry from 1 with the display name; 0 when none.
    int FindVoiceModelIndexByName(const std::string& name) const;
    // The first entry from 0 with the UUID; entry 0 when none.
    VoiceModelBase& FindVoiceModelByUuid(const Uuid& uuid) const;
    // Null outside 0 .. count - 1.
    VoiceModelBase* GetVoiceModel(int index) const;
    const std::string& GetShortName(int index) const;

    // ----- VoiceModelRegistry -----
    int GetVoiceModelCount() const override { return static_cast<int>(mModels.size()); }
    // The display name; "" outside the registry.
    std::string GetVoiceModelName(int index) const override;
    // The null UUID outside the registry.
    Uuid GetVoiceModelUuid(int index) const override;

    // ----- VoiceModelStage (sub-rate pass) -----
    // Each entry from 1 steps its block phase.
    void AdvanceBlockPhases() override;

    // ----- Sizes -----
    VoiceBlockSizes GetMaxBlockSizes() const { return mMaxBlockSizes; }
    PatchSlotDataSizes GetMaxPatchSlotDataSizes() const { return mMaxPatchSlotSizes; }
    // The largest costs over the models.
    std::uint32_t GetMaxVoiceVectorCost() const;
    std::uint32_t GetMaxPatchFixedCost() const;

    // ----- Storage (engine start) -----
    // Gives every vector of `pool` its storage (see the class comment). A
    // second call for a pool of no more vectors hands out the same arena
    // again.
    void AllocateVectorStorage(VoicePool& pool);
    bool IsVectorStorageAllocated() const { return mVectorArena != nullptr; }
    // The storage one vector takes: the three rounded sizes.
    std::size_t GetVectorStride() const;
    void AllocatePatchSlotStorage();
    // Patch slot `slot`'s data area `area` (0 or 1); null when its size is 0
    // or the storage is not allocated.
    void* GetPatchSlotStorage(int slot, int area) const;

    // ----- The fixed-cost budget (engine start) -----
    // Sets the synthesis budget by the SynthesisCostBudget rule, from
    // `cycleBudgetPerCore` (the measured cycles of one block on one core)
    // and the product's voice count; returns it.
    std::uint64_t SizeSynthesisBudget(SystemCost& cost, std::uint32_t cycleBudgetPerCore, int voiceCount) const;
    // The product's storage step at engine start: the vector storage of
    // `pool`, the patch-slot storage, and the synthesis budget from the
    // processor's measured cycle budget (measured now when it was not yet).
    void AllocateEngineStorage(VoicePool& pool, SystemCost& cost, int voiceCount);

private:
    struct AlignedFree {
        std::size_t alignment;
        void operator()(std::byte* bytes) const;
    };
    using Arena = std::unique_ptr<std::byte[], AlignedFree>;

    static Arena AllocateArena(std::size_t bytes, std::size_t alignment);

    std::vector<std::unique_ptr<VoiceModelBase>> mModels;
    std::vector<std::string> mShortNames;
    VoiceBlockSizes mMaxBlockSizes;
    PatchSlotDataSizes mMaxPatchSlotSizes;
    Arena mVectorArena{nullptr, AlignedFree{kVectorAlignment}};
    std::size_t mVectorArenaCount = 0;
    Arena mPatchSlotArena{nullptr, AlignedFree{kPatchSlotAlignment}};
    // Uninstalled first thing in the destructor, before the models go.
    VoiceModelPatchRemapper mPatchRemapper{*this};
};

} // namespace Quorvane
