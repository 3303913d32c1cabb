/*
 * Holds the wah's parameters and reduces them to the numbers its DSP reads for a block: a base and
 * span for frequency and for resonance, one weight per sweep source, smoothing and decay
 * coefficients, and the LFO's own values. Mode decides whether the limits are fixed or come from
 * the four custom parameters, and Sweep Mode decides which source gets weight. Both also control
 * which parameters are enabled, refreshed in the constructor and whenever either one changes. The
 * expression state behind Manual persists between blocks and is cleared when the cost is
 * committed.
 */
#include "Modules/Effects/VintageCustomWah/EffectVintageCustomWah.h"

#include <algorithm>

#include "Modules/Effects/VintageCustomWah/VintageCustomWahAudioRateParams.h"
#include "Modules/Effects/VintageCustomWah/VintageCustomWahDescriptors.h"
#include "Parameter/Catalogue/EffectParameterDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/VolumeMeterDescriptors.h"
#include "Parameter/ModulatedLinearGain.h"
#include "Parameter/ModulationSourceData.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"

namespace Quorvane {

namespace {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

} // namespace

EffectVintageCustomWah::EffectVintageCustomWah(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 100, kAdoptEnable | kAdoptWetDry), mLfo("LFO", 0, 0, 0.5f)
{
    // The descriptors are shared objects; percentUnsigned alone serves six parameters below. The
    // casts only satisfy the pointer type, so nothing here may alter a descriptor for the sake of
    // one parameter.
    auto& own = const_cast<VintageCustomWahDescriptors&>(GetVintageCustomWahDescriptors());
    auto& shared = const_cast<EffectParameterDescriptors&>(GetEffectParameterDescriptors());
    auto& percent = const_cast<PercentDescriptors&>(GetPercentDescriptors());
    auto& values = const_cast<SharedValueDescriptors&>(GetSharedValueDescriptors());
    auto& volume = const_cast<VolumeMeterDescriptors&>(GetVolumeMeterDescriptors());
    AddParameter(&mMode, "Mode", &own.mode, Int(kPreset));
    AddParameter(&mManual, "Manual", &shared.expression, Int(20));
    AddParameter(&mManualModulationMode, "Manual Modulation Mode", &shared.expressionModulationMode,
                 Int(ExpressionParameter::kOverwrite));
    AddParameter(&mResponse, "Response", &percent.percentUnsigned, Int(75));
    AddParameter(&mEnvelopeSens, "Envelope Sens", &percent.percentUnsigned, Int(100));
    AddChildObject(&mLfo);
    AddParameter(&mSweepMode, "Sweep Mode", &own.sweepMode, Int(kAuto));
    // These four limits have no effect until Mode is Custom, since the effect starts in Preset.
    AddParameter(&mFrequencyBottom, "Frequency Bottom", &percent.percentUnsigned, Int(7));
    AddParameter(&mFrequencyTop, "Frequency Top", &percent.percentUnsigned, Int(36));
    AddParameter(&mResonanceBottom, "Resonance Bottom", &percent.percentUnsigned, Int(90));
    AddParameter(&mResonanceTop, "Resonance Top", &percent.percentUnsigned, Int(67));
    AddParameter(&mShape, "Shape", &percent.percentSigned, Int(-100));
    AddParameter(&mInvert, "Invert", &values.boolModulatable, Int(0));
    AddParameter(&mOutputLevel, "Output Level", &volume.volumeDecibel, Int(0));
    // Both calls read parameter values, so they must come after Mode and Sweep Mode have received
    // their defaults.
    ApplySweepAvailability();
    ApplyModeAvailability();
}

void EffectVintageCustomWah::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryLinear(voices, params);
}

void EffectVintageCustomWah::OnCostCommitted()
{
    mManualState = ExpressionParameter::State{};
}

void EffectVintageCustomWah::ComputeAudioRateParams(const ModulationSourceData* voices,
                                                    EffectBaseAudioRateParams& params)
{
    auto& block = static_cast<VintageCustomWahAudioRateParams&>(params);
    block.shape = mShape.GetClampedModulatedValue(voices).GetLane(0);
    // Evaluated in every sweep mode, not just Manual, so mManualState keeps following the
    // modulation while another source drives the sweep. The call takes the state along from block
    // to block.
    block.manualPosition = mManual.GetExpressionValue(voices, mManualModulationMode.GetIntValue(), mManualState);
    block.envelopeSensitivity = mEnvelopeSens.GetClampedModulatedValue(voices).GetLane(0);
    block.outputGain = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mOutputLevel, voices);

    const bool invert = mInvert.GetRoundedModulatedValue(voices).GetLane(0) != 0;
    // The preset limits are already finished coefficients and skip the curves that the custom
    // percentages go through.
    float bottomFrequency = 0.9975f;
    float topFrequency = 0.974f;
    float bottomResonance = 0.991f;
    float topResonance = 0.8725f;
    if (mMode.GetIntValue() == kCustom) {
        // The coefficient falls as the input rises: 0.07 gives about 0.99755, 0.36 about 0.9352
        // and 1 about 0.5. The final factor keeps the result just below 1 even for an input of 0.
        const auto frequency = [](float f) { return (1.0f - f * f / 2.0f) * 0.9999994f; };
        // Squaring the distance from 1 gives finer steps near the top: 0.9 gives 0.99 and 0.67
        // gives 0.8911.
        const auto resonance = [](float r) { return 1.0f - (1.0f - r) * (1.0f - r); };
        bottomFrequency = frequency(mFrequencyBottom.GetClampedModulatedValue(voices).GetLane(0));
        topFrequency = frequency(mFrequencyTop.GetClampedModulatedValue(voices).GetLane(0));
        bottomResonance = resonance(mResonanceBottom.GetClampedModulatedValue(voices).GetLane(0));
        topResonance = resonance(mResonanceTop.GetClampedModulatedValue(voices).GetLane(0));
    }
    // Swapping the limits before the spans are taken flips the sign of both spans, so the same
    // sweep runs the other way. In Preset the frequency span changes from -0.0235 to 0.0235.
    // Invert is read with modulation, so it can flip from one block to the next, whereas Mode and
    // Sweep Mode are read unmodulated.
    if (invert) {
        std::swap(bottomFrequency, topFrequency);
        std::swap(bottomResonance, topResonance);
    }
    block.frequencyBase = bottomFrequency;
    block.frequencySpan = topFrequency - bottomFrequency;
    block.resonanceBase = bottomResonance;
    block.resonanceSpan = topResonance - bottomResonance;

    const float t = LfoParameterReads::ModulatedValue(mResponse, voices);
    const int sweepMode = mSweepMode.GetIntValue();
    // At most one weight is 1 and the others are 0, so the sources are selected rather than mixed.
    block.envelopeWeight = sweepMode == kAuto ? 1.0f : 0.0f;
    block.manualWeight = sweepMode == kManual ? 1.0f : 0.0f;
    block.lfoWeight = sweepMode == kLfo ? 1.0f : 0.0f;
    constexpr float kSmoothingFloor = 3.0517582e-5f;
    // Auto uses a single gentle slope: a response of 75 gives about 0.001175. Manual and LFO share
    // the other two branches, which meet at 50 with about 0.001556; above that the slope is five
    // times steeper and reaches about 0.00919 at 100. The floor keeps the coefficient above zero
    // at a response of 0, where the sweep would otherwise get no smoothing step at all.
    if (sweepMode == kAuto)
        block.sweepSmoothing = t * 1.52587891e-5f + kSmoothingFloor;
    else if (t < 50.0f)
        block.sweepSmoothing = t * 3.05175781e-5f + kSmoothingFloor;
    else
        block.sweepSmoothing = (t - 40.0f) * 1.5258789e-4f + kSmoothingFloor;
    // Up to 50 the decay factor is constant; above that it drops with the square, to about
    // 0.999805 at 75 and 0.999512 at 100, so the envelope falls faster. Counting from 49 leaves
    // only a tiny step of about 1.5e-7 at 50.
    block.envelopeDecay = t < 50.0f ? 0.99990845f : 0.99990845f - (t - 49.0f) * (t - 49.0f) * 1.5258789e-7f;
    // The LFO's numbers are filled in for every block, even when its weight is 0.
    mLfo.ComputeAudioRateParams(voices, block.lfo);
}

// Only these two children decide what is enabled; changes to the others need no action here.
void EffectVintageCustomWah::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    if (child == &mSweepMode)
        ApplySweepAvailability();
    else if (child == &mMode)
        ApplyModeAvailability();
}

// Response stays enabled in both Auto and Manual, while the other controls belong to one source
// each. In LFO mode the LFO's own update method is called rather than a blanket enable, so which
// of its parameters become available is left to the LFO.
void EffectVintageCustomWah::ApplySweepAvailability()
{
    const int sweepMode = mSweepMode.GetIntValue();
    mManual.SetEnabled(sweepMode == kManual);
    mManualModulationMode.SetEnabled(sweepMode == kManual);
    mResponse.SetEnabled(sweepMode != kLfo);
    mEnvelopeSens.SetEnabled(sweepMode == kAuto);
    if (sweepMode == kLfo)
        mLfo.UpdateParameterAvailability();
    else
        mLfo.SetEnabled(false);
}

// The custom limits are disabled in Preset, where ComputeAudioRateParams does not read them.
void EffectVintageCustomWah::ApplyModeAvailability()
{
    const bool custom = mMode.GetIntValue() == kCustom;
    mFrequencyBottom.SetEnabled(custom);
    mFrequencyTop.SetEnabled(custom);
    mResonanceBottom.SetEnabled(custom);
    mResonanceTop.SetEnabled(custom);
}

// The manual modulation mode is always written, so a message stored here takes the first branch at
// the end of Recall.
void EffectVintageCustomWah::Store(ZarnProtocolMessage::VintageCustomWahEffect& message) const
{
    auto& self = const_cast<EffectVintageCustomWah&>(*this);
    self.StoreCommon(*message.mutable_common());
    self.mMode.StoreValue(*message.mutable_mode());
    self.mShape.StoreValue(*message.mutable_shape_percent());
    self.mInvert.StoreValue(*message.mutable_invert());
    self.mFrequencyBottom.StoreValue(*message.mutable_frequency_bottom_percent());
    self.mFrequencyTop.StoreValue(*message.mutable_frequency_top_percent());
    self.mResonanceBottom.StoreValue(*message.mutable_resonance_bottom_percent());
    self.mResonanceTop.StoreValue(*message.mutable_resonance_top_percent());
    self.mSweepMode.StoreValue(*message.mutable_sweep_mode());
    self.mManual.StoreValue(*message.mutable_manual());
    self.mEnvelopeSens.StoreValue(*message.mutable_envelope_sens_percent());
    self.mResponse.StoreValue(*message.mutable_response_percent());
    self.mOutputLevel.StoreValue(*message.mutable_output_level_db());
    self.mLfo.Store(*message.mutable_effect_own_lfo());
    self.mManualModulationMode.StoreValue(*message.mutable_manual_modulation_mode());
}

void EffectVintageCustomWah::Recall(const ZarnProtocolMessage::VintageCustomWahEffect& message)
{
    RecallCommon(message.common());
    mMode.RecallValue(message.mode());
    mShape.RecallValue(message.shape_percent());
    mInvert.RecallValue(message.invert());
    mFrequencyBottom.RecallValue(message.frequency_bottom_percent());
    mFrequencyTop.RecallValue(message.frequency_top_percent());
    mResonanceBottom.RecallValue(message.resonance_bottom_percent());
    mResonanceTop.RecallValue(message.resonance_top_percent());
    mSweepMode.RecallValue(message.sweep_mode());
    mManual.RecallValue(message.manual());
    mEnvelopeSens.RecallValue(message.envelope_sens_percent());
    mResponse.RecallValue(message.response_percent());
    mOutputLevel.RecallValue(message.output_level_db());
    mLfo.Recall(message.effect_own_lfo());
    // A missing mode field would otherwise read as its zero value, so presence is tested first.
    // The address comparison sends the shared default instance to the fallback as well.
    if (message.has_manual_modulation_mode() &&
        &message != &ZarnProtocolMessage::VintageCustomWahEffect::default_instance()) {
        mManualModulationMode.RecallValue(message.manual_modulation_mode());
    } else {
        // Wrapping the fallback in a message lets it go through the same RecallValue path as a
        // stored mode.
        ZarnProtocolMessage::IntParameter overwrite;
        overwrite.set_value(ZarnProtocolMessage::EXPRESSION_MODULATION_MODE_OVERWRITE);
        mManualModulationMode.RecallValue(overwrite);
    }
}

} // namespace Quorvane
