#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Storage/Uuid.h"

namespace Quorvane {

class ProgramPatchBase;
class ProgramPatchOwner;
class VoiceAudioRateParamsBase;
class VoiceDspBase;
class VoiceSubRateParamsBase;

// Storage sizes, in bytes, of a voice model's three per-vector blocks.
struct VoiceBlockSizes {
    std::size_t subRate = 0;
    std::size_t audioRate = 0;
    std::size_t dsp = 0;
};

// Sizes, in bytes, of the two data areas a patch of a model keeps per patch
// slot.
struct PatchSlotDataSizes {
    std::size_t first = 0;
    std::size_t second = 0;
};

// One kind of voice: it creates the program patches that hold a layer's
// settings and builds the three blocks every voice vector playing such a
// patch needs (sub-rate parameters, audio-rate parameters, voice DSP) in the
// storage the vector provides.
//
// Identity: a type number and the type UUID made from it (the maker UUID of
// kind 7: "Zarn", 00 00 00 00 00 07 00 00, the number as 32-bit little
// endian). The registry index is the model's position in the
// VoiceModelManager. The block phase counts blocks modulo the block divider;
// the patches' per-block hook runs when their phase matches (never with a
// divider of 0).
//
// Threads: the identity and the answers are constant after registration
// (any thread); the Create... operations run on the sub-rate pass (blocks)
// and the control side (patches); the block phase is advanced by the audio
// side and read by the synthesis threads.
class VoiceModelBase {
public:
    virtual ~VoiceModelBase();
    VoiceModelBase(const VoiceModelBase&) = delete;
    VoiceModelBase& operator=(const VoiceModelBase&) = delete;

    virtual int GetTypeNumber() const = 0;
    virtual const char* GetDisplayName() const = 0;
    virtual const char* GetShortName() const = 0;
    // MIDI channels a patch accepts, counted from channel 0.
    virtual int GetMidiChannelCount() const { return 1; }
    virtual VoiceBlockSizes GetBlockSizes() const = 0;
    virtual PatchSlotDataSizes GetPatchSlotDataSizes() const { return {}; }
    // A new program patch of this model for `owner` (may be null). Control
    // side.
    virtual std::unique_ptr<ProgramPatchBase> CreatePatch(ProgramPatchOwner* owner) = 0;
    // The blocks, built in `storage` (at least GetBlockSizes' size, aligned
    // to 16); null for a model without them. Sub-rate pass.
    virtual VoiceSubRateParamsBase* CreateSubRateParams(void* storage) = 0;
    virtual VoiceAudioRateParamsBase* CreateAudioRateParams(void* storage) = 0;
    virtual VoiceDspBase* CreateDsp(void* storage) = 0;
    // Synthesis cost of one voice vector and fixed cost of one active patch,
    // in fixed-cost units (cycles per block; see VoiceModelManager).
    virtual std::uint32_t GetVoiceVectorCost() const = 0;
    virtual std::uint32_t GetPatchFixedCost() const = 0;
    // Points the multisample references inside a stored patch's data from
    // `from` to `to`; returns how many it changed.
    virtual int RemapMultiSampleReferences(std::string& patchData, const Uuid& from, const Uuid& to) { return 0; }
    // The sound library's remap of a stored patch's data: points its
    // multisample references through `table` (old UUID to new UUID),
    // appending the remap's lines to `log`; returns how many it changed. The
    // default (the product's models) changes nothing and answers 0.
    virtual int RemapMultiSampleReferences(std::string& patchData, const std::map<Uuid, Uuid>& table,
                                           std::string& log)
    {
        return 0;
    }

    int GetBlockDivider() const { return mBlockDivider; }
    // -1 until the manager registers the model.
    int GetRegistryIndex() const { return mRegistryIndex; }
    const Uuid& GetTypeUuid() const { return mTypeUuid; }
    int GetBlockPhase() const { return mBlockPhase.load(std::memory_order_relaxed); }
    // The phase's step of one block: + 1 while below divider - 1, else 0.
    void AdvanceBlockPhase();

    // The type UUID of type number `typeNumber`.
    static Uuid MakeTypeUuid(int typeNumber);

protected:
    VoiceModelBase(int blockDivider, int typeNumber);

private:
    friend class VoiceModelManager;
    void SetRegistryIndex(int index) { mRegistryIndex = index; }

    const int mBlockDivider;
    int mRegistryIndex = -1;
    const Uuid mTypeUuid;
    std::atomic<int> mBlockPhase{0};
};

} // namespace Quorvane
