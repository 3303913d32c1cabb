#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "Storage/TypedStorableObjectBase.h"
#include "System/MakerUuid.h"
#include "SubRate/Fx/EffectAlgorithmBase.h"
#include "SubRate/Fx/EffectBase.h"
#include "SubRate/Fx/EffectBaseAudioRateParams.h"
#include "SubRate/Fx/EffectDspBase.h"
#include "SubRate/Fx/EffectSlotBlock.h"
#include "SubRate/Fx/EffectSlotFader.h"

namespace Quorvane {

// The four classes of an insert effect, each on its base here, so that an
// effect writes only its own parts:
//
//   class XAudioRateParams : public EffectAudioRateParams<XAudioRateParams> {
//       // the block's own fields
//   };
//   class XEffectDsp : public EffectDsp<XAudioRateParams> {
//       void Process(EffectSlotFader&, const float*, float*) override;
//       void Reset(EffectSlotFader&) override;
//   };
//   class EffectX : public Effect<ZarnProtocolMessage::XEffect> {
//       // parameters, Store/Recall, ComputeWetDry bound to one law,
//       // ComputeAudioRateParams
//   };
//   class EffectAlgorithmX : public EffectAlgorithm<EffectX, XAudioRateParams, XEffectDsp> {
//   public:
//       EffectAlgorithmX() : EffectAlgorithm({type, "Name", "Category", cost, delay words, false, false}) {}
//   };
//
// The algorithm checks at compile time that the DSP object fits the slot's
// DSP area and the parameter block the control block's room.

// The properties of an algorithm's table row.
struct EffectAlgorithmProperties {
    std::uint32_t typeNumber;
    const char* displayName;
    // Null for an effect without category.
    const char* category;
    std::uint32_t fixedCost;
    std::uint32_t delayMemoryWords;
    bool clearsDspArea;
    bool clearsDelayMemory;
};

// A parameter block whose CopyInto copies the whole `Derived` by value.
template <class Derived, class Base = EffectBaseAudioRateParams>
class EffectAudioRateParams : public Base {
public:
    EffectBaseAudioRateParams* CopyInto(void* area) const override
    {
        return ::new (area) Derived(static_cast<const Derived&>(*this));
    }
};

// A DSP object reading parameter blocks of type `Params`.
template <class Params>
class EffectDsp : public EffectDspBase {
protected:
    static const Params& GetParams(const EffectSlotFader& fader) { return fader.GetParamsAs<Params>(); }
};

// An effect object stored as the message `Msg`.
template <class Msg>
class Effect : public TypedStorableObjectBase<Msg, EffectBase> {
public:
    using TypedStorableObjectBase<Msg, EffectBase>::TypedStorableObjectBase;
};

// The algorithm of an effect built from the other three classes.
template <class EffectT, class ParamsT, class DspT>
class EffectAlgorithm : public EffectAlgorithmBase {
    static_assert(std::is_base_of_v<EffectBase, EffectT>, "an effect derives from EffectBase");
    static_assert(std::is_base_of_v<EffectBaseAudioRateParams, ParamsT>, "a block derives from the base block");
    static_assert(std::is_base_of_v<EffectDspBase, DspT>, "a DSP derives from EffectDspBase");
    static_assert(sizeof(ParamsT) <= EffectSlotBlock::kParamsRoom && alignof(ParamsT) <= 16,
                  "the parameter block must fit the slot block's room");
    static_assert(sizeof(DspT) <= EffectSlotFader::kDspAreaSize && alignof(DspT) <= 64,
                  "the DSP object must fit the slot's DSP area");

public:
    explicit EffectAlgorithm(const EffectAlgorithmProperties& properties)
        : EffectAlgorithmBase(MakeMakerUuid(properties.typeNumber)), mProperties(properties)
    {
    }

    // The effect gets the record with this algorithm in it.
    std::unique_ptr<EffectBase> CreateEffect(const EffectCreationRecord& record) const override
    {
        EffectCreationRecord own = record;
        own.algorithm = this;
        return std::make_unique<EffectT>(own);
    }
    EffectDspBase* ConstructDsp(void* area) const override { return ::new (area) DspT(); }
    EffectBaseAudioRateParams* ConstructAudioRateParams(void* area) const override
    {
        return ::new (area) ParamsT();
    }
    std::uint32_t GetTypeNumber() const override { return mProperties.typeNumber; }
    const char* GetCategory() const override { return mProperties.category; }
    const char* GetDisplayName() const override { return mProperties.displayName; }
    std::uint32_t GetAudioRateParamsSize() const override { return sizeof(ParamsT); }
    std::uint32_t GetFixedCost() const override { return mProperties.fixedCost; }
    bool ClearsDspArea() const override { return mProperties.clearsDspArea; }
    bool ClearsDelayMemory() const override { return mProperties.clearsDelayMemory; }
    std::uint32_t GetDelayMemoryWords() const override { return mProperties.delayMemoryWords; }

private:
    const EffectAlgorithmProperties mProperties;
};

} // namespace Quorvane
