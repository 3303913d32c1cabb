/*
 * Holds the parameters of an effect LFO and turns them, on each sub-rate call, into a phase
 * increment and a reset trigger. Initialize registers the parameters with their descriptors and
 * starting values and has to run before the object is used. A change of the tempo sync mode
 * updates which parameters are available. The message functions store and recall the same seven
 * settings, and ComputeSubRate writes its results to the caller's record.
 */
#include "SubRate/Components/CommonFxLfo/CommonFxLfo.h"

#include "Parameter/Catalogue/EffectLfoDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/ModulationSourceData.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"
#include "SubRate/Components/CommonFxLfo/LfoPhaseIncrement.h"
#include "SubRate/Components/CommonFxLfo/LfoTempoSyncAvailability.h"

namespace Quorvane {

namespace {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Sets the value without undo, then deletes every modulation of it.
void SetIntValueAndDeleteChildren(IntParameter& parameter, int value)
{
    parameter.SetValue(Int(value), Object::DIRECT);
    const int modulations = parameter.GetNumChildren();
    if (modulations > 0) {
        parameter.DeleteChildObject(0, modulations, Object::DIRECT);
    }
}

} // namespace

CommonFxLfo::CommonFxLfo(const char* name)
    : TypedStorableObjectBase(name), mResetSource("Reset Trigger Source", nullptr)
{
}

CommonFxLfo::~CommonFxLfo() = default;

void CommonFxLfo::Initialize(int index, ModulationContext* context)
{
    mIndex = index;
    // The casts are there because the parameters are registered with non-const descriptor
    // pointers. The catalogues are shared, so a change made through these references would reach
    // other users too.
    auto& shared = const_cast<SharedValueDescriptors&>(GetSharedValueDescriptors());
    auto& lfo = const_cast<EffectLfoDescriptors&>(GetEffectLfoDescriptors());
    auto& percent = const_cast<PercentDescriptors&>(GetPercentDescriptors());
    mResetSource.SetSelectorContext(context);
    AddParameter(&mFrequency, "Frequency", &lfo.commonEffectLfoFrequency, Int(700));
    AddParameter(&mTempoSync, "Tempo Sync", &shared.bpmMidiSwitch, Int(0));
    AddParameter(&mBpm, "BPM", &shared.bpm, Int(4000));
    AddParameter(&mBaseNote, "Base Note", &shared.bpmNoteLength, Int(kInitialBaseNote));
    AddParameter(&mTimes, "Times", &shared.times, Int(1));
    AddChildObject(&mResetSource);
    AddParameter(&mResetThreshold, "Reset Trigger Threshold", &percent.percentUnsigned, Int(50));
    // Comes last because it reads the sync mode and adjusts parameters registered above.
    UpdateParameterAvailability();
}

void CommonFxLfo::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    if (child == &mTempoSync) {
        // Done before the base class handles the change, so that its handling already finds
        // availability matching the new mode.
        UpdateParameterAvailability();
    }
    TypedStorableObjectBase::HandleChildValueChanged(child, changeType);
}

void CommonFxLfo::UpdateParameterAvailability()
{
    ApplyLfoTempoSyncAvailability(mTempoSync.GetIntValue(), mFrequency, mBpm, mBaseNote, mTimes);
}

void CommonFxLfo::WriteToMessage(ZarnProtocolMessage::CommonFxLfo& message)
{
    // Each mutable_ call creates its sub-message, so the fields are present in the result even
    // when a parameter holds its default.
    mFrequency.StoreValue(*message.mutable_lfo_speed_hz());
    mTempoSync.StoreValue(*message.mutable_lfo_sync());
    mBpm.StoreValue(*message.mutable_lfo_bpm());
    mBaseNote.StoreValue(*message.mutable_lfo_base_note());
    mTimes.StoreValue(*message.mutable_lfo_times());
    mResetThreshold.StoreValue(*message.mutable_reset_threshold_unsigned_percent());
    mResetSource.WriteToMessage(*message.mutable_reset_trigger_source());
}

void CommonFxLfo::ReadFromMessage(const ZarnProtocolMessage::CommonFxLfo& message)
{
    // Protobuf returns a default instance for an unset sub-message, so a parameter is recalled
    // even when the message lacks its field.
    mFrequency.RecallValue(message.lfo_speed_hz());
    mTempoSync.RecallValue(message.lfo_sync());
    mBpm.RecallValue(message.lfo_bpm());
    mBaseNote.RecallValue(message.lfo_base_note());
    mTimes.RecallValue(message.lfo_times());
    mResetThreshold.RecallValue(message.reset_threshold_unsigned_percent());
    mResetSource.ReadFromMessage(message.reset_trigger_source(), 0);
}

void CommonFxLfo::Store(ZarnProtocolMessage::CommonFxLfo& message) const
{
    const_cast<CommonFxLfo*>(this)->WriteToMessage(message);
}

void CommonFxLfo::Recall(const ZarnProtocolMessage::CommonFxLfo& message)
{
    ReadFromMessage(message);
}

void CommonFxLfo::SetDefaultValues()
{
    // Unlike Initialize, this also removes modulations, so a reset LFO keeps no routing from
    // before. The numbers repeat those in Initialize and should change together, except for the
    // base note, which has a separate constant in each place.
    SetIntValueAndDeleteChildren(mFrequency, 700);
    SetIntValueAndDeleteChildren(mTempoSync, 0);
    SetIntValueAndDeleteChildren(mBpm, 4000);
    SetIntValueAndDeleteChildren(mBaseNote, kDefaultBaseNote);
    SetIntValueAndDeleteChildren(mTimes, 1);
    SetIntValueAndDeleteChildren(mResetSource, 0);
    SetIntValueAndDeleteChildren(mResetThreshold, 50);
}

void CommonFxLfo::ComputeSubRate(const ModulationSourceData* voices, CommonFxLfoRecord& record)
{
    using namespace LfoParameterReads;
    const int mode = mTempoSync.GetIntValue();
    // Frequency is held in thousandths of a hertz and tempo in hundredths of a beat per minute:
    // the default 700 gives 0.7 Hz and 4000 gives 40 BPM.
    const float hertz = ModulatedValue(mFrequency, voices) * 0.001f;
    const float beatsPerMinute = ModulatedValue(mBpm, voices) * 0.01f;
    // The system tick advance is fetched just for system tempo mode; other modes pass 0.
    const std::int64_t systemAdvance =
        mode == static_cast<int>(LfoTempoSyncMode::SystemTempo) ? LfoSystemTickAdvance(voices) : 0;
    record.increment =
        ComputeLfoPhaseIncrement(record.phaseRemainder, mode, RoundedModulatedValue(mBaseNote, voices),
                                 RoundedModulatedValue(mTimes, voices), hertz, beatsPerMinute, systemAdvance);
    float source = 0.0f;
    // Source 0 means no reset source. In that case, or without voices, source stays 0 and a
    // threshold of zero or more cannot trigger.
    if (voices != nullptr && mResetSource.GetSourceId() != 0) {
        source = mResetSource.GetValue(*voices).GetLane(0);
    }
    // A strict comparison, so a source equal to the threshold does not trigger. This is a level
    // and not an edge: it stays true on each call while the source remains above the threshold.
    record.trigger = ModulatedFraction(mResetThreshold, voices) < source;
}

} // namespace Quorvane
