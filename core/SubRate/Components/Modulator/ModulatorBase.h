#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "Engine/Context/Float4.h"
#include "Storage/ServerObject.h"
#include "SubRate/Components/Modulator/ModulatorBaseSubRateParams.h"

namespace ZarnProtocolMessage {
class Modulator;
}

namespace Quorvane {

class ModulationContext;
class ModulationSourceData;
class Voice;

// Bytes of storage that every modulator params block must fit in: a common
// slot keeps one such area, and a voice vector keeps one per voice slot
// index. ConstructSubRateParams checks each model's block against it when
// the model is compiled.
inline constexpr std::size_t kModulatorParamsStorageSize = 1024;

// Storage for one params block of any model.
struct alignas(16) ModulatorParamsStorage {
    unsigned char bytes[kModulatorParamsStorageSize];
};

// Builds a block of type P in `memory` (a ModulatorParamsStorage).
template <class P>
P* ConstructSubRateParams(void* memory)
{
    static_assert(sizeof(P) <= kModulatorParamsStorageSize, "modulator params block too large for its storage");
    static_assert(alignof(P) <= alignof(ModulatorParamsStorage), "modulator params block over-aligned");
    return ::new (memory) P();
}

// Source categories of the modulator models; they index the filtered source
// lists.
enum ModulatorSourceCategory : int {
    kSourceCategoryOff = 0,
    kSourceCategoryEG = 1,
    kSourceCategoryLFO = 2,
    kSourceCategoryKeyTrack = 3,
    kSourceCategoryOther = 4,
};

// A modulator model: a tree object holding the model's parameters. Its
// running state lives outside it, in a params block per voice vector or per
// channel that the model builds (CreateSubRateParams) in storage the slot
// provides; the slot then steps it once per block.
//
// The object's name is the model's type text. The step interval is the
// number of 64-frame blocks per model step (the lists pass 1: 750 steps per
// second).
//
// Threads: the tree object is edited on the control side under the
// object-tree lock. CreateSubRateParams, ProcessSubRate, RestartLane,
// StartLanes, ReleaseLane, IsRunning, IsAvailable and HasOutput run on the
// audio side (the sub-rate pass or a synthesis thread): no allocation, lock
// or system call.
class ModulatorBase : public ServerObject {
public:
    // `context` is the modulation context of the owning slot (its selectors
    // resolve there); it may be null for a model outside any slot.
    ModulatorBase(const char* typeName, ModulationContext* context, int stepInterval);

    // The sixteen model operations, in their fixed order.
    virtual ModulatorBaseSubRateParams* CreateSubRateParams(void* memory) = 0;
    virtual const char* GetTypeName() const = 0;
    virtual const char* GetDisplayName() const { return GetTypeName(); }
    virtual int GetSourceCategory() const { return kSourceCategoryOther; }
    // Called by a voice slot for each vector the patch prepares.
    virtual void PrepareSubRateParams(ModulatorBaseSubRateParams& params) {}
    // The once-per-block step of the lanes of `laneMask`.
    virtual void ProcessSubRate(const ModulationSourceData& data, ModulatorBaseSubRateParams& params, Float4 laneMask) = 0;
    // True: a voice starting while another voice of its note sounds takes
    // over that voice's state (StartLanes) instead of restarting.
    virtual bool IsRunning(Voice& voice) { return false; }
    // Starts the voice's lane from `other`'s lane `otherLane`.
    virtual void StartLanes(Voice& voice, ModulatorBaseSubRateParams& params, ModulatorBaseSubRateParams& other,
                            int otherLane)
    {
    }
    // Note-off of the voice's lane.
    virtual void ReleaseLane(Voice& voice, ModulatorBaseSubRateParams& params) {}
    virtual bool IsAvailable(const ModulationSourceData& data) { return true; }
    virtual bool HasOutput(int outputIndex) const { return outputIndex == 0; }
    virtual const char* GetOutputName(int outputIndex) const { return ""; }
    // Cycles per block that a common slot reserves for the model.
    virtual std::uint32_t GetFixedCost() const = 0;
    virtual void IncrementUsedAsBuiltInModulation() {}
    virtual void DecrementUsedAsBuiltInModulation() {}
    // Starts one lane afresh (note-on, or after the slot rebuilt the block).
    virtual void RestartLane(const ModulationSourceData& data, ModulatorBaseSubRateParams& params, int lane) {}

    // The model's own operations after the sixteen: its member of a slot's
    // Modulator message. The slot has set the member of the model's type
    // already; reading finds that member's default when another is set.
    // Models without settings do nothing.
    virtual void WriteToModulatorMessage(ZarnProtocolMessage::Modulator& message) {}
    virtual void ReadFromModulatorMessage(const ZarnProtocolMessage::Modulator& message) {}

    int GetStepInterval() const { return mStepInterval; }
    // The context the model's selectors resolve in (null outside a slot).
    ModulationContext* GetModulationContext() override;

private:
    ModulationContext* const mSourceContext;
    const int mStepInterval;
};

} // namespace Quorvane
