#pragma once

#include <atomic>

#include "Engine/Context/Float4.h"
#include "Parameter/IntParameter.h"
#include "Parameter/ModulationValuePair.h"
#include "Parameter/ParameterModulation.h"
#include "SubRate/Components/Modulator/DynamicVoiceModulator.h"
#include "SubRate/Modulation/ChannelModulationSources.h"
#include "SubRate/Modulation/Descriptors/ModulationSource.h"
#include "SubRate/Modulation/MacroModulationSource.h"
#include "SubRate/Modulation/ModulationSourceId.h"
#include "SubRate/Modulation/ModulationSourceSelector.h"

namespace ZarnProtocolMessage {
class Modulation;
class Value;
} // namespace ZarnProtocolMessage

namespace Quorvane {

class ModulationContext;
class ModulationIntensityParameterDescriptor;
class ModulationSource;
class ModulationSourceData;

// One source routed to one target parameter with an intensity: the
// selector "Source" and the int parameter "Intensity", whose descriptor is
// the target's modulation-intensity descriptor. The contribution per lane is
// source value × scaled intensity, where the scaled intensity is Intensity ×
// the intensity descriptor's scale (its reciprocal of the target's larger
// modulation bound), so contributions are in the target's normalised units.
//
// Threads. Construction, edits, storage and descriptor re-assignment run on
// the control side under the object-tree lock. GetModulationValue,
// GetModulationValuePair, GetScaledIntensity and IsSourceAvailable run on
// the audio side ("Main Audio", "Synthesis"): no lock, no allocation, no
// system call; they read the cached scaled intensity (an atomic the control
// side writes) and the selector's published source.
class ModulationBase : public ParameterModulation {
public:
    // The intensity descriptor is the target descriptor's modulation
    // intensity descriptor or, for a target that is itself an intensity (an
    // intensity modulation of a built-in modulation), that intensity's own
    // descriptor. `context` may be null (nothing resolves then); the source
    // selector uses filter index `filterIndex` (-1: all sources).
    ModulationBase(const char* name, ParameterBase* target, ModulationContext* context, int filterIndex);
    ~ModulationBase() override;

    // ----- The modulation's own operations, in their fixed order. -----

    // The intensity per lane for source id `sourceId`: the cached scaled
    // intensity in every lane here. Audio side.
    virtual Float4 GetScaledIntensity(ParameterBase* owner, const ModulationSourceData& data, int sourceId);
    // GetScaledIntensity as the contribution reads it: a class whose
    // intensity is final hides this with its own inline reading of any
    // `Data` (ModulationSourceData or SoundingVoiceVector). Audio side.
    template <class Data>
    Float4 ReadScaledIntensity(ParameterBase* owner, const Data& data, int sourceId)
    {
        return GetScaledIntensity(owner, SourceDataReads::AsData(data), sourceId);
    }
    // True only for 0.
    virtual bool IsZero(int value) const { return value == 0; }
    // Fixed synthesis cost of the modulation: 300 with a source, else 0.
    virtual int GetFixedCost();

    // ----- Contributions (audio side). -----

    // id 0 or an unresolved or Off source: zeros; else source value (output
    // index from the id) × GetScaledIntensity, lane by lane.
    Float4 GetModulationValue(ParameterBase* owner, const ModulationSourceData& data)
    {
        return ModulationValueOf(*this, owner, data);
    }
    // The same with the source's value pair; the second vector is the
    // source's second × intensity (zeros for sources without one).
    ModulationValuePair GetModulationValuePair(ParameterBase* owner, const ModulationSourceData& data);
    bool IsSourceAvailable(const ModulationSourceData& data);

    // ParameterModulation: the same; zeros and false for null data.
    Float4 GetModulationValue(ParameterBase& parent, const ModulationSourceData* data) override;
    ModulationValuePair GetModulationValuePair(ParameterBase& parent, const ModulationSourceData* data) override;
    bool IsSourceAvailable(const ModulationSourceData* data) override;
    int GetSourceSelectorNumber() const override { return mSource.GetSourceId(); }

    // ----- Control side. -----

    // `source` (by the selector), `source_output_index`, `intensity` (the
    // Intensity's storage value as a Value of its kind).
    void WriteToMessage(ZarnProtocolMessage::Modulation& message) override;
    // Source from `source` with `source_output_index` as the offset, then
    // Intensity from `intensity` converted to the kind the descriptor stores
    // 0 as; DIRECT.
    void ReadFromMessage(const ZarnProtocolMessage::Modulation& message) override;
    // The target's descriptor changed: re-take the intensity descriptor, give
    // it to Intensity and recompute the scaled intensity; Intensity's value
    // stays (clipped by the new range).
    void AttachIntensityDescriptor(ParameterBase& parent) override;

    // The context whose matrix shows this modulation: from the modulation's
    // context outwards, the first that answers the Source id or the
    // Intensity Mod Source id through its own FindModulationSource, else the
    // outermost one. Null without a context.
    ModulationContext* GetOwningContext();
    // The source id of the intensity mod source; 0 here.
    virtual int GetIntensityModSourceId() const { return 0; }

    ModulationSourceSelector& GetSource() { return mSource; }
    IntParameter& GetIntensity() { return mIntensity; }
    // The context given at construction, else the parent's.
    ModulationContext* GetModulationContext() override;
    ModulationIntensityParameterDescriptor* GetIntensityDescriptor() const { return mIntensityDescriptor; }
    float GetCachedScaledIntensity() const { return mScaledIntensity.load(std::memory_order_relaxed); }

    // Recomputes the cached scaled intensity.
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    // The stored Value as a parameter value of the kind `descriptor` stores 0
    // as (an integer read for a float becomes that float, a float read for
    // an integer its nearest integer; an empty Value is 0 of that kind).
    static ParameterValue ReadStoredIntensity(const ZarnProtocolMessage::Value& stored,
                                              const ParameterDescriptor& descriptor);
    // A storage value into a Value of its own kind.
    static void WriteStoredIntensity(const ParameterValue& stored, ZarnProtocolMessage::Value& value);

protected:
    // Reads the sources of its kept terms as the contributions read them.
    friend class ModulationTermCache;

    // GetModulationValue with `self`'s ReadScaledIntensity: a class whose
    // GetScaledIntensity is final has it read without a virtual call.
    template <class Self, class Data>
    [[gnu::always_inline]] static Float4 ModulationValueOf(Self& self, ParameterBase* owner, const Data& data)
    {
        ModulationSourceSelector& selector = self.GetSource();
        const int id = selector.GetSourceId();
        if (id == ModulationSourceId::kOff)
            return Float4();
        const Float4 intensity = self.ReadScaledIntensity(owner, data, id);
        Float4 value;
        if (!ReadSource(selector.ResolveSource(), data, id, value))
            return Float4();
        return value * intensity;
    }

    // The four lanes of `source` for source id `id` (its output index) into
    // `value`; false, leaving `value`, for a null source or one of category
    // Off. The channel sources, macros and voice modulator slots are read
    // without virtual calls, inlined into every caller so that each call
    // site keeps its own branches; `Data` is ModulationSourceData or
    // SoundingVoiceVector (a vector known as one). Audio side.
    template <class Data>
    [[gnu::always_inline]] static bool ReadSource(const ModulationSource* source, const Data& data, int id,
                                                  Float4& value)
    {
        if (source == nullptr) [[unlikely]]
            return false;
        using Kind = ModulationSource::Kind;
        const Kind kind = source->GetKind();
        if (kind == Kind::kUnipolarController) {
            value = static_cast<const ChannelModulationSources::Controller<false>*>(source)->Read(data);
            return true;
        }
        if (kind == Kind::kMacro) {
            value = static_cast<const MacroModulationSource*>(source)->ReadValue(data);
            return true;
        }
        if (kind == Kind::kVoiceModulator)
            return static_cast<const DynamicVoiceModulator*>(source)->ReadOutput(
                data, ModulationSourceId::OutputIndexOf(id), value);
        if (ChannelModulationSources::IsVelocityKind(kind)) {
            value = ChannelModulationSources::ReadVelocityKind(*source, data);
            return true;
        }
        if (kind == Kind::kNoteNumber) {
            value = ChannelModulationSources::NoteNumber::Read(data);
            return true;
        }
        if (kind != Kind::kVirtual) {
            value = ChannelModulationSources::ReadValue(*source, data);
            return true;
        }
        if (source->GetCategory() == ModulationSource::CATEGORY_OFF)
            return false;
        value = source->GetValue(SourceDataReads::AsData(data), ModulationSourceId::OutputIndexOf(id));
        return true;
    }

    static ModulationIntensityParameterDescriptor* IntensityDescriptorOf(ParameterBase* target);
    void UpdateScaledIntensity();

    ModulationContext* const mContext;

private:
    ModulationIntensityParameterDescriptor* mIntensityDescriptor;
    ModulationSourceSelector mSource;
    IntParameter mIntensity;
    std::atomic<float> mScaledIntensity{0.0f};
};

} // namespace Quorvane
