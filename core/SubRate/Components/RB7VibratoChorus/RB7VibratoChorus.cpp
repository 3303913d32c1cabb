/*
 * Turns six parameters into the two gains, the depth and the sweep rate that the scanner model
 * reads for a block, and moves the same parameters to and from their stored message. The
 * constructor ties each parameter to a shared descriptor and a default, and the value of Mode then
 * decides which of them are enabled. ComputeAudioRateParams changes nothing in the component: it
 * reads the parameters with the block's modulation applied and takes either the custom values or a
 * row of the preset table, so both ways end in the same gain formula.
 */
#include "SubRate/Components/RB7VibratoChorus/RB7VibratoChorus.h"

#include <algorithm>

#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/ModulationSourceData.h"
#include "Parameter/ParameterValue.pb.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"
#include "SubRate/Components/EffectOwnLfo/EffectOwnLfoDescriptors.h"
#include "SubRate/Components/RB7VibratoChorus/RB7VibratoChorusDescriptors.h"

namespace Quorvane {

namespace {

// Drops the const of a catalogue descriptor so that AddParameter can take its address. The result
// points at the caller's own object, so a temporary must not be passed.
template <class Descriptor>
ParameterDescriptor* Mutable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Thousandths of a hertz to a phase step per sample at 48000 Hz
// (2^32 / 48000000), truncated toward zero.
constexpr float kMilliHertzToIncrement = 89.478485f;

// Values are already in the units of the computation, mix as a share 0 .. 1 and depth on the
// record's 0 .. 4 scale, so presets skip the scaling that custom values get.
struct PresetSetting {
    float mix;
    float depth;
};

// V1, C1, V2, C2, V3, C3: the vibratos without, the choruses with the dry
// input; depth rising in pairs.
constexpr PresetSetting kPresets[] = {{0.0f, 1.12f}, {1.0f, 1.12f}, {0.0f, 2.24f},
                                      {1.0f, 2.24f}, {0.0f, 3.36f}, {1.0f, 3.36f}};

float Fraction(const IntParameter& parameter, const ModulationSourceData* voices)
{
    return LfoParameterReads::ModulatedFraction(parameter, voices);
}

// A recalled custom value: the stored field when present, else the default
// (as if stored, so that the modulations go).
void RecallOrDefault(IntParameter& parameter, bool present, const ZarnProtocolMessage::FloatParameter& field,
                     float defaultStored)
{
    // Reading an absent message field yields a zero value, so without this test a missing field
    // would recall as 0 instead of the default.
    if (present) {
        parameter.RecallValue(field);
        return;
    }
    ZarnProtocolMessage::FloatParameter fallback;
    fallback.set_value(defaultStored);
    parameter.RecallValue(fallback);
}

} // namespace

RB7VibratoChorus::RB7VibratoChorus()
{
    const RB7VibratoChorusDescriptors& own = GetRB7VibratoChorusDescriptors();
    const PercentDescriptors& percent = GetPercentDescriptors();
    AddParameter(&mTrim, "Trim", Mutable(percent.percentUnsigned), Int(100));
    AddParameter(&mMode, "Mode", Mutable(own.mode), Int(kPreset));
    AddParameter(&mPreset, "Preset", Mutable(own.preset), Int(kC3));
    AddParameter(&mCustomMix, "Custom Mix", Mutable(own.customMix), Int(kDefaultCustomMix));
    AddParameter(&mCustomDepth, "Custom Depth", Mutable(percent.percentUnsigned), Int(kDefaultCustomDepth));
    AddParameter(&mCustomSpeed, "Custom Speed", Mutable(GetEffectOwnLfoDescriptors().frequency),
                 Int(kDefaultCustomSpeed));
    // Brings the enabled states in line with the default Mode: Preset on, the three custom
    // parameters off.
    UpdateAvailability();
}

void RB7VibratoChorus::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    // The enabled states are updated before the base class handles the change, so its handling
    // already finds them matching the new Mode.
    if (child == &mMode)
        UpdateAvailability();
    ServerObject::HandleChildValueChanged(child, changeType);
}

void RB7VibratoChorus::UpdateAvailability()
{
    // Uses Mode without any voice modulation, while ComputeAudioRateParams uses the modulated
    // Mode; a modulated Mode can therefore run on parameters that are disabled here.
    const bool custom = mMode.GetIntValue() == kCustom;
    mPreset.SetEnabled(!custom);
    mCustomMix.SetEnabled(custom);
    mCustomDepth.SetEnabled(custom);
    mCustomSpeed.SetEnabled(custom);
}

void RB7VibratoChorus::Store(ZarnProtocolMessage::RB7VibratoChorus& message) const
{
    auto& self = const_cast<RB7VibratoChorus&>(*this);
    // All six are written whichever Mode is set, so the custom values survive a store made in
    // Preset mode.
    self.mTrim.StoreValue(*message.mutable_trim_percent());
    self.mMode.StoreValue(*message.mutable_mode());
    self.mPreset.StoreValue(*message.mutable_preset());
    self.mCustomMix.StoreValue(*message.mutable_custom_mix_percent());
    self.mCustomDepth.StoreValue(*message.mutable_custom_depth_percent());
    self.mCustomSpeed.StoreValue(*message.mutable_custom_speed_hz());
}

void RB7VibratoChorus::Recall(const ZarnProtocolMessage::RB7VibratoChorus& message)
{
    mTrim.RecallValue(message.trim_percent());
    mMode.RecallValue(message.mode());
    mPreset.RecallValue(message.preset());
    // The empty message is the same as one without any custom field.
    RecallOrDefault(mCustomMix, message.has_custom_mix_percent(), message.custom_mix_percent(),
                    static_cast<float>(kDefaultCustomMix));
    RecallOrDefault(mCustomDepth, message.has_custom_depth_percent(), message.custom_depth_percent(),
                    static_cast<float>(kDefaultCustomDepth));
    // The stored field is in hertz but the parameter counts thousandths, hence the factor: 6910
    // becomes 6.91.
    RecallOrDefault(mCustomSpeed, message.has_custom_speed_hz(), message.custom_speed_hz(),
                    static_cast<float>(kDefaultCustomSpeed) * 0.001f);
}

void RB7VibratoChorus::ComputeAudioRateParams(const ModulationSourceData* voices,
                                              RB7VibratoChorusAudioRateParams& record) const
{
    float mix;
    if (LfoParameterReads::RoundedModulatedValue(mMode, voices) == kCustom) {
        mix = Fraction(mCustomMix, voices);
        // The default of 84 % gives 4 * 0.84 = 3.36, the depth of V3 and C3.
        record.depth = 4.0f * Fraction(mCustomDepth, voices);
        const float speed = LfoParameterReads::ModulatedValue(mCustomSpeed, voices);
        // The default 6910 gives about 618296.3, truncated to 618296, which equals kPresetRate.
        // Converting through int32 keeps a negative speed defined; as uint32 it becomes a backward
        // step modulo 2^32.
        record.rate = static_cast<std::uint32_t>(static_cast<std::int32_t>(speed * kMilliHertzToIncrement));
    } else {
        // Modulation may push the value past either end, and the table has just six rows.
        const int preset = std::clamp(LfoParameterReads::RoundedModulatedValue(mPreset, voices), 0, 5);
        mix = kPresets[preset].mix;
        record.depth = kPresets[preset].depth;
        record.rate = kPresetRate;
    }
    // Unity lies at 80 %, since 0.8 * 1.25 = 1; the full 100 % gives 1.25.
    const float trim = Fraction(mTrim, voices) * 1.25f;
    // The scanner path gives way a little as the dry input comes in. At a trim of 80 %, mix 0
    // gives gains 1 and 0, and mix 1 gives about 0.775 and 1. Trim scales both gains, so it leaves
    // their balance alone.
    record.scanGain = (1.0f - 0.224609375f * mix) * trim;
    record.dryGain = mix * trim;
}

} // namespace Quorvane
