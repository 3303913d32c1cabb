/*
 * Gives the filter models their common parameters and turns them into per-lane values for a voice
 * vector. The constructor sets up the parameters and the three built-in modulations of Frequency,
 * and attaches them unless the model has none. Cutoff goes through ComputeFrequency, whose result
 * ComputeCutoffPitch converts to a pitch and GetModulatedValue turns back into a control position.
 * GetPlainInputs offers the unmodulated inputs instead, and its test has to agree with the terms
 * ComputeFrequency and ComputeResonance add. The message functions write and read back the same
 * set of fields.
 */
#include "SubRate/Components/Filter/FilterBase.h"

#include <cmath>

#include "Engine/Voice/SoundingVoiceVector.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "SubRate/Modulation/ModulationContext.h"
#include "SubRate/Modulation/ModulationMatrix.h"
#include "SubRate/Modulation/ProgramMacroModifiers.h"
#include "SubRate/Modulation/VoiceMacroModifier.h"

namespace Quorvane {

namespace {

constexpr int kPercentDefault = 10000;
// In stored units, so the engine value starts at 13800 / 13800 = 1.0 even for a model whose range
// ends lower.
constexpr int kFrequencyDefault = 13800;

// The catalogue is const but parameters take a mutable pointer. Input Trim, Resonance and Output
// Level all share this one descriptor, so a change made through it would reach every one of them.
ParameterDescriptor* PercentDescriptor()
{
    return &const_cast<PercentDescriptors&>(GetPercentDescriptors()).percentHundredthsUnsigned;
}

// The index wraps with `& 3`, so it stays inside the four floats: lane 5 reads lane 1.
float LaneOf(Float4 values, int lane)
{
    float lanes[4];
    values.Store(lanes);
    return lanes[lane & 3];
}

// The parameter initialised with `descriptor` and `value` (not clipped), so
// that modulations built on it see their intensity descriptor.
template <class Parameter>
Parameter* Initialised(Parameter& parameter, const char* name, ParameterDescriptor* descriptor, int value)
{
    parameter.Initialize(name, descriptor, ParameterValue(std::int32_t{value}), 1);
    return &parameter;
}

} // namespace

// The initialisers depend on the declaration order in the class. The frequency descriptor must
// exist before the key-track intensity descriptor built on it, and mFrequency must be constructed
// before mKeyTrackModulation, whose argument initialises it through Initialised. The LFO and EG
// modulations come later and so find mFrequency with its descriptor already set. Reordering the
// members would break this chain.
FilterBase::FilterBase(ModulationContext* context, const char* name, float minimumSemitones, float maximumSemitones,
                       bool hasResonance, bool noParameters)
    : ServerObject(name), mContext(context), mHasResonance(hasResonance), mNoParameters(noParameters),
      mFrequencyDescriptor(std::make_unique<FrequencyParameterDescriptor>(minimumSemitones, maximumSemitones)),
      mKeyTrackIntensityDescriptor(
          std::make_unique<FrequencyKeyTrackModulationIntensityParameterDescriptor>(mFrequencyDescriptor.get())),
      mKeyTrackModulation("Frequency Key Track Modulation",
                          Initialised(mFrequency, "Frequency", mFrequencyDescriptor.get(), kFrequencyDefault),
                          context),
      mLfoModulation("Frequency LFO Modulation", &mFrequency, context),
      mEgModulation("Frequency EG Modulation", &mFrequency, context)
{
    mInputTrim.Initialize("Input Trim", PercentDescriptor(), ParameterValue(std::int32_t{kPercentDefault}), 1);
    // Initialised even without resonance, so GetResonance always returns a parameter with a
    // descriptor and a value.
    mResonance.Initialize(hasResonance ? "Resonance" : "Resonance (unused)", PercentDescriptor(),
                          ParameterValue(std::int32_t{0}), 1);
    mOutputLevel.Initialize("Output Level", PercentDescriptor(), ParameterValue(std::int32_t{kPercentDefault}), 1);
    mMacroControl.Initialize("Macro Control",
                             &const_cast<SharedValueDescriptors&>(GetSharedValueDescriptors()).boolNonModulatable,
                             ParameterValue(std::int32_t{1}), 1);
    // The key-track intensity keeps the frequency's scale and range; only
    // its knob taper differs.
    mKeyTrackModulation.GetIntensity().SetParameterDescriptor(mKeyTrackIntensityDescriptor.get());
    // Every member is initialised by this point; a model without parameters skips only the
    // attachment and the matrix rows.
    if (noParameters)
        return;

    AddChildObject(&mInputTrim);
    AddChildObject(&mFrequency);
    // Output Level is the fourth object attached with resonance and the third without, so child
    // positions after Frequency depend on the model.
    if (hasResonance)
        AddChildObject(&mResonance);
    AddChildObject(&mOutputLevel);
    AddChildObject(&mMacroControl);
    AddChildObject(&mKeyTrackModulation);
    AddChildObject(&mLfoModulation);
    AddChildObject(&mEgModulation);
    // With a null context, or one without a matrix, the modulations are still children but get no
    // alias rows here.
    if (context != nullptr && context->GetModulationMatrix() != nullptr) {
        for (ServerObject* modulation :
             {static_cast<ServerObject*>(&mKeyTrackModulation), static_cast<ServerObject*>(&mLfoModulation),
              static_cast<ServerObject*>(&mEgModulation)})
            ModulationMatrix::AddObjectAliasRow(context->GetModulationMatrix(), modulation, context);
    }
}

FilterBase::~FilterBase() = default;

ModulationContext* FilterBase::GetModulationContext()
{
    return mContext != nullptr ? mContext : ServerObject::GetModulationContext();
}

float FilterBase::ReadMacro(const SoundingVoiceVector& vector, int modifier) const
{
    // Off gives an offset of 0, so callers pass the result on without a case of their own for the
    // switch.
    return mMacroControl.IsOn() ? ReadVoiceMacroModifier(vector, modifier) : 0.0f;
}

FilterBase::FrequencyModulation FilterBase::ComputeFrequency(const SoundingVoiceVector& vector)
{
    const float macro = ReadMacro(vector, ProgramMacroModifiers::FILTER_CUTOFF);
    const Float4 base(mFrequency.GetValueWithIntensity(macro));
    const ServerObject::ChildList* children = mFrequency.GetChildList();
    // The children of a parameter are its matrix modulations; a null list and an empty one both
    // mean there are none.
    const bool modulated = children != nullptr && !children->empty();
    // All four sources of modulation must be absent before the walk can be skipped. A new term in
    // the sum below needs its own condition here and in GetPlainInputs.
    if (!modulated && mKeyTrackModulation.GetSource().GetSourceId() == ModulationSourceId::kOff &&
        mLfoModulation.GetSource().GetSourceId() == ModulationSourceId::kOff &&
        mEgModulation.GetSource().GetSourceId() == ModulationSourceId::kOff) {
        // Every term but the base reads zeros without a source; the zeros
        // are still added, as below.
        FrequencyModulation result;
        result.frequency = base + Float4(0.0f);
        result.paired = Float4(0.0f);
        return result;
    }
    const Float4 keyTrack = mKeyTrackModulation.GetModulationValue(&mFrequency, vector);
    const ModulationValuePair lfo = mLfoModulation.GetModulationValuePair(&mFrequency, vector);
    const ModulationValuePair eg = mEgModulation.GetMacroModulationValuePair(&mFrequency, vector);
    FrequencyModulation result;
    // Without modulations the sum is zeros, still added (a base of -0 comes
    // out as +0, as with a walked sum).
    const Float4 sum = modulated ? mFrequency.GetModulationSum(&vector) : Float4(0.0f);
    // Float addition depends on order, so regrouping these terms can change the last bits. Nothing
    // is clamped: a base of 1.0 with an LFO value of 0.2 leaves as 1.2.
    result.frequency = base + sum + keyTrack + lfo.value + eg.value;
    // Key track yields a single value, so only the LFO and EG contribute here. The pair stays
    // separate from the frequency until the pitch conversion.
    result.paired = lfo.second + eg.second;
    return result;
}

FilterCutoffPitch FilterBase::ComputeCutoffPitch(const SoundingVoiceVector& vector)
{
    const FrequencyModulation frequency = ComputeFrequency(vector);
    return ComputeFilterCutoffPitch(frequency.frequency, frequency.paired);
}

Float4 FilterBase::ComputeResonance(const SoundingVoiceVector& vector)
{
    // mResonance exists here too, and the macro could still move its 0, so zeros are returned
    // before either is read.
    if (!mHasResonance)
        return Float4(0.0f);
    const float macro = ReadMacro(vector, ProgramMacroModifiers::FILTER_RESONANCE);
    return mResonance.GetModulatedValueWithIntensity(&vector, Float4(macro));
}

bool FilterBase::GetPlainInputs(const SoundingVoiceVector& vector, PlainInputs& inputs)
{
    const auto unmodulated = [](const ServerObject& parameter) {
        const ServerObject::ChildList* children = parameter.GetChildList();
        return children == nullptr || children->empty();
    };
    // Tested before anything is written, so `inputs` is untouched on false. Children of an unused
    // Resonance don't count against the shortcut.
    if (!unmodulated(mFrequency) || (mHasResonance && !unmodulated(mResonance)) ||
        mKeyTrackModulation.GetSource().GetSourceId() != ModulationSourceId::kOff ||
        mLfoModulation.GetSource().GetSourceId() != ModulationSourceId::kOff ||
        mEgModulation.GetSource().GetSourceId() != ModulationSourceId::kOff)
        return false;
    // The value and its macro offset are handed over separately, not yet combined as in
    // ComputeFrequency. A stored 6900 gives 6900 / 13800 = 0.5.
    inputs.frequency = mFrequency.GetNormalisedValue();
    inputs.cutoffMacro = ReadMacro(vector, ProgramMacroModifiers::FILTER_CUTOFF);
    inputs.resonance = mHasResonance ? mResonance.GetNormalisedValue() : 0.0f;
    inputs.resonanceMacro = mHasResonance ? ReadMacro(vector, ProgramMacroModifiers::FILTER_RESONANCE) : 0.0f;
    return true;
}

void FilterBase::SetTrimAndLevel(const SoundingVoiceVector& vector, FilterBaseAudioRateParams& block)
{
    block.inputTrim = mInputTrim.GetClampedModulatedValue(&vector);
    block.outputLevel = mOutputLevel.GetClampedModulatedValue(&vector);
}

void FilterBase::UpdateTrimAndLevel(const SoundingVoiceVector& vector, FilterBaseAudioRateParams& block,
                                    Float4 laneMask)
{
    // The values are computed for all four lanes, then Select keeps the block's old ones outside
    // the mask, so a note starting in one lane does not disturb the others.
    block.inputTrim = Select(laneMask, mInputTrim.GetClampedModulatedValue(&vector), block.inputTrim);
    block.outputLevel = Select(laneMask, mOutputLevel.GetClampedModulatedValue(&vector), block.outputLevel);
}

float FilterBase::GetModulatedValue(Object* parameter, SoundingVoiceVector* voices, int lane)
{
    // Without voices there is no lane to evaluate, and an unused Resonance is not computed here;
    // both cases go to the base class.
    if (voices != nullptr && (parameter == &mFrequency || (parameter == &mResonance && mHasResonance))) {
        ModulatableIntParameterBase& modulated = *static_cast<ModulatableIntParameterBase*>(
            parameter == &mFrequency ? static_cast<IntParameter*>(&mFrequency) : &mResonance);
        const Float4 value =
            parameter == &mFrequency ? ComputeFrequency(*voices).frequency : ComputeResonance(*voices);
        // The magnitude takes the engine value back to stored units, for example 0.5 x 13800 =
        // 6900 for Frequency.
        const float stored = LaneOf(value, lane) * static_cast<float>(modulated.GetModulationMagnitude());
        ParameterDescriptor* descriptor = modulated.GetParameterDescriptor();
        // lrint rounds to the nearest step where a plain cast would truncate: 6899.9995 becomes
        // 6900, not 6899. Frequency arrives unclamped, so 1.1 is passed on as 15180.
        return descriptor->ConvertValueToControlPosition(
            ParameterValue(static_cast<std::int32_t>(std::lrint(stored))));
    }
    return ServerObject::GetModulatedValue(parameter, voices, lane);
}

void FilterBase::WriteCommonToMessage(ZarnProtocolMessage::FilterCommon& message)
{
    mInputTrim.StoreValue(*message.mutable_input_trim_percent());
    mFrequency.StoreValue(*message.mutable_frequency_semitones());
    // The message may already hold a resonance from earlier use, so a model without one clears the
    // field rather than leaving it.
    if (mHasResonance)
        mResonance.StoreValue(*message.mutable_resonance_percent());
    else
        message.clear_resonance_percent();
    mOutputLevel.StoreValue(*message.mutable_output_level_percent());
    message.set_macro_control(mMacroControl.IsOn());
    mKeyTrackModulation.WriteToMessage(*message.mutable_frequency_key_track_modulation());
    mLfoModulation.WriteToMessage(*message.mutable_frequency_lfo_modulation());
    mEgModulation.WriteToMessage(*message.mutable_frequency_eg_modulation());
}

void FilterBase::ReadCommonFromMessage(const ZarnProtocolMessage::FilterCommon& message)
{
    mInputTrim.RecallValue(message.input_trim_percent());
    mFrequency.RecallValue(message.frequency_semitones());
    // A resonance in the message is ignored by a model without one, so its unused parameter keeps
    // its 0.
    if (mHasResonance)
        mResonance.RecallValue(message.resonance_percent());
    mOutputLevel.RecallValue(message.output_level_percent());
    mMacroControl.SetValue(ParameterValue(std::int32_t{message.macro_control() ? 1 : 0}), DIRECT);
    mKeyTrackModulation.ReadFromMessage(message.frequency_key_track_modulation());
    mLfoModulation.ReadFromMessage(message.frequency_lfo_modulation());
    mEgModulation.ReadFromMessage(message.frequency_eg_modulation());
}

} // namespace Quorvane
