/*
 * Adds a second clock to the stereo LFO and decides which parameters are available for the chosen
 * waveform. A change of waveform, tempo mode or either sync choice leads to ApplyWaveformRule,
 * which sets the main clock's children and then the step clock's through the smaller rules. Both
 * clocks share "Tempo Sync" and "BPM", so those two must stay on while either clock still needs
 * them. The sub-rate pass fills the stereo record first and then the step clock from the same
 * shared tempo children.
 */
#include "SubRate/Components/EffectOwnLfo/EffectStereoStepLfo.h"

#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/ShapeDescriptors.h"
#include "SubRate/Components/EffectOwnLfo/EffectOwnLfoDescriptors.h"
#include "SubRate/Components/EffectOwnLfo/EffectOwnStepLfo.pb.h"

namespace Quorvane {

namespace {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// These must match the entry order of the five-entry waveform list, because the rules below
// compare them with the raw parameter value.
constexpr int kTriangle = 0;
constexpr int kSine = 1;
constexpr int kStepTriangle = 2;
constexpr int kStepSine = 3;
constexpr int kRandom = 4;
// The "Tempo Sync" value at which the tempo comes from the "BPM" child; 0 is Off and 1 is "System
// Tempo".
constexpr int kTempoSyncBpm = 2;

} // namespace

EffectStereoStepLfo::EffectStereoStepLfo(const char* name, int waveform, int shapePercent, int phaseRightDegrees,
                                         int phaseLeftDegrees, float frequencyHertz)
    : EffectStereoLfo(name, waveform, shapePercent, phaseRightDegrees, phaseLeftDegrees, frequencyHertz)
{
    auto& lfo = const_cast<EffectOwnLfoDescriptors&>(GetEffectOwnLfoDescriptors());
    auto& shared = const_cast<SharedValueDescriptors&>(GetSharedValueDescriptors());
    auto* phase = const_cast<PhaseDegreesParameterDescriptorTemplate<1>*>(&GetPhaseDescriptor());
    // The mono constructor has already registered this child with its two-entry list. It is
    // initialised again here rather than added again, so it keeps its place among the children
    // while gaining the step and random entries.
    mWaveform.Initialize("Waveform", &lfo.waveWithStepAndRandom, Int(waveform), 1);
    // The defaults are raw descriptor values, not display values: 5000 means 5 Hz here, and 6 in
    // the next line means the note length "1/16".
    AddParameter(&mStepFrequency, "LFO Step Frequency", &lfo.stepFrequency, Int(5000));
    AddParameter(&mStepBaseNote, "Step Base Note", &shared.bpmNoteLength, Int(6));
    AddParameter(&mStepTimes, "Step Times", &shared.times, Int(1));
    AddParameter(&mStepSync, "Sync to Common FX LFO (Step)", &lfo.lfoType, Int(0));
    AddParameter(&mStepPhaseOffset, "Phase Offset (Step)", phase, Int(0));
    // The step children follow the waveform from the start, as after any
    // later change.
    ApplyWaveformRule();
}

void EffectStereoStepLfo::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    // These four children bypass the base LFO's handler and go straight to ServerObject's. The
    // base sync and tempo rules know nothing of the waveform: under Random, for example, the tempo
    // rule with "Tempo Sync" Off would turn "Frequency" back on.
    if (child == &mWaveform || child == &mSyncToCommon || child == &mStepSync || child == &mTempoSync) {
        ApplyWaveformRule();
        ServerObject::HandleChildValueChanged(child, changeType);
        return;
    }
    EffectStereoLfo::HandleChildValueChanged(child, changeType);
}

void EffectStereoStepLfo::UpdateParameterAvailability()
{
    // Passing true enables the LFO object itself, which the waveform rule does not do. The
    // waveform rule has to run last, since it overrides main-clock switches that the sync rule has
    // just set.
    ApplySyncRule(true);
    ApplyWaveformRule();
}

void EffectStereoStepLfo::SetStepChildrenEnabled(bool enabled)
{
    mStepFrequency.SetEnabled(enabled);
    mStepBaseNote.SetEnabled(enabled);
    mStepTimes.SetEnabled(enabled);
    mStepSync.SetEnabled(enabled);
    mStepPhaseOffset.SetEnabled(enabled);
}

void EffectStereoStepLfo::ApplyStepTempoRule()
{
    switch (mTempoSync.GetIntValue()) {
    case 0:
        mStepFrequency.SetEnabled(true);
        mStepBaseNote.SetEnabled(false);
        mStepTimes.SetEnabled(false);
        break;
    // Both tempo modes need a note length and a multiplier; they differ only in the tempo's
    // source, which the callers settle through the "BPM" switch.
    case 1:
    case 2:
        mStepFrequency.SetEnabled(false);
        mStepBaseNote.SetEnabled(true);
        mStepTimes.SetEnabled(true);
        break;
    default:
        break;
    }
}

void EffectStereoStepLfo::ApplyStepRule()
{
    if (mStepSync.GetIntValue() != 0) {
        mStepPhaseOffset.SetEnabled(true);
        mStepFrequency.SetEnabled(false);
        mStepBaseNote.SetEnabled(false);
        mStepTimes.SetEnabled(false);
    } else {
        // An unsynced step clock takes its speed from its own children, and the phase offset has
        // no use without a common LFO to be offset from.
        ApplyStepTempoRule();
        mStepPhaseOffset.SetEnabled(false);
    }
}

void EffectStereoStepLfo::ApplyStepSyncTempoSwitches()
{
    // Called only where the main clock needs no tempo, because it is synced or unused. The step
    // clock alone then decides: synced to a common LFO it needs no tempo either, so both switches
    // go off.
    if (mStepSync.GetIntValue() != 0) {
        mTempoSync.SetEnabled(false);
        mBpm.SetEnabled(false);
    } else {
        mTempoSync.SetEnabled(true);
        mBpm.SetEnabled(mTempoSync.GetIntValue() == kTempoSyncBpm);
    }
}

void EffectStereoStepLfo::ApplyWaveformRule()
{
    switch (mWaveform.GetIntValue()) {
    case kTriangle:
    case kSine:
        // The plain waveforms use only the main clock, so the base sync rule settles its children
        // and all step children go off. False leaves the enabled state of the LFO object alone.
        ApplySyncRule(false);
        mShape.SetEnabled(true);
        mSyncToCommon.SetEnabled(true);
        SetStepChildrenEnabled(false);
        break;
    case kStepTriangle:
    case kStepSine:
        mShape.SetEnabled(true);
        mSyncToCommon.SetEnabled(true);
        mStepSync.SetEnabled(true);
        // The step waveforms use both clocks. With the main clock synced, its speed children go
        // off, but "Tempo Sync" and "BPM" may still serve the step clock.
        if (mSyncToCommon.GetIntValue() != 0) {
            mFrequency.SetEnabled(false);
            mBaseNote.SetEnabled(false);
            mTimes.SetEnabled(false);
            mPhaseOffset.SetEnabled(true);
            ApplyStepSyncTempoSwitches();
        } else {
            // The unsynced main clock needs the tempo switches itself, so they follow the base
            // tempo rule even when the step clock is synced.
            mTempoSync.SetEnabled(true);
            ApplyTempoRule();
            mPhaseOffset.SetEnabled(false);
        }
        ApplyStepRule();
        break;
    case kRandom:
        // Random takes nothing from the main clock or the shape. With "Tempo Sync" at 2 and the
        // step clock unsynced, "Tempo Sync", "BPM", "Step Base Note" and "Step Times" end up on,
        // while both frequencies are off.
        mShape.SetEnabled(false);
        mFrequency.SetEnabled(false);
        mBaseNote.SetEnabled(false);
        mTimes.SetEnabled(false);
        mSyncToCommon.SetEnabled(false);
        mPhaseOffset.SetEnabled(false);
        mStepSync.SetEnabled(true);
        ApplyStepSyncTempoSwitches();
        ApplyStepRule();
        break;
    default:
        break;
    }
}

void EffectStereoStepLfo::Store(ZarnProtocolMessage::EffectStereoStepLfo& message)
{
    EffectStereoLfo::Store(*message.mutable_lfo_stereo_params());
    mStepFrequency.StoreValue(*message.mutable_lfo_step_speed_hz());
    mStepBaseNote.StoreValue(*message.mutable_lfo_step_basenote());
    mStepTimes.StoreValue(*message.mutable_lfo_step_times());
    mStepSync.StoreValue(*message.mutable_lfo_step_type());
    mStepPhaseOffset.StoreValue(*message.mutable_common_lfo_step_phase());
}

void EffectStereoStepLfo::Recall(const ZarnProtocolMessage::EffectStereoStepLfo& message)
{
    EffectStereoLfo::Recall(message.lfo_stereo_params());
    mStepFrequency.RecallValue(message.lfo_step_speed_hz());
    mStepBaseNote.RecallValue(message.lfo_step_basenote());
    mStepTimes.RecallValue(message.lfo_step_times());
    mStepSync.RecallValue(message.lfo_step_type());
    mStepPhaseOffset.RecallValue(message.common_lfo_step_phase());
}

void EffectStereoStepLfo::ComputeAudioRateParams(const ModulationSourceData* voices, EffectLfoRecord& record)
{
    // This method is not virtual, so it must be called on this class: a call through an
    // EffectStereoLfo reference would leave the step clock unwritten.
    EffectStereoLfo::ComputeAudioRateParams(voices, record);
    ComputeClock(voices, record.stepTempoRemainder, record.stepClock, mStepFrequency, mStepBaseNote, mStepTimes,
                 mStepSync, mStepPhaseOffset);
}

} // namespace Quorvane
