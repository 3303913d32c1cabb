/*
 * Owns the registered voice models, keeps the running maximum of their sizes, and turns those
 * maxima into two aligned arenas and a synthesis budget at engine start. Registration fills the
 * model and short-name lists in step, so one index serves both. Allocating the vector arena closes
 * registration, which keeps the maxima, and with them the strides, fixed from then on. Lookups by
 * number or name answer 0 for no match, which is also the silent model's index, so the result is a
 * valid index either way.
 */
#include "SubRate/VoiceModels/VoiceModelManager.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "Engine/AudioThreadManager.h"
#include "Engine/Context/CpuInfo.h"
#include "Engine/Context/SystemCost.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/VoicePool.h"
#include "SubRate/VoiceModels/SynthesisCostBudget.h"
#include "SubRate/VoiceModels/VoiceModelOff.h"

namespace Quorvane {

namespace {

constexpr std::size_t RoundUp(std::size_t size, std::size_t alignment)
{
    // Adding alignment - 1 before the truncating division rounds up: 20 bytes at 16 become 35 / 16
    // * 16 = 32, while 0 stays 0 and so still marks an absent block.
    return (size + alignment - 1) / alignment * alignment;
}

// GetShortName returns a reference, so its out-of-range answer needs a string that outlives the
// call.
const std::string kNoName;

} // namespace

// Memory from an aligned new must be freed with the same alignment, so each arena's deleter
// carries its own value.
void VoiceModelManager::AlignedFree::operator()(std::byte* bytes) const
{
    ::operator delete[](bytes, std::align_val_t(alignment));
}

VoiceModelManager::Arena VoiceModelManager::AllocateArena(std::size_t bytes, std::size_t alignment)
{
    auto* memory = static_cast<std::byte*>(::operator new[](bytes, std::align_val_t(alignment)));
    std::fill(memory, memory + bytes, std::byte{0});
    return Arena(memory, AlignedFree{alignment});
}

VoiceModelManager::VoiceModelManager()
{
    auto off = std::make_unique<VoiceModelOff>();
    // The index is set by hand because RegisterVoiceModel is not used here; entry 0 must exist
    // before any lookup falls back to it.
    off->SetRegistryIndex(0);
    mShortNames.emplace_back(off->GetShortName());
    mModels.push_back(std::move(off));
    VoiceModelRegistry::SetInstance(this);
    mPatchRemapper.Install();
}

VoiceModelManager::~VoiceModelManager()
{
    // No remap may reach the models while they go.
    mPatchRemapper.Uninstall();
    if (VoiceModelRegistry::GetInstance() == this)
        VoiceModelRegistry::SetInstance(nullptr);
    mVectorArena.reset();
    mPatchSlotArena.reset();
    while (!mModels.empty())
        mModels.pop_back();
    mShortNames.clear();
}

bool VoiceModelManager::RegisterVoiceModel(std::unique_ptr<VoiceModelBase> model)
{
    // Vectors point into an arena cut to the current maxima, so a larger model added later would
    // overrun its block.
    if (!model || IsVectorStorageAllocated())
        return false;
    if (FindVoiceModelIndex(model->GetTypeNumber()) != 0)
        return false;
    model->SetRegistryIndex(static_cast<int>(mModels.size()));
    // The name is copied to the same position the model will take, before the move below empties
    // the pointer.
    mShortNames.emplace_back(model->GetShortName());
    const VoiceBlockSizes sizes = model->GetBlockSizes();
    mMaxBlockSizes.subRate = std::max(mMaxBlockSizes.subRate, sizes.subRate);
    mMaxBlockSizes.audioRate = std::max(mMaxBlockSizes.audioRate, sizes.audioRate);
    mMaxBlockSizes.dsp = std::max(mMaxBlockSizes.dsp, sizes.dsp);
    const PatchSlotDataSizes slotSizes = model->GetPatchSlotDataSizes();
    mMaxPatchSlotSizes.first = std::max(mMaxPatchSlotSizes.first, slotSizes.first);
    mMaxPatchSlotSizes.second = std::max(mMaxPatchSlotSizes.second, slotSizes.second);
    mModels.push_back(std::move(model));
    return true;
}

int VoiceModelManager::FindVoiceModelIndex(int typeNumber) const
{
    for (std::size_t i = 1; i < mModels.size(); ++i)
        if (mModels[i]->GetTypeNumber() == typeNumber)
            return static_cast<int>(i);
    return 0;
}

int VoiceModelManager::FindVoiceModelIndexByName(const std::string& name) const
{
    for (std::size_t i = 1; i < mModels.size(); ++i)
        if (name == mModels[i]->GetDisplayName())
            return static_cast<int>(i);
    return 0;
}

VoiceModelBase& VoiceModelManager::FindVoiceModelByUuid(const Uuid& uuid) const
{
    for (const auto& model : mModels)
        if (model->GetTypeUuid() == uuid)
            return *model;
    // The constructor's entry keeps the list from being empty, so front() is valid.
    return *mModels.front();
}

VoiceModelBase* VoiceModelManager::GetVoiceModel(int index) const
{
    if (index < 0 || index >= GetVoiceModelCount())
        return nullptr;
    return mModels[static_cast<std::size_t>(index)].get();
}

const std::string& VoiceModelManager::GetShortName(int index) const
{
    if (index < 0 || index >= GetVoiceModelCount())
        return kNoName;
    return mShortNames[static_cast<std::size_t>(index)];
}

std::string VoiceModelManager::GetVoiceModelName(int index) const
{
    const VoiceModelBase* model = GetVoiceModel(index);
    return model ? model->GetDisplayName() : std::string();
}

Uuid VoiceModelManager::GetVoiceModelUuid(int index) const
{
    const VoiceModelBase* model = GetVoiceModel(index);
    return model ? model->GetTypeUuid() : Uuid();
}

void VoiceModelManager::AdvanceBlockPhases()
{
    // Entry 0 is skipped; its divider is 0, so its phase would stay 0 anyway.
    for (std::size_t i = 1; i < mModels.size(); ++i)
        mModels[i]->AdvanceBlockPhase();
}

std::uint32_t VoiceModelManager::GetMaxVoiceVectorCost() const
{
    std::uint32_t cost = 0;
    for (const auto& model : mModels)
        cost = std::max(cost, model->GetVoiceVectorCost());
    return cost;
}

std::uint32_t VoiceModelManager::GetMaxPatchFixedCost() const
{
    std::uint32_t cost = 0;
    for (const auto& model : mModels)
        cost = std::max(cost, model->GetPatchFixedCost());
    return cost;
}

std::size_t VoiceModelManager::GetVectorStride() const
{
    return RoundUp(mMaxBlockSizes.subRate, kVectorAlignment) + RoundUp(mMaxBlockSizes.audioRate, kVectorAlignment) +
           RoundUp(mMaxBlockSizes.dsp, kVectorAlignment);
}

void VoiceModelManager::AllocateVectorStorage(VoicePool& pool)
{
    const std::size_t count = pool.GetVectorCount();
    const std::size_t subRate = RoundUp(mMaxBlockSizes.subRate, kVectorAlignment);
    const std::size_t audioRate = RoundUp(mMaxBlockSizes.audioRate, kVectorAlignment);
    const std::size_t dsp = RoundUp(mMaxBlockSizes.dsp, kVectorAlignment);
    const std::size_t stride = subRate + audioRate + dsp;
    // A present arena is reused when it has room, since its stride can no longer change; a larger
    // pool gets a new arena, which frees the old one and the storage handed out from it.
    if (!mVectorArena || count > mVectorArenaCount) {
        // At least one byte, so that the arena also marks the storage as
        // allocated when every model is block-less.
        mVectorArena = AllocateArena(std::max<std::size_t>(stride * count, kVectorAlignment), kVectorAlignment);
        mVectorArenaCount = count;
    }
    std::byte* next = mVectorArena.get();
    for (std::size_t i = 0; i < count; ++i) {
        SoundingVoiceVector::Storage& storage = pool.GetVectorAt(i).GetStorage();
        // Sizes 20, 40 and 0 round to 32, 48 and 0: vector 1 starts at byte 80, its audio-rate
        // block at 112, and its DSP pointer is null.
        storage.subRate = subRate ? next : nullptr;
        storage.subRateSize = subRate;
        storage.audioRate = audioRate ? next + subRate : nullptr;
        storage.audioRateSize = audioRate;
        storage.dsp = dsp ? next + subRate + audioRate : nullptr;
        storage.dspSize = dsp;
        next += stride;
    }
}

void VoiceModelManager::AllocatePatchSlotStorage()
{
    const std::size_t first = RoundUp(mMaxPatchSlotSizes.first, kPatchSlotAlignment);
    const std::size_t second = RoundUp(mMaxPatchSlotSizes.second, kPatchSlotAlignment);
    // Pointers handed out earlier by GetPatchSlotStorage end here, even when the new sizes are the
    // same.
    mPatchSlotArena.reset();
    if (first + second == 0)
        return;
    mPatchSlotArena = AllocateArena((first + second) * kPatchSlotCount, kPatchSlotAlignment);
}

void* VoiceModelManager::GetPatchSlotStorage(int slot, int area) const
{
    if (!mPatchSlotArena || slot < 0 || slot >= kPatchSlotCount || area < 0 || area > 1)
        return nullptr;
    const std::size_t first = RoundUp(mMaxPatchSlotSizes.first, kPatchSlotAlignment);
    const std::size_t second = RoundUp(mMaxPatchSlotSizes.second, kPatchSlotAlignment);
    if ((area == 0 ? first : second) == 0)
        return nullptr;
    // Both areas of a slot lie side by side: with sizes 64 and 128, slot 2's area 1 starts at 2 *
    // 192 + 64 = 448.
    return mPatchSlotArena.get() + static_cast<std::size_t>(slot) * (first + second) + (area == 0 ? 0 : first);
}

std::uint64_t VoiceModelManager::SizeSynthesisBudget(SystemCost& cost, std::uint32_t cycleBudgetPerCore,
                                                     int voiceCount) const
{
    SynthesisCostBudget rule;
    rule.cycleBudgetPerCore = cycleBudgetPerCore;
    rule.synthesisThreads = AudioThreadManager::kSynthesisThreadCount;
    rule.voiceCount = voiceCount;
    rule.voiceVectorCost = GetMaxVoiceVectorCost();
    rule.patchFixedCost = GetMaxPatchFixedCost();
    rule.patchSlots = kPatchSlotCount;
    const std::uint64_t budget = rule.Compute();
    cost.SetBudgetSize(FixedCostKind::SYNTHESIS, budget);
    return budget;
}

void VoiceModelManager::AllocateEngineStorage(VoicePool& pool, SystemCost& cost, int voiceCount)
{
    // Both storages and the budget depend on the registered models, so registration has to be
    // finished before this call.
    AllocateVectorStorage(pool);
    AllocatePatchSlotStorage();
    CpuInfo& cpu = CpuInfo::GetInstance();
    if (!cpu.IsMeasured())
        cpu.MeasureCycleBudget();
    SizeSynthesisBudget(cost, cpu.GetCycleBudget(), voiceCount);
}

} // namespace Quorvane
