/*
 * Turns the reverb's parameters into one block of DSP coefficients, stores and recalls them as a
 * message, and couples a reverb time in milliseconds to the size and reverb time percents. For
 * each block the parameters are read with their modulations, scaled and written to
 * UmbrelAudioRateParams, which the DSP then reads. The equalisers' prewarps and the shelf's
 * all-pass coefficient are kept between blocks, while gains are applied afresh. The coupling runs
 * through HandleChildValueChanged, where a flag is raised around each write the effect makes to
 * its own parameters.
 */
#include "Modules/Effects/Umbrel/EffectUmbrel.h"

#include <cstdint>

#include "Modules/Effects/EffectParameterReads.h"
#include "Modules/Effects/Umbrel/UmbrelAudioRateParams.h"
#include "Modules/Effects/Umbrel/UmbrelDescriptors.h"
#include "Modules/Effects/Umbrel/UmbrelReverbTimeTable.h"
#include "Parameter/Catalogue/FilterEffectDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/VolumeMeterDescriptors.h"
#include "Parameter/ModulatedLinearGain.h"
#include "Parameter/ModulationSourceData.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"
#include "SubRate/Components/EQ/TwoAlgorithmEQ.h"
#include "SubRate/Components/EffectOwnLfo/EffectOwnLfoDescriptors.h"

namespace Quorvane {

namespace {

// The catalogues hand out const descriptors but AddParameter takes a mutable pointer; the cast
// only bridges the two signatures.
template <class Descriptor>
ParameterDescriptor* Mutable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Milliseconds to samples at 48 kHz: the single-precision constant just
// above 48, so that 1000 ms gives 48000 samples.
constexpr float kMillisecondsToSamples = 48.000004f;
// Thousandths of a hertz to a 32-bit phase increment per sample.
constexpr float kMillihertzToIncrement = 89.478485f;

// Reads a percent with its modulation as a fraction, 100 % giving 1, so the factors below are the
// coefficients' upper ends.
float Fraction(const IntParameter& parameter, const ModulationSourceData* voices)
{
    return LfoParameterReads::ModulatedFraction(parameter, voices);
}

// Reads a parameter with its modulation in its own units, such as milliseconds, hertz or tenths of
// a decibel; the caller does the scaling.
float Units(const IntParameter& parameter, const ModulationSourceData* voices)
{
    return EffectParameterReads::ModulatedValue(parameter, voices);
}

// The order b0, b1, b2, a1, a2 is what the DSP expects: element 0 is its feed-forward head,
// elements 1 to 4 its delayed terms. The feedback terms keep their sign because the DSP adds them.
void CopySection(const SecondOrderCoefficients& section, float (&target)[5])
{
    target[0] = section.b0;
    target[1] = section.b1;
    target[2] = section.b2;
    target[3] = section.a1;
    target[4] = section.a2;
}

} // namespace

// ----- One pre-equaliser. -----

EffectUmbrel::PreEq::PreEq(const char* name, int defaultFrequency) : ServerObject(name)
{
    const auto& filter = GetFilterEffectDescriptors();
    AddParameter(&mEnable, "Enable", Mutable(GetSharedValueDescriptors().boolModulatable), Int(1));
    AddParameter(&mFrequency, "Frequency", Mutable(filter.eqFrequency), Int(defaultFrequency));
    AddParameter(&mQ, "Q", Mutable(filter.eqQ), Int(10));
    AddParameter(&mGain, "Gain", Mutable(filter.eqGain), Int(0));
}

EffectUmbrel::PreEq::~PreEq() = default;

// Frequency and Q go into the cached prewarp and the gain is applied on each call, so a gain sweep
// never repeats the prewarp. The caches start at -1, outside both ranges, which makes the first
// enabled call compute it.
SecondOrderCoefficients EffectUmbrel::PreEq::ComputeCoefficients(const ModulationSourceData* voices)
{
    // A modulated "Enable" can lie between 0 and 1, hence the rounding. Leaving here keeps the
    // cached prewarp, so switching on again at the same frequency and Q reuses it.
    if (EffectParameterReads::RoundedModulatedValue(mEnable, voices) == 0)
        return {};
    const float frequency = Units(mFrequency, voices);
    // Tenths to a plain Q: the default 10 gives 1.0.
    const float q = Units(mQ, voices) * 0.1f;
    if (frequency != mCachedFrequency || q != mCachedQ) {
        mPrewarp = PeakingBandPrewarp(frequency, q);
        mCachedFrequency = frequency;
        mCachedQ = q;
        ++mPrewarpCount;
    }
    return PeakingBandCoefficients(mPrewarp, TwoAlgorithmEQ::GainFromTenthsOfDecibel(Units(mGain, voices)));
}

// Each mutable accessor creates its submessage, so all four are present in the message even when
// the parameters hold their defaults.
void EffectUmbrel::PreEq::Store(ZarnProtocolMessage::UmbrelEffect_OnePreEqParams& message)
{
    mFrequency.StoreValue(*message.mutable_cutoff_hz());
    mQ.StoreValue(*message.mutable_q());
    mGain.StoreValue(*message.mutable_gain_db());
    mEnable.StoreValue(*message.mutable_enable());
}

void EffectUmbrel::PreEq::Recall(const ZarnProtocolMessage::UmbrelEffect_OnePreEqParams& message)
{
    mFrequency.RecallValue(message.cutoff_hz());
    mQ.RecallValue(message.q());
    mGain.RecallValue(message.gain_db());
    mEnable.RecallValue(message.enable());
}

// ----- The effect. -----

EffectUmbrel::EffectUmbrel(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 20, kAdoptEnable | kAdoptWetDry),
      mPreEq1("Pre EQ 1", 200),
      mPreEq2("Pre EQ 2", 12000)
{
    const auto& own = GetUmbrelDescriptors();
    const auto& percent = GetPercentDescriptors();
    AddParameter(&mInputTrim, "Input Trim", Mutable(GetVolumeMeterDescriptors().volumeDecibel), Int(0));
    AddChildObject(&mPreEq1);
    AddChildObject(&mPreEq2);
    AddParameter(&mRolloff, "Rolloff", Mutable(percent.percentUnsigned), Int(30));
    AddParameter(&mPreDelay, "Pre Delay", Mutable(own.predelay), Int(0));
    AddParameter(&mInputDiffusion1, "Input Diffusion 1", Mutable(percent.percentUnsigned), Int(90));
    AddParameter(&mInputDiffusion2, "Input Diffusion 2", Mutable(percent.percentUnsigned), Int(78));
    AddParameter(&mSize, "Size", Mutable(own.size), Int(100));
    AddParameter(&mReverbTime, "Reverb Time", Mutable(percent.percentUnsigned), Int(50));
    AddParameter(&mDiffusion, "Diffusion", Mutable(percent.percentUnsigned), Int(88));
    AddParameter(&mDamping, "Damping", Mutable(percent.percentUnsigned), Int(30));
    AddParameter(&mBassCrossover, "Bass Crossover", Mutable(own.bassCrossOver), Int(320));
    AddParameter(&mBassGain, "Bass Gain", Mutable(own.bassGain), Int(0));
    // In thousandths of a hertz, so the default is 1 Hz.
    AddParameter(&mLfoFrequency, "LFO Frequency", Mutable(GetEffectOwnLfoDescriptors().frequency), Int(1000));
    AddParameter(&mLfoDepth, "LFO Depth", Mutable(percent.percentUnsigned), Int(60));
    AddParameter(&mReverbTimeSeconds, "Reverb Time Seconds", Mutable(own.reverbTime), Int(1000));

    // A new effect shows the seconds of its percents (2000 ms), not the
    // parameter's creation default.
    mUpdatingSeconds = true;
    // Needs "Size" and "Reverb Time" at their defaults above. Without the raised flag, a change
    // reported from here would be taken for an edit of the seconds and would write back to both.
    UpdateReverbTimeSeconds();
    mUpdatingSeconds = false;
}

void EffectUmbrel::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryCurved(voices, params);
}

void EffectUmbrel::ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& base)
{
    // The downcast holds because EffectAlgorithmUmbrel pairs this effect with
    // UmbrelAudioRateParams.
    auto& params = static_cast<UmbrelAudioRateParams&>(base);

    // The DSP adds left and right before applying this gain; the half turns the sum into an
    // average, so equal channels at 0 dB keep their level.
    params.inputGain = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mInputTrim, voices) * 0.5f;
    // This is the weight of the new sample in the low-pass, so a higher percent lets more treble
    // through, the reverse of damping. The default 30 % gives 0.297.
    params.rolloff = Fraction(mRolloff, voices) * 0.99f;
    CopySection(mPreEq1.ComputeCoefficients(voices), params.preEq1);
    CopySection(mPreEq2.ComputeCoefficients(voices), params.preEq2);
    // Truncated to whole samples; the longest setting, 1360 ms, gives 65280.
    params.preDelay = static_cast<std::uint32_t>(Units(mPreDelay, voices) * kMillisecondsToSamples);
    // The factor keeps the all-pass feedback well below 1: the defaults of 90 % and 78 % give 0.72
    // and 0.624.
    params.inputDiffusion1 = Fraction(mInputDiffusion1, voices) * 0.8f;
    params.inputDiffusion2 = Fraction(mInputDiffusion2, voices) * 0.8f;

    // At the default 50 %, b is 0.49 and the decay 0.50. The offset keeps the decay at 0.01 or
    // more, so the division further down never meets zero.
    const float b = Fraction(mReverbTime, voices) * 0.98f;
    params.decay = b + 0.01f;
    // The same as decay + 0.15 held within 0.25..0.5, without a jump at either limit. At 20 %, b
    // is 0.196 and the result 0.356; at 50 % the upper limit applies.
    params.tankDiffusion2 = b < 0.09f ? 0.25f : (b <= 0.34f ? b + 0.16f : 0.5f);
    // Negative, so the first all-pass of each tank branch works with the opposite sign to the
    // second. The default 88 % gives -0.704.
    params.tankDiffusion1 = -0.8f * Fraction(mDiffusion, voices);

    // The bass shelf: decay × gain never above 0.99, so the tank's
    // recirculation stays below unity.
    float gain = TwoAlgorithmEQ::GainFromTenthsOfDecibel(Units(mBassGain, voices));
    // With decay 0.50 and +6 dB (about 1.995) the product is 0.998, so the gain drops to 1.98. A
    // long decay therefore leaves little or no bass boost.
    if (params.decay * gain > 0.99f)
        gain = 0.99f / params.decay;
    const float crossover = Units(mBassCrossover, voices);
    // Only the all-pass coefficient depends on the crossover; gain changes pass through the shelf
    // formula below without a new design. The starting value -1 is no valid frequency, so the
    // first block designs it.
    if (crossover != mCachedCrossover) {
        mCrossoverAllpass = FirstOrderAllpassCoefficient(crossover);
        mCachedCrossover = crossover;
        ++mCrossoverDesignCount;
    }
    const FirstOrderCoefficients shelf = AllpassShelfCoefficients(mCrossoverAllpass, true, gain);
    params.bassShelf[0] = shelf.b0;
    params.bassShelf[1] = shelf.b1;
    params.bassShelf[2] = shelf.a1;

    // Here the coefficient weights the filter's old state, so a higher percent removes more treble
    // on each pass through the tank.
    params.damping = Fraction(mDamping, voices) * 0.99f;
    // 1 Hz gives 89478, and 48000 such steps make very nearly one full turn of the 32-bit phase.
    params.lfoIncrement = static_cast<std::int32_t>(Units(mLfoFrequency, voices) * kMillihertzToIncrement);
    params.lfoDepth = Fraction(mLfoDepth, voices);
    params.size = Fraction(mSize, voices);
}

void EffectUmbrel::Store(ZarnProtocolMessage::UmbrelEffect& message) const
{
    // The override has to be const, while PreEq::Store, for one, is not; the cast lets the members
    // be reached.
    auto& self = const_cast<EffectUmbrel&>(*this);
    self.StoreCommon(*message.mutable_common());
    self.mInputTrim.StoreValue(*message.mutable_input_trim_db());
    self.mRolloff.StoreValue(*message.mutable_rolloff_percent());
    self.mPreDelay.StoreValue(*message.mutable_pre_delay_sec());
    self.mInputDiffusion1.StoreValue(*message.mutable_diffusion1_percent());
    self.mInputDiffusion2.StoreValue(*message.mutable_diffusion2_percent());
    self.mSize.StoreValue(*message.mutable_size_percent());
    self.mReverbTime.StoreValue(*message.mutable_reverb_time_percent());
    self.mDamping.StoreValue(*message.mutable_damping_percent());
    self.mDiffusion.StoreValue(*message.mutable_diffusion_percent());
    self.mBassCrossover.StoreValue(*message.mutable_bass_crossover_hz());
    self.mBassGain.StoreValue(*message.mutable_bass_gain_db());
    self.mLfoFrequency.StoreValue(*message.mutable_mod_frequency_hz());
    self.mLfoDepth.StoreValue(*message.mutable_mod_depth_percent());
    self.mPreEq1.Store(*message.mutable_eq1());
    self.mPreEq2.Store(*message.mutable_eq2());
}

void EffectUmbrel::Recall(const ZarnProtocolMessage::UmbrelEffect& message)
{
    RecallCommon(message.common());
    mInputTrim.RecallValue(message.input_trim_db());
    mRolloff.RecallValue(message.rolloff_percent());
    mPreDelay.RecallValue(message.pre_delay_sec());
    mInputDiffusion1.RecallValue(message.diffusion1_percent());
    mInputDiffusion2.RecallValue(message.diffusion2_percent());
    mSize.RecallValue(message.size_percent());
    mReverbTime.RecallValue(message.reverb_time_percent());
    mDamping.RecallValue(message.damping_percent());
    mDiffusion.RecallValue(message.diffusion_percent());
    mBassCrossover.RecallValue(message.bass_crossover_hz());
    mBassGain.RecallValue(message.bass_gain_db());
    // Messages written before the reverb had a plain frequency field carry
    // it in the speed of an effect LFO message.
    if (message.has_mod_frequency_hz())
        mLfoFrequency.RecallValue(message.mod_frequency_hz());
    else
        mLfoFrequency.RecallValue(
            message.deprecated_effect_own_lfo().lfo_mono_params().lfo_base_params().lfo_speed_params().lfo_speed_hz());
    mLfoDepth.RecallValue(message.mod_depth_percent());
    mPreEq1.Recall(message.eq1());
    mPreEq2.Recall(message.eq2());
}

// Tells the children apart by address. Setting the seconds writes both percents, and changing
// either percent rewrites the seconds; other children go straight to the base class.
void EffectUmbrel::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    if (child == &mReverbTimeSeconds) {
        // While the percents are being written, nothing rewrites the seconds, so the entered time
        // stays as set even where the table only has a near match.
        if (!mUpdatingSeconds) {
            mApplyingSeconds = true;
            ApplyReverbTimeSeconds();
            mApplyingSeconds = false;
        }
    } else if (child == &mReverbTime || child == &mSize) {
        if (!mApplyingSeconds) {
            mUpdatingSeconds = true;
            UpdateReverbTimeSeconds();
            mUpdatingSeconds = false;
        }
    }
    // Runs for every child and after the coupling, so the base class learns of a change once its
    // partner values have been written.
    Effect::HandleChildValueChanged(child, changeType);
}

// Works from the parameters' own integer values without any modulation sources, so the seconds do
// not follow a modulated size or time.
void EffectUmbrel::UpdateReverbTimeSeconds()
{
    const int milliseconds =
        UmbrelReverbTimeTable::MillisecondsFor(mSize.GetIntValue(), mReverbTime.GetIntValue());
    mReverbTimeSeconds.SetValue(Int(milliseconds), Object::DIRECT);
}

void EffectUmbrel::ApplyReverbTimeSeconds()
{
    // The snapped size also feeds the lookup below, so the percent found belongs to the size just
    // set and not to the one before it.
    const int size = UmbrelReverbTimeTable::SnapSize(mSize.GetIntValue());
    mSize.SetValue(Int(size), Object::DIRECT);
    mReverbTime.SetValue(Int(UmbrelReverbTimeTable::ReverbTimeFor(size, mReverbTimeSeconds.GetIntValue())),
                         Object::DIRECT);
}

} // namespace Quorvane
