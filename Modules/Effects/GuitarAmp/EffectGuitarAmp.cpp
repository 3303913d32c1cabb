/*
 * Holds the guitar amp's parameters and converts them, block by block, into the linear gains,
 * filter coefficients and switches that the processor reads. The selected model's record decides
 * how the knobs are interpreted: drive scale, bass curve, tone law, and whether the last tone knob
 * acts as cut or presence. Three small rules derive the "Tone Mode" text and the availability of
 * dependent children; they run once at construction and again when the parameter they depend on
 * changes. Store and Recall mirror each other field by field, so a new stored parameter has to be
 * added to both.
 */
#include "Modules/Effects/GuitarAmp/EffectGuitarAmp.h"

#include <algorithm>
#include <cmath>

#include "Modules/Effects/GuitarAmp/GuitarAmpAudioRateParams.h"
#include "Modules/Effects/GuitarAmp/GuitarAmpDescriptors.h"
#include "Parameter/Catalogue/FilterEffectDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/ModulatedLinearGain.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"
#include "SubRate/Components/EQ/FilterCoefficients.h"

namespace Quorvane {

namespace {

// ln(10) / 200, which turns tenths of a dB into a natural exponent: 120 tenths give exp(1.3816), a
// factor of about 3.98.
constexpr float kGainPerTenthDecibel = 0.011512927f;

// The descriptor getters return const references, while AddParameter is given non-const descriptor
// pointers.
template <class T>
T& Mutable(const T& descriptor)
{
    return const_cast<T&>(descriptor);
}

// Rounds to nearest rather than truncating, so a product such as 10 × Q that lands just below a
// whole number still gives the intended step.
std::int32_t Rounded(float value)
{
    return static_cast<std::int32_t>(std::lround(value));
}

} // namespace

EffectGuitarAmp::PeqParameters::PeqParameters(const char* name, ParameterDescriptor* frequencyDescriptor, float hertz,
                                              float qValue, float db)
    : ServerObject(name)
{
    auto& filters = Mutable(GetFilterEffectDescriptors());
    AddParameter(&frequency, "Frequency", frequencyDescriptor, ParameterValue(Rounded(hertz)));
    AddParameter(&q, "Q", &filters.eqQ, ParameterValue(Rounded(10.0f * qValue)));
    AddParameter(&gain, "Gain", &filters.eqGain, ParameterValue(Rounded(10.0f * db)));
}

void EffectGuitarAmp::PeqParameters::Store(ZarnProtocolMessage::GuitarAmpEffect_GuitarAmpPeq& message)
{
    frequency.StoreValue(*message.mutable_eq_fc_hz());
    q.StoreValue(*message.mutable_eq_q());
    gain.StoreValue(*message.mutable_eq_gain_db());
}

void EffectGuitarAmp::PeqParameters::Recall(const ZarnProtocolMessage::GuitarAmpEffect_GuitarAmpPeq& message)
{
    frequency.RecallValue(message.eq_fc_hz());
    q.RecallValue(message.eq_q());
    gain.RecallValue(message.eq_gain_db());
}

// Children are added in the order listed here, with the four bands between the equalizer switch
// and the cabinet switch. The rules come last because they read and change parameters that must
// already have been set up.
EffectGuitarAmp::EffectGuitarAmp(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 100, kAdoptEnable | kAdoptWetDry | 4u)
{
    auto& own = Mutable(GetGuitarAmpDescriptors());
    auto& percent = Mutable(GetPercentDescriptors()).percentUnsigned;
    auto& onOff = Mutable(GetSharedValueDescriptors()).boolNonModulatable;
    AddParameter(&mAmpType, "Amp Type", &own.type, ParameterValue(std::int32_t{3}));
    AddParameter(&mDrive, "Drive", &own.drive, ParameterValue(std::int32_t{750}));
    AddParameter(&mVolume, "Volume", &own.volume, ParameterValue(std::int32_t{-24}));
    AddParameter(&mBass, "Tone Bass", &percent, ParameterValue(std::int32_t{70}));
    AddParameter(&mMiddle, "Tone Middle", &percent, ParameterValue(std::int32_t{80}));
    AddParameter(&mTreble, "Tone Treble", &percent, ParameterValue(std::int32_t{50}));
    AddParameter(&mToneMode, "Tone Mode", &own.toneMode, ParameterValue("Cut"));
    AddParameter(&mCutPresence, "Tone Cut/Presence", &percent, ParameterValue(std::int32_t{40}));
    AddParameter(&mEqualizerOn, "Parametric EQ On/Off", &onOff, ParameterValue(std::int32_t{0}));
    mBands[0] = std::make_unique<PeqParameters>("EQ Band 1", &own.eqBand1, 40.0f, 0.5f, 12.0f);
    mBands[1] = std::make_unique<PeqParameters>("EQ Band 2", &own.eqBand2, 1000.0f, 2.5f, 0.0f);
    mBands[2] = std::make_unique<PeqParameters>("EQ Band 3", &own.eqBand3, 3400.0f, 1.0f, 3.0f);
    mBands[3] = std::make_unique<PeqParameters>("EQ Band 4", &own.eqBand4, 11000.0f, 5.0f, -13.0f);
    // The tree receives a raw pointer; the band itself stays owned by the unique_ptr in mBands.
    for (auto& band : mBands)
        AddChildObject(band.get());
    AddParameter(&mCabinetOn, "Cabinet On/Off", &onOff, ParameterValue(std::int32_t{1}));
    AddParameter(&mCabinetType, "Cabinet Type", &own.cabinetType, ParameterValue(std::int32_t{5}));
    AddParameter(&mAir, "Air", &percent, ParameterValue(std::int32_t{50}));
    // "Tone Mode" is a result of the amp model and not a setting, so it stays disabled whatever
    // the switches say.
    mToneMode.SetEnabled(false);
    // The defaults are applied without relying on change handling, so each rule is run by hand
    // once. With the equalizer off and the cabinet on, the bands start disabled while "Cabinet
    // Type" and "Air" start enabled.
    ApplyToneModeRule();
    ApplyEqualizerRule();
    ApplyCabinetRule();
}

// The sign of the record's presence value makes the choice: negative means "Cut", zero or above
// "Presence". ComputeAudioRateParams tests the same sign for the knob law, so the two must stay in
// agreement. The clamp keeps the index inside the amplifier records.
void EffectGuitarAmp::ApplyToneModeRule()
{
    const int model = std::clamp(mAmpType.GetIntValue(), 0, kGuitarAmpModelCount - 1);
    const char* mode = GetGuitarAmpRecords().amplifiers[model].presenceValue < 0.0f ? "Cut" : "Presence";
    mToneMode.SetValue(ParameterValue(mode), DIRECT);
}

// Affects availability only; the bands keep their values while the equalizer is off.
void EffectGuitarAmp::ApplyEqualizerRule()
{
    for (auto& band : mBands)
        band->SetEnabled(mEqualizerOn.IsOn());
}

void EffectGuitarAmp::ApplyCabinetRule()
{
    mCabinetType.SetEnabled(mCabinetOn.IsOn());
    mAir.SetEnabled(mCabinetOn.IsOn());
}

// Each rule depends on a single child, so at most one runs per change. The base handler follows in
// every case, after the derived state has been updated.
void EffectGuitarAmp::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    if (child == &mAmpType)
        ApplyToneModeRule();
    else if (child == &mEqualizerOn)
        ApplyEqualizerRule();
    else if (child == &mCabinetOn)
        ApplyCabinetRule();
    Effect::HandleChildValueChanged(child, changeType);
}

void EffectGuitarAmp::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryLinear(voices, params);
}

void EffectGuitarAmp::ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    auto& block = static_cast<GuitarAmpAudioRateParams&>(params);
    const int model = std::clamp(mAmpType.GetIntValue(), 0, kGuitarAmpModelCount - 1);
    const GuitarAmpAmplifierRecord& amp = GetGuitarAmpRecords().amplifiers[model];
    block.ampType = static_cast<GuitarAmpAudioRateParams::AmpType>(mAmpType.GetIntValue());

    const float d = LfoParameterReads::ModulatedFraction(mDrive, voices);
    // Squaring gives finer control at the low end: a drive of 0.75 yields 0.5625 × 128 = 72 times
    // the model's scale.
    block.driveGain = amp.driveScale * 128.0f * d * d;

    // The bass knob is spread over 30 curve steps and interpolated linearly: 0.55 gives x = 16.5,
    // so i = 16 and r = 0.5, halfway between points 16 and 17. Capping i at the last point but one
    // keeps curve[i + 1] inside the table when the knob is fully up.
    const float x = LfoParameterReads::ModulatedFraction(mBass, voices) * 30.0f;
    const int i = std::clamp(static_cast<int>(x), 0, kGuitarAmpBassCurvePoints - 2);
    const float r = x - static_cast<float>(i);
    const auto& curve = kGuitarAmpBassCurves[static_cast<std::size_t>(amp.bassCurve)];
    const GuitarAmpOnePole bass = MakeGuitarAmpOnePole(curve[i] + r * (curve[i + 1] - curve[i]));
    block.bassC = bass.c;
    block.bassB = bass.b;

    const float m = LfoParameterReads::ModulatedFraction(mMiddle, voices);
    const float t = LfoParameterReads::ModulatedFraction(mTreble, voices);
    // Tone law 0 squares both middle and treble, law 2 leaves both linear, and any other law
    // squares the treble alone. At half travel a squared control gives 0.25 and a linear one 0.5.
    block.middle = amp.toneLaw == 0 ? m * m : m;
    block.treble = amp.toneLaw == 2 ? t : t * t;
    const float p = LfoParameterReads::ModulatedFraction(mCutPresence, voices);
    // Both laws run from 0 to 1 but bend in opposite directions: at p = 0.5 presence gives 0.25
    // and cut gives 0.75.
    block.presence = amp.presenceValue >= 0.0f ? p * p : (2.0f - p) * p;
    block.volume = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mVolume, voices);
    block.equalizerOn = mEqualizerOn.IsOn();

    GuitarAmpSection sections[4];
    // The sections are computed even while the equalizer is off; equalizerOn carries the switch
    // separately. Frequency is used as read, Q is scaled back from tenths, and a gain of 0 becomes
    // a factor of 1.
    for (int k = 0; k < 4; ++k) {
        const PeqParameters& band = *mBands[k];
        const float hertz = LfoParameterReads::ModulatedValue(band.frequency, voices);
        const float q = LfoParameterReads::ModulatedValue(band.q, voices) * 0.1f;
        const float gain = std::exp(LfoParameterReads::ModulatedValue(band.gain, voices) * kGainPerTenthDecibel);
        const SecondOrderCoefficients c = PeakingBandCoefficients(PeakingBandPrewarp(hertz, q), gain);
        sections[k] = {c.b0, c.b1, c.b2, c.a1, c.a2};
    }
    // Regroups the four sections from one struct per band into lanes, with band k in lane k.
    block.bands = MakeGuitarAmpSectionLanes(sections, 4);
    block.cabinetOn = mCabinetOn.IsOn();
    block.cabinetType = static_cast<GuitarAmpAudioRateParams::CabinetType>(mCabinetType.GetIntValue());
    block.air = LfoParameterReads::ModulatedFraction(mAir, voices);
}

// The mutable accessors create each field, so defaults are written too. "Tone Mode" is left out
// because it follows from the amp type.
void EffectGuitarAmp::Store(ZarnProtocolMessage::GuitarAmpEffect& message) const
{
    auto& self = const_cast<EffectGuitarAmp&>(*this);
    self.StoreCommon(*message.mutable_common());
    self.mAmpType.StoreValue(*message.mutable_amp_type());
    self.mDrive.StoreValue(*message.mutable_drive_percent());
    self.mVolume.StoreValue(*message.mutable_volume_db());
    self.mBass.StoreValue(*message.mutable_tone_bass_percent());
    self.mMiddle.StoreValue(*message.mutable_tone_middle_percent());
    self.mTreble.StoreValue(*message.mutable_tone_treble_percent());
    self.mCutPresence.StoreValue(*message.mutable_tone_cut_percent());
    self.mEqualizerOn.StoreValue(*message.mutable_peq_switch());
    self.mBands[0]->Store(*message.mutable_eq_band1());
    self.mBands[1]->Store(*message.mutable_eq_band2());
    self.mBands[2]->Store(*message.mutable_eq_band3());
    self.mBands[3]->Store(*message.mutable_eq_band4());
    self.mCabinetOn.StoreValue(*message.mutable_cabinet_switch());
    // Type and air share one nested cabinet message; the second mutable_cabinet_params call
    // returns the one created here.
    self.mCabinetType.StoreValue(*message.mutable_cabinet_params()->mutable_cabinet_type());
    self.mAir.StoreValue(*message.mutable_cabinet_params()->mutable_air_percent());
}

// Each field is recalled without testing whether it is present, so no parameter is left out when
// the message is sparse.
void EffectGuitarAmp::Recall(const ZarnProtocolMessage::GuitarAmpEffect& message)
{
    RecallCommon(message.common());
    mAmpType.RecallValue(message.amp_type());
    mDrive.RecallValue(message.drive_percent());
    mVolume.RecallValue(message.volume_db());
    mBass.RecallValue(message.tone_bass_percent());
    mMiddle.RecallValue(message.tone_middle_percent());
    mTreble.RecallValue(message.tone_treble_percent());
    mCutPresence.RecallValue(message.tone_cut_percent());
    mEqualizerOn.RecallValue(message.peq_switch());
    mBands[0]->Recall(message.eq_band1());
    mBands[1]->Recall(message.eq_band2());
    mBands[2]->Recall(message.eq_band3());
    mBands[3]->Recall(message.eq_band4());
    mCabinetOn.RecallValue(message.cabinet_switch());
    mCabinetType.RecallValue(message.cabinet_params().cabinet_type());
    mAir.RecallValue(message.cabinet_params().air_percent());
}

} // namespace Quorvane
