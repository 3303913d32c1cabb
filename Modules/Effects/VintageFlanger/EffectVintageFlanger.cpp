/*
 * Turns the modulated parameters into the numbers the audio side reads each block, and saves and
 * restores them as a message. The constructor registers the parameters with their descriptors and
 * defaults. After that, each block's computation overwrites its fields except the reset count,
 * which is advanced in place and so depends on the same block object coming back. The trigger's
 * edge state likewise has to survive between calls.
 */
#include "Modules/Effects/VintageFlanger/EffectVintageFlanger.h"

#include <cstdint>

#include "Modules/Effects/VintageFlanger/VintageFlangerAudioRateParams.h"
#include "Parameter/Catalogue/EffectParameterDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/ModulationSourceData.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"
#include "SubRate/Fx/DynamicInsertEffect.h"

namespace Quorvane {

namespace {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// 2^32 / 48000 / 1000: the phase step per sample of a thousandth of a hertz.
constexpr float kIncrementPerMillihertz = 89.478485f;

ModulationContext* GetSlotModulationContext(const EffectCreationRecord& record)
{
    return record.slot != nullptr ? record.slot->GetModulationContext() : nullptr;
}

// A fraction of half a cycle (−1 .. 1) as a phase: × 2^30 truncated and
// saturated to 32 bits, then doubled modulo 2^32, so ±1 both give 2^31.
std::uint32_t ResetPhaseOfFraction(float fraction)
{
    // A fraction of 0.25 scales to 268435456 and doubles to 536870912, an eighth of a cycle or 45
    // degrees.
    const double scaled = static_cast<double>(fraction) * 1073741824.0;
    std::int32_t quarter = 0;
    // The limits are tested before the cast because converting an out-of-range double to a 32-bit
    // integer is undefined.
    if (scaled >= 2147483647.0)
        quarter = 2147483647;
    else if (scaled <= -2147483648.0)
        quarter = -2147483647 - 1;
    else if (scaled == scaled)
        quarter = static_cast<std::int32_t>(scaled);
    // Doubling as unsigned makes the wrap well defined: -0.5 becomes 3221225472, three quarters of
    // a cycle.
    return static_cast<std::uint32_t>(quarter) * 2u;
}

} // namespace

EffectVintageFlanger::EffectVintageFlanger(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 57, kAdoptEnable | kAdoptWetDry),
      mResetTrigger(GetSlotModulationContext(record), "LFO Reset Trigger", false)
{
    auto& shared = const_cast<EffectParameterDescriptors&>(GetEffectParameterDescriptors());
    auto& percent = const_cast<PercentDescriptors&>(GetPercentDescriptors());
    auto* phase = const_cast<PhaseDegreesParameterDescriptorTemplate<1>*>(&shared.phase);
    AddParameter(&mSpeed, "Speed", &shared.epEffectLfoFrequency, Int(140));
    AddParameter(&mDepth, "Depth", &percent.percentUnsigned, Int(71));
    AddParameter(&mResonance, "Resonance", &shared.epEffectKnob, Int(35));
    AddParameter(&mManual, "Manual", &shared.epEffectKnob, Int(75));
    AddChildObject(&mResetTrigger);
    AddParameter(&mResetPhase, "LFO Reset Phase", phase, Int(0));
}

void EffectVintageFlanger::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryCurved(voices, params);
}

void EffectVintageFlanger::ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& base)
{
    auto& params = static_cast<VintageFlangerAudioRateParams&>(base);
    // The first computation zeroes the count whatever the block held. Later ones must leave it
    // alone, since the audio side detects a firing by comparing counts.
    if (!mComputed) {
        params.resetCount = 0;
        mComputed = true;
    }
    // A modulated value of 140, or 0.14 Hz, gives 12526.99, truncated to a step of 12526.
    params.rate =
        static_cast<std::int32_t>(LfoParameterReads::ModulatedValue(mSpeed, voices) * kIncrementPerMillihertz);

    const float depth = LfoParameterReads::ModulatedFraction(mDepth, voices);
    // The locals resonance and manual hold complements, not the settings. Resonance 0.5 gives a
    // gain of 1 - 0.25 = 0.75, and Manual 0.75 gives a position of 0.25 squared, 0.0625.
    const float resonance = 1.0f - LfoParameterReads::ModulatedFraction(mResonance, voices);
    const float manual = 1.0f - LfoParameterReads::ModulatedFraction(mManual, voices);
    params.depthComplement = 1.0f - depth;
    params.resonanceGain = 1.0f - resonance * resonance;
    params.manualPosition = manual * manual;

    // Without a voice vector there are no source values to test.
    if (voices != nullptr && mResetTrigger.CheckTrigger(*voices, mTriggerState, 0))
        ++params.resetCount;
    // Refreshed each block, not just on a firing, so a restart uses the phase that belongs to the
    // same block as the new count.
    params.resetPhase = ResetPhaseOfFraction(LfoParameterReads::ModulatedFraction(mResetPhase, voices));
}

void EffectVintageFlanger::Store(ZarnProtocolMessage::VintageFlangerEffect& message) const
{
    // The mutable accessors create each submessage, so a stored message has all these fields
    // present even where a value is zero.
    auto& self = const_cast<EffectVintageFlanger&>(*this);
    self.StoreCommon(*message.mutable_common());
    self.mSpeed.StoreValue(*message.mutable_speed_hz());
    self.mDepth.StoreValue(*message.mutable_depth_percent());
    self.mResonance.StoreValue(*message.mutable_resonance());
    self.mManual.StoreValue(*message.mutable_manual());
    self.mResetTrigger.WriteToMessage(*message.mutable_lfo_reset_trigger());
    self.mResetPhase.StoreValue(*message.mutable_lfo_reset_phase_degrees());
}

void EffectVintageFlanger::Recall(const ZarnProtocolMessage::VintageFlangerEffect& message)
{
    // Fields are recalled unconditionally, so no earlier setting of these parameters survives. The
    // trigger's edge state and the reset count are left alone, so a recall by itself does not
    // restart the LFO.
    RecallCommon(message.common());
    mSpeed.RecallValue(message.speed_hz());
    mDepth.RecallValue(message.depth_percent());
    mResonance.RecallValue(message.resonance());
    mManual.RecallValue(message.manual());
    mResetTrigger.ReadFromMessage(message.lfo_reset_trigger());
    mResetPhase.RecallValue(message.lfo_reset_phase_degrees());
}

} // namespace Quorvane
