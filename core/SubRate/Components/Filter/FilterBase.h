#pragma once

#include <memory>

#include "Engine/Context/Float4.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "SubRate/Components/Filter/FilterBaseAudioRateParams.h"
#include "SubRate/Components/Filter/FilterCommon.pb.h"
#include "SubRate/Components/Filter/FilterFrequencyParameterDescriptor.h"
#include "SubRate/Components/Filter/FilterKeyTrackIntensityParameterDescriptor.h"
#include "SubRate/Components/Filter/FilterSubRateStorage.h"
#include "SubRate/Components/Filter/MultiModeFilterCoefficients.h"
#include "SubRate/Modulation/BuiltInFilterEGModulation.h"
#include "SubRate/Modulation/BuiltInModulation.h"

namespace google::protobuf {
class Message;
} // namespace google::protobuf

namespace Quorvane {

class ModulationContext;
class SoundingVoiceVector;

// A filter model of the filter slot (DynamicFilter): the parameters every
// model shares and the sub-rate operations the slot calls.
//
// Children, unless the model is built without parameters (the bypass, which
// has none): "Input Trim" (0 .. 10000 = 0.00 .. 100.00 %, default 10000),
// "Frequency" (hundredths of a semitone over the model's range, default
// 13800 for every model, set without clipping), "Resonance" (0 .. 10000,
// default 0; only models with resonance), "Output Level" (as Input Trim),
// "Macro Control" (on), then the built-in modulations of Frequency
// "Frequency Key Track Modulation", "Frequency LFO Modulation" and
// "Frequency EG Modulation" (its intensity follows the "Filter EG
// Intensity" macro). The built-in modulations start with their sources Off.
//
// Engine values: Input Trim, Resonance and Output Level are value / 10000;
// Frequency is value / 13800 (semitones / 138, -0.028986 .. 1).
//
// Construction convention of the models: `Model(ModulationContext* context)`,
// the context through which the built-in modulations resolve their sources
// (null: they resolve through the parent chain once the slot holds the
// model). The slot names the model "Object".
//
// Threads. Construction, edits and storage run on the control side under the
// object-tree lock. The sub-rate operations and the Compute / Set / Update
// helpers run in the sub-rate pass ("Main Audio"): they only read parameter
// values and the program's macro modifiers, and never allocate, lock or
// make a system call.
class FilterBase : public ServerObject {
public:
    using FrequencyParameterDescriptor = FilterFrequencyParameterDescriptor;
    using FrequencyKeyTrackModulationIntensityParameterDescriptor = FilterKeyTrackIntensityParameterDescriptor;
    using BuiltInFilterEGModulation = Quorvane::BuiltInFilterEGModulation;

    // "Frequency".
    class FrequencyParameter : public IntParameter {
    public:
        using IntParameter::IntParameter;
    };

    // The cutoff before the model's own conversion, in frequency engine
    // units: the modulated frequency (not clamped) and the paired
    // modulation (the second values of the LFO and EG modulations).
    struct FrequencyModulation {
        Float4 frequency;
        Float4 paired;
    };

    // `minimumSemitones` .. `maximumSemitones`: the model's frequency range.
    // Without resonance "Resonance" is named "Resonance (unused)", not
    // attached and reads 0. With `noParameters` nothing is attached and the
    // built-in modulations are not registered with the matrix.
    FilterBase(ModulationContext* context, const char* name, float minimumSemitones, float maximumSemitones,
               bool hasResonance, bool noParameters);
    ~FilterBase() override;

    // ----- Sub-rate operations the slot calls (sub-rate pass). -----
    // `storage` is the vector's filter sub-rate storage; only the models
    // that keep per-vector state use it. Lane masks are all ones or all
    // zeros per lane (LaneMask.h).

    // Builds the model's audio-rate block in `storage` (at least the slot's
    // record size, 16-byte aligned) with the model's initial values and
    // returns it; the bypass builds none (null). Trim and level are left to
    // the common update that follows in the same sub-rate call.
    virtual FilterBaseAudioRateParams* InitializeAudioRateParams(void* storage) = 0;
    // Note start of the lanes of `laneMask`: trim and level with
    // modulation (UpdateTrimAndLevel) and the model's start values.
    virtual void StartVoiceLanes(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                                 FilterBaseAudioRateParams& block, Float4 laneMask) = 0;
    // Once per sub-rate block for all lanes: trim and level
    // (SetTrimAndLevel) and the model's targets; with `reinitialised` the
    // targets are also the start values of the vector's active lanes.
    virtual void UpdateSubRateLanes(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                                    FilterBaseAudioRateParams& block, bool reinitialised) = 0;
    // The model's start values for the lanes of `laneMask`, without trim and
    // level.
    virtual void StartVoiceLanesWithoutCommon(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                                              FilterBaseAudioRateParams& block, Float4 laneMask) = 0;
    // A constant per model; nothing in this system reads it.
    virtual int GetFixedCost() = 0;
    // A lane moved from another vector (voice compaction): the model's
    // per-lane sub-rate state follows it. Both storages belong to vectors
    // whose blocks are of this model. Nothing here.
    virtual void CopySubRateLane(FilterSubRateStorage& destination, int destinationLane,
                                 const FilterSubRateStorage& source, int sourceLane)
    {
    }

    // ----- Stored form (control side). -----
    // The model's settings into / from `message`, which must be of the
    // model's own message type (the slot's oneof member or that type's
    // default instance). Another type: an "ERROR: " line, false, nothing
    // changed. The bypass writes and reads nothing (true).
    virtual bool WriteModelMessage(google::protobuf::Message& message) = 0;
    virtual bool ReadModelMessage(const google::protobuf::Message& message) = 0;

    // "Input Trim", "Frequency", "Resonance" (only with resonance), "Output
    // Level" as FloatParameter in displayed units, "Macro Control" and the
    // three built-in modulations.
    void WriteCommonToMessage(ZarnProtocolMessage::FilterCommon& message);
    // The same fields back; an absent parameter reads as the stored 0
    // ("Input Trim" 0 %), an absent macro_control as off, an absent
    // built-in modulation as an empty one. Frequency is clipped to the
    // model's range. DIRECT.
    void ReadCommonFromMessage(const ZarnProtocolMessage::FilterCommon& message);

    // ----- Common per-lane values (sub-rate pass). -----
    // The macro rule on Frequency ("Filter Cutoff" macro when Macro Control
    // is on), plus its matrix modulations and the three built-in
    // modulations; not clamped.
    FrequencyModulation ComputeFrequency(const SoundingVoiceVector& vector);
    // ComputeFrequency as 16.16 fixed-point semitones from note 69
    // (ComputeFilterCutoffPitch).
    FilterCutoffPitch ComputeCutoffPitch(const SoundingVoiceVector& vector);
    // The macro rule on Resonance ("Filter Resonance" macro when Macro
    // Control is on) plus its matrix modulations, clamped to 0 .. 1; zeros
    // for a model without resonance.
    Float4 ComputeResonance(const SoundingVoiceVector& vector);
    // What ComputeCutoffPitch and ComputeResonance come from when neither
    // Frequency nor Resonance has modulations and no built-in modulation of
    // Frequency has a source: the two normalised values and the two macro
    // offsets, the same for every lane. False, leaving `inputs`, otherwise.
    struct PlainInputs {
        float frequency = 0.0f;
        float cutoffMacro = 0.0f;
        float resonance = 0.0f;
        float resonanceMacro = 0.0f;
    };
    bool GetPlainInputs(const SoundingVoiceVector& vector, PlainInputs& inputs);
    // Input Trim and Output Level with their modulations, clamped to 0 .. 1,
    // into the block for every lane / only the lanes of `laneMask`.
    void SetTrimAndLevel(const SoundingVoiceVector& vector, FilterBaseAudioRateParams& block);
    void UpdateTrimAndLevel(const SoundingVoiceVector& vector, FilterBaseAudioRateParams& block, Float4 laneMask);

    // Frequency and Resonance: the control position of the lane's value as
    // computed above; any other parameter as ServerObject answers.
    float GetModulatedValue(Object* parameter, SoundingVoiceVector* voices, int lane) override;
    // The context given at construction, else the parent's.
    ModulationContext* GetModulationContext() override;

    // ----- Access. -----
    bool HasResonance() const { return mHasResonance; }
    bool HasParameters() const { return !mNoParameters; }
    IntParameter& GetInputTrim() { return mInputTrim; }
    FrequencyParameter& GetFrequency() { return mFrequency; }
    IntParameter& GetResonance() { return mResonance; }
    IntParameter& GetOutputLevel() { return mOutputLevel; }
    BoolParameter& GetMacroControl() { return mMacroControl; }
    BuiltInModulation& GetKeyTrackModulation() { return mKeyTrackModulation; }
    BuiltInModulation& GetLfoModulation() { return mLfoModulation; }
    BuiltInFilterEGModulation& GetEgModulation() { return mEgModulation; }
    FrequencyParameterDescriptor& GetFrequencyDescriptor() { return *mFrequencyDescriptor; }
    FrequencyKeyTrackModulationIntensityParameterDescriptor& GetKeyTrackIntensityDescriptor()
    {
        return *mKeyTrackIntensityDescriptor;
    }

private:
    float ReadMacro(const SoundingVoiceVector& vector, int modifier) const;

    ModulationContext* const mContext;
    const bool mHasResonance;
    const bool mNoParameters;
    std::unique_ptr<FrequencyParameterDescriptor> mFrequencyDescriptor;
    std::unique_ptr<FrequencyKeyTrackModulationIntensityParameterDescriptor> mKeyTrackIntensityDescriptor;
    IntParameter mInputTrim;
    FrequencyParameter mFrequency;
    IntParameter mResonance;
    IntParameter mOutputLevel;
    BoolParameter mMacroControl;
    BuiltInModulation mKeyTrackModulation;
    BuiltInModulation mLfoModulation;
    BuiltInFilterEGModulation mEgModulation;
};

} // namespace Quorvane
