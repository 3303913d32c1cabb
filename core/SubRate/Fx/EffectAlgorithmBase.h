#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "SubRate/Fx/EffectCreationRecord.h"

namespace Quorvane {

class EffectBase;
class EffectBaseAudioRateParams;
class EffectDspBase;

// One kind of insert effect: a stateless factory and property sheet. It
// creates the effect's control-side object, builds the effect's DSP object
// and audio-rate parameter block in place in memory the audio side owns, and
// says what one running instance costs and needs.
//
// One instance per kind, owned by the EffectAlgorithmManager and never
// destroyed while the engine runs. Its operations are reads that any thread
// may make (ConstructDsp and ConstructAudioRateParams also on the audio
// threads: they build in place and allocate nothing).
class EffectAlgorithmBase {
public:
    using UuidBytes = std::array<std::uint8_t, 16>;

    // Stores the type UUID; registry index 0 until registered.
    explicit EffectAlgorithmBase(const UuidBytes& uuid) : mUuid(uuid) {}
    EffectAlgorithmBase(const EffectAlgorithmBase&) = delete;
    EffectAlgorithmBase& operator=(const EffectAlgorithmBase&) = delete;

    // ----- Virtual operations, in their fixed order. -----

    virtual ~EffectAlgorithmBase() = default;
    // A new effect object, owned by the caller.
    virtual std::unique_ptr<EffectBase> CreateEffect(const EffectCreationRecord& record) const = 0;
    // The DSP object, constructed in `area` (the slot's DSP area).
    virtual EffectDspBase* ConstructDsp(void* area) const = 0;
    // The audio-rate parameter block, constructed in `area`.
    virtual EffectBaseAudioRateParams* ConstructAudioRateParams(void* area) const = 0;
    virtual std::uint32_t GetTypeNumber() const = 0;
    // Null for an effect without category.
    virtual const char* GetCategory() const = 0;
    virtual const char* GetDisplayName() const = 0;
    virtual const UuidBytes& GetUuid() const { return mUuid; }
    virtual std::uint32_t GetAudioRateParamsSize() const = 0;
    // In the units of the engine's mixer cost budget.
    virtual std::uint32_t GetFixedCost() const = 0;
    // True: the slot zeroes its whole DSP area before ConstructDsp.
    virtual bool ClearsDspArea() const = 0;
    // True: the slot zeroes GetDelayMemoryWords words of its delay memory
    // before the effect starts.
    virtual bool ClearsDelayMemory() const = 0;
    // 32-bit words of delay memory (0 = none).
    virtual std::uint32_t GetDelayMemoryWords() const = 0;

    // ----- Registry. -----

    std::uint32_t GetRegistryIndex() const { return mRegistryIndex; }
    // Set by the registry when the algorithm is registered.
    void SetRegistryIndex(std::uint32_t index) { mRegistryIndex = index; }

private:
    const UuidBytes mUuid;
    std::uint32_t mRegistryIndex = 0;
};

} // namespace Quorvane
