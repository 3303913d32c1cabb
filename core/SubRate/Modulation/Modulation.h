#pragma once

#include "Parameter/StringParameter.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Modulation/Modulation.pb.h"
#include "SubRate/Modulation/ModulationBase.h"

namespace Quorvane {

// A modulation that a user adds to a modulatable parameter (one child of
// the parameter, named by its index). Besides "Source" and "Intensity" it
// has "Intensity Mod Source", a second, unfiltered selector whose value
// scales the intensity, and "Notes", a free text. Children in order:
// "Source", "Intensity", "Intensity Mod Source", "Notes". Stored as message
// Modulation.
//
// Parameters make their modulations through the factory that
// InstallModulationFactory installs; an int parameter's new modulation
// enters the modulation matrix of the parameter's context as a dynamic row.
//
// Threads: see ModulationBase.
class Modulation : public TypedStorableObjectBase<ZarnProtocolMessage::Modulation, ModulationBase> {
public:
    // The modulation of `target` (its parent to be) on `context`.
    Modulation(const char* name, ParameterBase* target, ModulationContext* context);

    // With an Intensity Mod Source id of 0 the cached scaled intensity;
    // otherwise that × the intensity source's value (its output by the id),
    // zeros when that source is unresolved or Off. Audio side.
    Float4 GetScaledIntensity(ParameterBase* owner, const ModulationSourceData& data, int sourceId) final
    {
        return ReadScaledIntensity(owner, data, sourceId);
    }
    // The same inline, for any `Data`.
    template <class Data>
    [[gnu::always_inline]] Float4 ReadScaledIntensity(ParameterBase*, const Data& data, int)
    {
        const Float4 scaled(GetCachedScaledIntensity());
        const int id = mIntensityModSource.GetSourceId();
        if (id == ModulationSourceId::kOff)
            return scaled;
        Float4 value;
        if (!ReadSource(mIntensityModSource.ResolveSource(), data, id, value))
            return Float4();
        return scaled * value;
    }
    // ModulationBase's contribution, this class's intensity called directly
    // (inline where the class is known: the modulation sum reads it so).
    template <class Data>
    [[gnu::always_inline]] Float4 GetContribution(ParameterBase* owner, const Data& data)
    {
        return ModulationValueOf(*this, owner, data);
    }
    using ModulationBase::GetModulationValue;
    // Final: the modulation sum computes GetContribution in its place.
    Float4 GetModulationValue(ParameterBase& parent, const ModulationSourceData* data) final
    {
        return data != nullptr ? GetContribution(&parent, *data) : Float4();
    }

    int GetIntensityModSourceId() const override { return mIntensityModSource.GetSourceId(); }
    int GetIntensityModulationSelectorNumber() const override { return mIntensityModSource.GetSourceId(); }

    // ModulationBase's fields, then `intensity_mod_source` with its output
    // index also in `intensity_mod_source_output_index`, and `notes`.
    void WriteToMessage(ZarnProtocolMessage::Modulation& message) override;
    void ReadFromMessage(const ZarnProtocolMessage::Modulation& message) override;
    void Store(ZarnProtocolMessage::Modulation& message) const override;
    void Recall(const ZarnProtocolMessage::Modulation& message) override;

    // Adds a dynamic row to the matrix of the parent's context (int
    // parameters only call it).
    void ModulationInserted(ParameterBase& parent) override;

    ModulationSourceSelector& GetIntensityModSource() { return mIntensityModSource; }
    StringParameter& GetNotes() { return mNotes; }

    // The factory for SetParameterModulationFactory: a Modulation of
    // `parent` on the parent's modulation context.
    static ParameterModulation* Create(ParameterBase& parent, const char* name);

private:
    ModulationSourceSelector mIntensityModSource;
    StringParameter mNotes;
};

// Makes every parameter create Modulation children from now on (in place of
// the stand-in StoredModulation). The program calls it at start-up, before
// the object tree is built; test programs of this layer install it too.
void InstallModulationFactory();

} // namespace Quorvane
