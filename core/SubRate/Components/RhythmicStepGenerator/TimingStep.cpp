/*
 * Builds one step of a timing lane, stores and recalls it, and works out its lengths for a voice.
 * The constructor takes the duration range and the enablement from the owning lane;
 * SetDurationDescriptor and RefreshEnablement apply later changes of either. The length getters
 * read the parameters per voice lane through RhythmicStepGeneratorReadCache and return bare ticks
 * or blocks, with no speed factor, swing or crossfade limit in them. Duration and crossfade each
 * have a note form and a time form, and both are kept and stored whichever is enabled.
 */
#include "SubRate/Components/RhythmicStepGenerator/TimingStep.h"

#include <algorithm>
#include <cmath>

#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/RhythmicStepGeneratorDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "SubRate/Components/Modulator/LFO/MidiSync.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorReadCache.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"

namespace Quorvane {

namespace {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

template <class Descriptor>
Descriptor* Mutable(const Descriptor& descriptor)
{
    // The parameter calls take non-const descriptors while the catalogues hand out const ones. The
    // objects are shared, so a change made through this pointer would reach every parameter that
    // uses the descriptor.
    return const_cast<Descriptor*>(&descriptor);
}

const RhythmicStepGeneratorDurationParameterDescriptor& LaneDurationDescriptor(RhythmicStepGeneratorLaneBase* lane)
{
    // A null lane, or one of another type, fails the cast and gets the catalogue's general step
    // time.
    if (auto* timing = dynamic_cast<TimingLane*>(lane))
        return timing->GetStepDurationDescriptor();
    return GetRhythmicStepGeneratorDescriptors().stepTime;
}

// Blocks from an older millisecond field, as single-precision arithmetic
// gives them: ms × 750 to the nearest integer (ties to even), × 0.001, cut
// toward zero.
int BlocksFromMilliseconds(std::int32_t milliseconds)
{
    // For example, 10 ms gives 7500, then 7.5, which is cut to 7 blocks; 1000 ms gives 750.
    const float scaled = std::nearbyint(static_cast<float>(milliseconds) * 750.0f);
    return static_cast<int>(std::trunc(scaled * 0.001f));
}

// `parameter` := blocks, held within its range; modulations untouched.
void SetBlocks(IntParameter& parameter, int blocks)
{
    // The limits come from the descriptor the parameter holds now, so a step duration is clamped
    // to its own lane's range.
    ParameterDescriptor* descriptor = parameter.GetParameterDescriptor();
    const int low = descriptor->GetMinimumInt();
    const int high = descriptor->GetMaximumInt();
    parameter.SetValue(Int(std::clamp(blocks, low, high)), Object::DIRECT);
}

// Ticks of a note length number; 0 for "Off".
double NoteTicks(int note)
{
    return note <= 0 ? 0.0 : static_cast<double>(MidiSyncNoteLengthTicks(note));
}

} // namespace

// The duration descriptor is fetched in the initialiser list because "Duration Time" is registered
// with it in the body.
TimingStep::TimingStep(const char* name, RhythmicStepGeneratorLaneBase* lane)
    : TypedStorableObjectBase(name, lane), mDurationDescriptor(&LaneDurationDescriptor(lane))
{
    const RhythmicStepGeneratorDescriptors& descriptors = GetRhythmicStepGeneratorDescriptors();
    const SharedValueDescriptors& shared = GetSharedValueDescriptors();
    auto* shape = Mutable(GetPercentDescriptors().crossfadeShape);
    AddParameter(&mStepType, "Step Type", Mutable(descriptors.stepTypes), Int(kNote));
    AddParameter(&mDurationNote, "Duration Note", Mutable(shared.noteLength), Int(kDefaultDurationNote));
    AddParameter(&mDurationNoteMultiplier, "Duration Note Multiplier", Mutable(descriptors.stepBaseNoteMultiplier),
                 Int(1));
    AddParameter(&mDurationTime, "Duration Time", Mutable(*mDurationDescriptor), Int(kDefaultDurationBlocks));
    AddParameter(&mCrossfadeNote, "XFade Duration Note", Mutable(shared.noteLengthWithOff), Int(kDefaultCrossfadeNote));
    AddParameter(&mCrossfadeNoteMultiplier, "XFade Duration Note Multiplier",
                 Mutable(descriptors.stepBaseNoteMultiplier), Int(1));
    AddParameter(&mCrossfadeTime, "XFade Duration Time", Mutable(descriptors.stepDuration),
                 Int(kDefaultCrossfadeBlocks));
    AddParameter(&mFadeInShape, "Fade-in Shape", shape, Int(0));
    AddParameter(&mFadeOutShape, "Fade-out Shape", shape, Int(0));
    // Under any other parent the step takes the timing lane's own defaults, Tempo mode with Time
    // crossfades.
    if (auto* timing = dynamic_cast<TimingLane*>(lane))
        RefreshEnablement(timing->IsTempoMode(), std::clamp(timing->GetXFadeType().GetIntValue(), 0, 2));
    else
        RefreshEnablement(true, TimingLane::kXFadeTime);
}

// Duration follows the mode and the crossfade follows its type, independently: a Tempo lane with
// type 1 enables "Duration Note" together with "XFade Duration Time". Type 0 disables the lengths
// and both shapes.
void TimingStep::RefreshEnablement(bool tempoMode, int crossfadeType)
{
    mDurationTime.SetEnabled(!tempoMode);
    mDurationNote.SetEnabled(tempoMode);
    mDurationNoteMultiplier.SetEnabled(tempoMode);
    mCrossfadeTime.SetEnabled(crossfadeType == 1);
    mCrossfadeNote.SetEnabled(crossfadeType == 2);
    mCrossfadeNoteMultiplier.SetEnabled(crossfadeType == 2);
    mFadeInShape.SetEnabled(crossfadeType != 0);
    mFadeOutShape.SetEnabled(crossfadeType != 0);
}

void TimingStep::SetDurationDescriptor(const RhythmicStepGeneratorDurationParameterDescriptor& descriptor)
{
    // Descriptors are compared by address and only the pointer is kept, so the one passed in must
    // outlive the step.
    if (mDurationDescriptor == &descriptor)
        return;
    mDurationDescriptor = &descriptor;
    mDurationTime.SetParameterDescriptor(Mutable(descriptor));
}

// Both forms of each length are written whatever the mode, so the disabled one survives storage
// too. Block lengths go to the "seconds" fields; the older millisecond fields are left unset,
// which makes ReadFromMessage take the newer ones.
void TimingStep::WriteToMessage(Message& message) const
{
    // StoreValue is called from a const method here, hence the cast.
    auto& self = const_cast<TimingStep&>(*this);
    message.set_step_type(static_cast<ZarnProtocolMessage::StepType>(std::clamp(mStepType.GetIntValue(), 0, 2)));
    self.mDurationNote.StoreValue(*message.mutable_step_tempo_duration());
    self.mDurationNoteMultiplier.StoreValue(*message.mutable_step_duration_multiplier());
    self.mCrossfadeTime.StoreValue(*message.mutable_crossfade_time_duration_seconds());
    self.mCrossfadeNoteMultiplier.StoreValue(*message.mutable_crossfade_duration_multiplier());
    self.mFadeInShape.StoreValue(*message.mutable_fade_in_shape());
    self.mFadeOutShape.StoreValue(*message.mutable_fade_out_shape());
    self.GetProbability().StoreValue(*message.mutable_probability_unsigned_percent());
    self.mCrossfadeNote.StoreValue(*message.mutable_crossfade_tempo_duration());
    self.mDurationTime.StoreValue(*message.mutable_step_time_duration_seconds());
}

void TimingStep::ReadFromMessage(const Message& message)
{
    mStepType.SetValue(Int(std::clamp(static_cast<int>(message.step_type()), 0, 2)), DIRECT);
    mDurationNote.RecallValue(message.step_tempo_duration());
    // A millisecond field, when present, wins over the newer one and sets the value alone;
    // otherwise RecallValue reads the newer field. The crossfade time below follows the same rule.
    if (message.has_step_time_duration())
        SetBlocks(mDurationTime, BlocksFromMilliseconds(message.step_time_duration().value()));
    else
        mDurationTime.RecallValue(message.step_time_duration_seconds());
    if (message.has_crossfade_time_duration())
        SetBlocks(mCrossfadeTime, BlocksFromMilliseconds(message.crossfade_time_duration().value()));
    else
        mCrossfadeTime.RecallValue(message.crossfade_time_duration_seconds());
    mDurationNoteMultiplier.RecallValue(message.step_duration_multiplier());
    mCrossfadeNote.RecallValue(message.crossfade_tempo_duration());
    mFadeInShape.RecallValue(message.fade_in_shape());
    mFadeOutShape.RecallValue(message.fade_out_shape());
    // Only the probability is tested for presence without an alternative: when it is absent, the
    // step keeps the value it had.
    if (message.has_probability_unsigned_percent())
        GetProbability().RecallValue(message.probability_unsigned_percent());
    mCrossfadeNoteMultiplier.RecallValue(message.crossfade_duration_multiplier());
}

double TimingStep::GetDurationTicks(const ModulationSourceData* voices, int lane) const
{
    const int note = RhythmicStepGeneratorReadCache::RoundedLane(mDurationNote, voices, lane);
    const int multiplier = RhythmicStepGeneratorReadCache::RoundedLane(mDurationNoteMultiplier, voices, lane);
    // Note and multiplier are both raised to at least 1, so a step duration never falls to the
    // "Off" length. A note of 24 ticks with multiplier 3 gives 72.
    return NoteTicks(std::max(note, 1)) * std::max(multiplier, 1);
}

double TimingStep::GetDurationBlocks(const ModulationSourceData* voices, int lane) const
{
    // The descriptor passed is the one "Duration Time" was given, so the two must change together,
    // as SetDurationDescriptor does.
    return static_cast<double>(
        RhythmicStepGeneratorReadCache::ModulatedTime(*mDurationDescriptor, mDurationTime, voices, lane));
}

double TimingStep::GetCrossfadeTicks(const ModulationSourceData* voices, int lane) const
{
    const int note = RhythmicStepGeneratorReadCache::RoundedLane(mCrossfadeNote, voices, lane);
    const int multiplier = RhythmicStepGeneratorReadCache::RoundedLane(mCrossfadeNoteMultiplier, voices, lane);
    // Unlike the step duration, the note is not raised to 1: "Off" stays 0 ticks, and 0 times any
    // multiplier is still no crossfade.
    return NoteTicks(note) * std::max(multiplier, 1);
}

double TimingStep::GetCrossfadeBlocks(const ModulationSourceData* voices, int lane) const
{
    // Crossfade times use the catalogue's step duration descriptor, the one registered in the
    // constructor, so a lane's own duration range does not affect them.
    return static_cast<double>(RhythmicStepGeneratorReadCache::ModulatedTime(
        GetRhythmicStepGeneratorDescriptors().stepDuration, mCrossfadeTime, voices, lane));
}

} // namespace Quorvane
