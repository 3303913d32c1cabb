#pragma once

#include "Storage/DynamicSizeObjectGroup.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Modulation/BuiltInModulation.pb.h"
#include "SubRate/Modulation/ModulationBase.h"

namespace Quorvane {

// A fixed modulation that a component (filter, pitch, amplifier) owns for
// one of its parameters, with an open-ended list "Intensity Modulations" of
// modulations of its own intensity. Children in order: "Source",
// "Intensity", "Intensity Modulations". Stored as message BuiltInModulation.
//
// The intensity modulations' intensities use the built-in's intensity
// descriptor, so their contributions add to the built-in's scaled intensity
// in the same units. Each new intensity modulation gets an alias row in the
// matrix of the built-in's context.
//
// Threads: see ModulationBase; the list is read on the audio side through
// its published child list.
class BuiltInModulation : public TypedStorableObjectBase<ZarnProtocolMessage::BuiltInModulation, ModulationBase> {
public:
    // An intensity modulation: a source and an intensity only.
    class SimpleIntensityModulation : public ModulationBase {
    public:
        SimpleIntensityModulation(const char* name, BuiltInModulation& owner);

        // The cached scaled intensity, as ModulationBase's.
        Float4 GetScaledIntensity(ParameterBase*, const ModulationSourceData&, int) final
        {
            return Float4(GetCachedScaledIntensity());
        }
        // The same, as ModulationValueOf reads it.
        template <class Data>
        Float4 ReadScaledIntensity(ParameterBase*, const Data&, int)
        {
            return Float4(GetCachedScaledIntensity());
        }
        // ModulationBase's contribution, this class's intensity called
        // directly.
        template <class Data>
        [[gnu::always_inline]] Float4 GetContribution(ParameterBase* owner, const Data& data)
        {
            return ModulationValueOf(*this, owner, data);
        }
    };

    // "Intensity Modulations": SimpleIntensityModulation children named by
    // their index, any number.
    class SimpleIntensityModulationList : public DynamicSizeObjectGroupBase {
    public:
        explicit SimpleIntensityModulationList(BuiltInModulation& owner);

        const char* GetChildStorageTypeName() override { return "Modulation"; }
        Object* CreateChild(int index) override;
        // Alias rows for the new children, then the renaming.
        void HandleChildrenAdded(int index, int count) override;

    private:
        BuiltInModulation& mOwner;
    };

    // The built-in modulation of `target` (a parameter of the component) on
    // `context`, its source selector with `filterIndex`.
    BuiltInModulation(const char* name, ParameterBase* target, ModulationContext* context, int filterIndex = -1);
    ~BuiltInModulation() override;

    // The cached scaled intensity plus, lane by lane, every intensity
    // modulation's GetModulationValue. Audio side.
    Float4 GetScaledIntensity(ParameterBase* owner, const ModulationSourceData& data, int sourceId) final
    {
        return ReadScaledIntensity(owner, data, sourceId);
    }
    // The same inline, for any `Data`.
    template <class Data>
    [[gnu::always_inline]] Float4 ReadScaledIntensity(ParameterBase* owner, const Data& data, int)
    {
        Float4 intensity(GetCachedScaledIntensity());
        const ChildList* children = mIntensityModulations.GetChildList();
        if (children == nullptr)
            return intensity;
        const std::size_t count = children->size();
        for (std::size_t i = 0; i < count; ++i)
            intensity += static_cast<SimpleIntensityModulation*>((*children)[i])->GetContribution(owner, data);
        return intensity;
    }
    // ModulationBase's contribution, this class's intensity called directly
    // (inline where the class is known: the modulation sum reads it so).
    template <class Data>
    [[gnu::always_inline]] Float4 GetContribution(ParameterBase* owner, const Data& data)
    {
        return ModulationValueOf(*this, owner, data);
    }
    using ModulationBase::GetModulationValue;
    // A derived class that changes it sets the contribution tag back to
    // kVirtualContribution.
    Float4 GetModulationValue(ParameterBase& parent, const ModulationSourceData* data) override
    {
        return data != nullptr ? GetContribution(&parent, *data) : Float4();
    }
    // 0 without a source, else 300 × (1 + intensity modulations).
    int GetFixedCost() override;

    // The target's descriptor changed: the built-in and its intensity
    // modulations re-take their descriptors.
    void AttachIntensityDescriptor(ParameterBase& parent) override;

    // `modulation` as ModulationBase writes it, then one
    // `intensity_modulation` entry per intensity modulation.
    void WriteToMessage(ZarnProtocolMessage::BuiltInModulation& message);
    // `modulation`, then the intensity modulations replaced (DIRECT) by one
    // per stored entry, each reading its entry.
    void ReadFromMessage(const ZarnProtocolMessage::BuiltInModulation& message);
    using ModulationBase::ReadFromMessage;
    using ModulationBase::WriteToMessage;
    void Store(ZarnProtocolMessage::BuiltInModulation& message) const override;
    void Recall(const ZarnProtocolMessage::BuiltInModulation& message) override;

    SimpleIntensityModulationList& GetIntensityModulations() { return mIntensityModulations; }
    int GetIntensityModulationCount() { return mIntensityModulations.GetNumChildren(); }

private:
    SimpleIntensityModulationList mIntensityModulations;
};

} // namespace Quorvane
