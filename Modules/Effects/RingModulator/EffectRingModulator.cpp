/*
 * Prepares the ring modulator's carrier frequency, input filter coefficient and LFO values for its
 * DSP, and stores and recalls the settings behind them. The oscillator mode decides two things
 * separately: which frequency parameter is enabled, and which one ComputeAudioRateParams reads.
 * The effect's own LFO fills a nested part of the same block.
 */
#include "Modules/Effects/RingModulator/EffectRingModulator.h"

#include <algorithm>
#include <cmath>

#include "Modules/Effects/RingModulator/RingModulatorAudioRateParams.h"
#include "Modules/Effects/RingModulator/RingModulatorDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/ModulationSourceData.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"

namespace Quorvane {

// The last call brings the enable states in line with the default mode, Fixed, leaving "Note
// Offset" disabled.
EffectRingModulator::EffectRingModulator(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 100, kAdoptEnable | kAdoptWetDry), mLfo("LFO", 0, 0, 0.5f)
{
    auto& percent = const_cast<PercentDescriptors&>(GetPercentDescriptors());
    auto& own = const_cast<RingModulatorDescriptors&>(GetRingModulatorDescriptors());
    AddParameter(&mPreLpf, "Pre LPF", &percent.percentUnsigned, ParameterValue(std::int32_t{70}));
    AddParameter(&mOscMode, "OSC Mode", &own.mode, ParameterValue(std::int32_t{kModeFixed}));
    AddParameter(&mFixedFrequency, "Fixed Frequency", &own.fixedFrequency, ParameterValue(std::int32_t{12000}));
    AddParameter(&mNoteOffset, "Note Offset", &own.noteOffset, ParameterValue(std::int32_t{1200}));
    AddParameter(&mLfoDepth, "LFO Depth", &percent.percentUnsigned, ParameterValue(std::int32_t{0}));
    AddChildObject(&mLfo);
    ApplyAvailability();
}

void EffectRingModulator::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryCurved(voices, params);
}

void EffectRingModulator::ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    auto& block = static_cast<RingModulatorAudioRateParams&>(params);
    // Capped just below 1, so a modulated "Pre LPF" cannot push the coefficient to 1 or beyond.
    block.preLpfCoefficient = std::min(LfoParameterReads::ModulatedFraction(mPreLpf, voices), kMaximumPreLpf);
    if (mOscMode.GetIntValue() == kModeFixed) {
        // The parameter counts tenths of a hertz: the default 12000 gives 1200 Hz.
        block.oscillatorFrequency = LfoParameterReads::ModulatedValue(mFixedFrequency, voices) * 0.100000001f;
    } else {
        // Modes other than Fixed all take this path, and null voices are replaced by note 69
        // before any lane is read.
        const int note = voices != nullptr ? voices->GetNoteNumbers().GetLane(0) : kNoteWithoutVoices;
        const float cents = LfoParameterReads::ModulatedValue(mNoteOffset, voices);
        // Cents become semitones and are added to the distance from note 69. Note 60 with an
        // offset of 1200 gives 12 - 9 = 3 semitones, about 523.25 Hz. With the same offset, note
        // 115 would reach about 12544 Hz and is held at 12000.
        const float semitones = cents * 0.00999999978f + static_cast<float>(note - 69);
        block.oscillatorFrequency = std::min(440.0f * std::exp2(semitones * 0.0833333358f), kMaximumFrequency);
    }
    // The depth is in hertz, not a pitch ratio: a fraction of 0.5 gives about 239.87 Hz whatever
    // the carrier frequency.
    block.lfoDepth = LfoParameterReads::ModulatedFraction(mLfoDepth, voices) * kLfoDepthHertz;
    mLfo.ComputeAudioRateParams(voices, block.lfo);
}

void EffectRingModulator::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    if (child == &mOscMode)
        ApplyAvailability();
}

void EffectRingModulator::ApplyAvailability()
{
    // Without this guard, an unknown mode would fail both comparisons below and disable both
    // parameters.
    const int mode = mOscMode.GetIntValue();
    if (mode != kModeNote && mode != kModeFixed)
        return;
    mFixedFrequency.SetEnabled(mode == kModeFixed);
    mNoteOffset.SetEnabled(mode == kModeNote);
}

// The LFO writes its own sub-message. The fixed frequency goes out through its parameter, which
// works in tenths of a hertz despite the field's name.
void EffectRingModulator::Store(ZarnProtocolMessage::RingModulatorEffect& message) const
{
    auto& self = const_cast<EffectRingModulator&>(*this);
    self.StoreCommon(*message.mutable_common());
    self.mPreLpf.StoreValue(*message.mutable_pre_lpf());
    self.mOscMode.StoreValue(*message.mutable_osc_mode());
    self.mFixedFrequency.StoreValue(*message.mutable_fixed_freq_hz());
    self.mNoteOffset.StoreValue(*message.mutable_note_offset());
    self.mLfoDepth.StoreValue(*message.mutable_lfo_depth_percent());
    self.mLfo.Store(*message.mutable_effect_own_lfo());
}

// Mirrors Store field by field; the two must be kept in step. The enable states are left to
// HandleChildValueChanged.
void EffectRingModulator::Recall(const ZarnProtocolMessage::RingModulatorEffect& message)
{
    RecallCommon(message.common());
    mPreLpf.RecallValue(message.pre_lpf());
    mOscMode.RecallValue(message.osc_mode());
    mFixedFrequency.RecallValue(message.fixed_freq_hz());
    mNoteOffset.RecallValue(message.note_offset());
    mLfoDepth.RecallValue(message.lfo_depth_percent());
    mLfo.Recall(message.effect_own_lfo());
}

} // namespace Quorvane
