/*
 * Owns the speed and sync parameters of an effect's LFO and turns them into a clock record for the
 * audio side. Changes to the two sync parameters decide which of the others are enabled, with
 * syncing to a common LFO taking precedence over the tempo mode. Per block, ComputeAudioRateParams
 * passes the members to ComputeClock, which writes the increment, sync source and phase offset
 * that GetCommonFxLfoSyncState later chooses between.
 */
#include "SubRate/Components/EffectOwnLfo/EffectLfoBase.h"

#include <cmath>

#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/ShapeDescriptors.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"
#include "SubRate/Components/CommonFxLfo/LfoPhaseIncrement.h"
#include "SubRate/Components/CommonFxLfo/LfoTempoSyncAvailability.h"
#include "SubRate/Components/EffectOwnLfo/EffectOwnLfo.pb.h"
#include "SubRate/Components/EffectOwnLfo/EffectOwnLfoDescriptors.h"

namespace Quorvane {

namespace {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

template <class Descriptor>
ParameterDescriptor* Mutable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

} // namespace

EffectLfoBase::EffectLfoBase(const char* name, float frequencyHertz) : ServerObject(name)
{
    const SharedValueDescriptors& shared = GetSharedValueDescriptors();
    const EffectOwnLfoDescriptors& lfo = GetEffectOwnLfoDescriptors();
    // Frequency is stored in thousandths of a hertz: 0.5 Hz becomes 500. Rounding keeps a product
    // just below a whole number from losing a step.
    AddParameter(&mFrequency, "Frequency", Mutable(lfo.frequency),
                 Int(static_cast<int>(std::lrint(frequencyHertz * 1000.0f))));
    AddParameter(&mTempoSync, "Tempo Sync", Mutable(shared.bpmMidiSwitch), Int(0));
    // Stored in hundredths, so 4000 is 40 BPM; ComputeClock scales by 0.01.
    AddParameter(&mBpm, "BPM", Mutable(shared.bpm), Int(4000));
    AddParameter(&mBaseNote, "Base Note", Mutable(shared.bpmNoteLength), Int(12));
    AddParameter(&mTimes, "Times", Mutable(shared.times), Int(1));
    AddParameter(&mSyncToCommon, "Sync to Common FX LFO", Mutable(lfo.lfoType), Int(0));
    AddParameter(&mPhaseOffset, "Phase Offset", Mutable(GetPhaseDescriptor()), Int(0));
    // Sets the enabled states that match the initial values, since the rules otherwise run only on
    // a change or on request.
    ApplySyncRule(false);
}

EffectLfoBase::~EffectLfoBase() = default;

void EffectLfoBase::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    if (child == &mSyncToCommon) {
        ApplySyncRule(false);
    } else if (child == &mTempoSync) {
        ApplyTempoRule();
    }
    ServerObject::HandleChildValueChanged(child, changeType);
}

void EffectLfoBase::UpdateParameterAvailability()
{
    // Unlike a value change, this also enables the LFO object itself before applying the rule to
    // its children.
    ApplySyncRule(true);
}

void EffectLfoBase::ApplyTempoRule()
{
    ApplyLfoTempoSyncAvailability(mTempoSync.GetIntValue(), mFrequency, mBpm, mBaseNote, mTimes);
}

void EffectLfoBase::ApplySyncRule(bool enableObject)
{
    if (enableObject) {
        SetEnabled(true);
    }
    if (mSyncToCommon.GetIntValue() != 0) {
        mTempoSync.SetEnabled(false);
        mFrequency.SetEnabled(false);
        mBpm.SetEnabled(false);
        mBaseNote.SetEnabled(false);
        mTimes.SetEnabled(false);
        mPhaseOffset.SetEnabled(true);
    } else {
        mTempoSync.SetEnabled(true);
        // With its own clock, the tempo mode decides again which speed parameters are enabled,
        // undoing the blanket disabling of the synced branch.
        ApplyTempoRule();
        mPhaseOffset.SetEnabled(false);
    }
}

void EffectLfoBase::Store(ZarnProtocolMessage::EffectLfoBase& message)
{
    ZarnProtocolMessage::EffectLfoSpeedParams& speed = *message.mutable_lfo_speed_params();
    mFrequency.StoreValue(*speed.mutable_lfo_speed_hz());
    mTempoSync.StoreValue(*speed.mutable_lfo_sync());
    mBpm.StoreValue(*speed.mutable_lfo_bpm());
    mBaseNote.StoreValue(*speed.mutable_lfo_base_note());
    mTimes.StoreValue(*speed.mutable_lfo_times());
    mSyncToCommon.StoreValue(*message.mutable_lfo_type());
    mPhaseOffset.StoreValue(*message.mutable_common_lfo_phase());
}

void EffectLfoBase::Recall(const ZarnProtocolMessage::EffectLfoBase& message)
{
    // An unset sub-message reads as protobuf's default instance, so the reference is valid even
    // then and the parameters recall its defaults.
    const ZarnProtocolMessage::EffectLfoSpeedParams& speed = message.lfo_speed_params();
    mFrequency.RecallValue(speed.lfo_speed_hz());
    mTempoSync.RecallValue(speed.lfo_sync());
    mBpm.RecallValue(speed.lfo_bpm());
    mBaseNote.RecallValue(speed.lfo_base_note());
    mTimes.RecallValue(speed.lfo_times());
    mSyncToCommon.RecallValue(message.lfo_type());
    mPhaseOffset.RecallValue(message.common_lfo_phase());
}

void EffectLfoBase::ComputeClock(const ModulationSourceData* voices, double& remainder, EffectLfoClockRecord& clock,
                                 const IntParameter& frequency, const IntParameter& baseNote,
                                 const IntParameter& times, const IntParameter& sync,
                                 const IntParameter& phaseOffset)
{
    using namespace LfoParameterReads;
    // Tempo mode and BPM come from the members while the other inputs are arguments, so clocks
    // computed with different arguments still share these two.
    const int mode = mTempoSync.GetIntValue();
    const float hertz = ModulatedValue(frequency, voices) * 0.001f;
    const float beatsPerMinute = ModulatedValue(mBpm, voices) * 0.01f;
    // The system advance is looked up only in system tempo mode; the other modes pass 0.
    const std::int64_t systemAdvance =
        mode == static_cast<int>(LfoTempoSyncMode::SystemTempo) ? LfoSystemTickAdvance(voices) : 0;
    // Computed even while synced to a common LFO, because GetCommonFxLfoSyncState falls back to
    // this increment when the effect has no sounding slot or no ramps.
    clock.phaseIncrement =
        ComputeLfoPhaseIncrement(remainder, mode, RoundedModulatedValue(baseNote, voices),
                                 RoundedModulatedValue(times, voices), hertz, beatsPerMinute, systemAdvance);
    clock.syncSource = static_cast<std::uint8_t>(sync.GetIntValue());
    // Written for an own clock too, where GetCommonFxLfoSyncState ignores it.
    clock.commonPhaseOffset = FractionToPhase(ModulatedFraction(phaseOffset, voices));
}

void EffectLfoBase::ComputeAudioRateParams(const ModulationSourceData* voices, EffectLfoRecord& record)
{
    // The remainder lives in the record and is passed by reference, so the same record has to come
    // back each block for it to carry over.
    ComputeClock(voices, record.tempoRemainder, record.clock, mFrequency, mBaseNote, mTimes, mSyncToCommon,
                 mPhaseOffset);
}

} // namespace Quorvane
