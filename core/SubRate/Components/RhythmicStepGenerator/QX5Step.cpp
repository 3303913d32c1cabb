/*
 * Implements one step of the Sample lane: it turns a stored multisample UUID into a live
 * multisample and keeps the start regions of its samples registered while the step is in use. An
 * edit of the UUID, start offset or reverse switch runs in two halves: the old multisample is
 * released before the value changes, then resolved and attached again afterwards. The control side
 * publishes the result through an atomic pointer, which the sub-rate methods read without a lock.
 * The record pointer survives an ordinary release, so the new regions can go back into the same
 * record. Recalling a message silences this edit path and drives release, resolve and attach
 * itself.
 */
#include "SubRate/Components/RhythmicStepGenerator/QX5Step.h"

#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/SampleBankBase.h"
#include "Bank/PCM/SampleBase.h"
#include "Bank/PCM/SampleStartUsageOwner.h"
#include "Database/MultiSampleSelectorParameterDescriptor.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Parameter/Catalogue/OscillatorPitchDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/StepGeneratorLaneDescriptors.h"
#include "Parameter/Catalogue/VelocityZoneDescriptors.h"
#include "Parameter/Catalogue/VolumeMeterDescriptors.h"
#include "Parameter/ModulatedLinearGain.h"
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZone.h"
#include "SubRate/Components/RhythmicStepGenerator/StepParameterSupport.h"

namespace Quorvane {

namespace {

using StepParameters::Int;
using StepParameters::Mutable;

// Every sample of the multisample that it has.
template <class Visit>
void ForEachSample(const MultiSampleBase& multiSample, Visit visit)
{
    // The index handed to the visitor is the multisample's own, gaps included, so it can be passed
    // straight back to queries such as IsReverseSample.
    const int count = multiSample.GetSampleCount();
    for (int i = 0; i < count; ++i) {
        if (SampleBase* sample = multiSample.GetSample(i))
            visit(i, *sample);
    }
}

// The step's own change handling stays silent while it lives.
class SilentScope {
public:
    // Remembers the previous flag instead of assuming false, so a scope opened inside another one
    // leaves the outer one silent when it ends.
    explicit SilentScope(bool& flag) : mFlag(flag), mWas(flag) { mFlag = true; }
    ~SilentScope() { mFlag = mWas; }
    SilentScope(const SilentScope&) = delete;
    SilentScope& operator=(const SilentScope&) = delete;

private:
    bool& mFlag;
    bool mWas;
};

} // namespace

QX5Step::QX5Step(const char* name, RhythmicStepGeneratorLaneBase* lane) : TypedStorableObjectBase(name, lane)
{
    const SharedValueDescriptors& shared = GetSharedValueDescriptors();
    const StepGeneratorLaneDescriptors& lanes = GetStepGeneratorLaneDescriptors();
    AddParameter(&mMultiSample, "MultiSample", &MultiSampleSelectorParameterDescriptor::GetInstance(),
                 ParameterValue(Uuid()));
    AddParameter(&mChannelSelect, "Channel Select", Mutable(GetVelocityZoneDescriptors().channelSelect), Int(0));
    // The start offset range depends on the multisample, so this descriptor is a member of the
    // step; a shared one would give every step the range of whichever multisample was attached
    // last.
    AddParameter(&mStartOffset, "Start Offset", &mStartOffsetDescriptor, Int(0));
    AddParameter(&mReverse, "Reverse One-Shot", Mutable(shared.boolNonModulatable), Int(0), 0);
    AddParameter(&mOctave, "Octave", Mutable(GetOscillatorPitchDescriptors().pitchOctave), Int(0));
    AddParameter(&mTranspose, "Transpose", Mutable(lanes.waveSequenceStepTranspose), Int(0));
    AddParameter(&mTune, "Tune", Mutable(lanes.waveSequenceStepTune), Int(0));
    AddParameter(&mTrim, "Trim", Mutable(GetVolumeMeterDescriptors().volumeDecibel), Int(0));
    AddParameter(&mHasReverseSample, "Has Reverse Sample", Mutable(shared.boolNonModulatable), Int(0), 0);
    AddParameter(&mFixedPitch, "Fixed Pitch", Mutable(lanes.fixedPitchSelect), Int(0));
}

QX5Step::~QX5Step()
{
    // With neither a multisample nor a record there is nothing to give back, and the object-tree
    // lock is not taken.
    if (GetMultiSample() == nullptr && mUsage == nullptr)
        return;
    ReleaseMultiSample(mStartOffset.GetIntValue(), mReverse.IsOn(), true);
    // A step that belongs to a record without having registered anything.
    if (mUsage != nullptr) {
        // ReleaseMultiSample returns early when no multisample is resolved and then leaves mUsage
        // set. The record would keep a pointer to a destroyed step if it were not removed here.
        ObjectTreeLock::WriteGuard lock(GetContext().GetObjectTreeLock());
        mUsage->RemoveUser(*this);
        mUsage = nullptr;
    }
}

// ----- Sub-rate side. -----

float QX5Step::GetTrimGain(const ModulationSourceData* voices, int lane) const
{
    // The mask keeps the index within the four elements of the vector: voice lane 6 reads element
    // 2.
    return ModulatedLinearGain::GetModulatedLinearGain(mTrim, voices).GetLane(lane & 3);
}

// Only octave is taken as modulated for the voice lane; the other numbers are the parameters'
// plain values. The multisample may be null here, and the caller receives that null in the
// overrides.
void QX5Step::FillOverrides(const ModulationSourceData* voices, int lane, PcmOscInitOverrides& overrides) const
{
    overrides.multiSample = GetMultiSample();
    overrides.startOffset = mStartOffset.GetIntValue();
    overrides.reverse = mReverse.IsOn() ? 1 : 0;
    overrides.octave = static_cast<float>(mOctave.GetRoundedModulatedValue(voices).GetLane(lane & 3));
    overrides.semitones = static_cast<float>(mTranspose.GetIntValue());
    overrides.cents = static_cast<float>(mTune.GetIntValue());
    overrides.channel = static_cast<std::uint8_t>(mChannelSelect.IsEnabled() ? mChannelSelect.GetIntValue() : 0);
    overrides.fixedPitch = mFixedPitch.GetIntValue();
}

std::int32_t QX5Step::GetPitchOffset(const ModulationSourceData* voices, int lane) const
{
    const int octave = mOctave.GetRoundedModulatedValue(voices).GetLane(lane & 3);
    const float semitones = static_cast<float>(octave * 12 + mTranspose.GetIntValue());
    const double pitch = static_cast<double>(semitones) + static_cast<double>(mTune.GetIntValue()) * 0.01;
    // The cast drops the fraction towards zero. Octave 1, transpose -5 and tune 50 give 7
    // semitones, then 7.5, then 491520; a tune of -1 alone gives -655.36, which becomes -655.
    return static_cast<std::int32_t>(static_cast<float>(pitch * 65536.0));
}

// ----- Control side. -----

void QX5Step::ResolveMultiSample()
{
    // The look-up and the descriptor update share one lock, so other holders of the lock see the
    // pointer and the start offset range change together. The release store pairs with the acquire
    // load in GetMultiSample.
    ObjectTreeLock::WriteGuard lock(GetContext().GetObjectTreeLock());
    MultiSampleBase* multiSample = MultiSampleSetVelocityZone::ResolveMultiSample(GetMultiSampleUuid());
    mResolved.store(multiSample, std::memory_order_release);
    mStartOffsetDescriptor.UpdateFromMultiSample(multiSample);
}

// Works on what ResolveMultiSample left in mResolved and does no look-up itself, so it must run
// after it. It first settles the reference flag and the start offset, because the registration at
// the end uses both.
void QX5Step::AttachMultiSample()
{
    ObjectTreeLock::WriteGuard lock(GetContext().GetObjectTreeLock());
    MultiSampleBase* multiSample = mResolved.load(std::memory_order_acquire);
    if (multiSample == nullptr) {
        // Nothing to reference: the step takes no start regions.
        mReferenced = false;
        mHasReverseSample.SetValue(Int(0), DIRECT);
        return;
    }
    const SampleBankBase* bank = multiSample->GetBank();
    // A multisample without a bank counts as not preloaded, so the step takes references for it.
    mReferenced = bank == nullptr || !bank->IsSampleCachePreloaded();
    mStartOffsetDescriptor.UpdateFromMultiSample(multiSample);
    if (!mStartOffsetDescriptor.IsValidValue(mStartOffset.GetValue())) {
        // Without the silence this correction would count as an edit of the start offset and start
        // a release and refresh in the middle of the attachment.
        SilentScope silent(mReading);
        mStartOffset.SetValue(Int(0), DIRECT);
    }
    // Listeners are told only after the start offset has been corrected, so they find a value that
    // fits the new range.
    mStartOffsetDescriptor.NotifyListeners(&ParameterDescriptorListener::ParameterDescriptorChanged);

    bool anyForward = false;
    bool anyReversed = false;
    bool anyStereo = false;
    // Samples that are absent are not visited, so a multisample with none present leaves all three
    // flags false and all three controls below disabled.
    ForEachSample(*multiSample, [&](int index, SampleBase&) {
        if (multiSample->IsReverseSample(index))
            anyReversed = true;
        else
            anyForward = true;
        if (multiSample->IsStereoSampleForChannelSelect(index))
            anyStereo = true;
    });
    mStartOffset.SetEnabled(multiSample->GetStartOffsetCount() > 0 && !mReverse.IsOn() && anyForward);
    mChannelSelect.SetEnabled(anyStereo);
    // The reverse switch is there to play the multisample's reverse samples.
    mReverse.SetEnabled(anyReversed);
    mHasReverseSample.SetValue(Int(anyReversed ? 1 : 0), DIRECT);

    // The active program wins over the record the step already belongs to; RegisterSampleStarts
    // then moves the step across. A step that is not referenced still takes this path: it becomes
    // a user of the record but registers no region.
    SampleStartUsageRecord* usage = GetActiveProgram();
    if (usage == nullptr)
        usage = mUsage;
    if (usage != nullptr)
        RegisterSampleStarts(*usage);
    else if (mReferenced)
        PrepareSampleStarts();
}

void QX5Step::ReleaseMultiSample(std::int32_t startOffset, bool reverse, bool final)
{
    ObjectTreeLock::WriteGuard lock(GetContext().GetObjectTreeLock());
    // A second release in a row ends here, so releasing twice gives nothing back twice. A
    // remaining mUsage is left alone.
    if (mResolved.load(std::memory_order_acquire) == nullptr)
        return;
    if (mUsage != nullptr) {
        if (final)
            UnregisterSampleStarts(startOffset, reverse, final);
        else
            mUsage->UnregisterUser(*this);  // the new multisample registers in the same record
    }
    // From here until the next ResolveMultiSample the sub-rate side reads null and has no
    // multisample for this step.
    mResolved.store(nullptr, std::memory_order_release);
    mStartOffsetDescriptor.UpdateFromMultiSample(nullptr);
}

void QX5Step::PrepareSampleStarts()
{
    const MultiSampleBase* multiSample = GetMultiSample();
    if (multiSample == nullptr)
        return;
    const int start = mStartOffset.GetIntValue();
    const bool reverse = mReverse.IsOn();
    ForEachSample(*multiSample, [&](int, SampleBase& sample) { sample.RequestStartCaches(start, start, reverse); });
}

void QX5Step::RegisterSampleStarts(SampleStartUsageRecord& usage)
{
    ObjectTreeLock::WriteGuard lock(GetContext().GetObjectTreeLock());
    // The old record must let go of the step before mUsage is overwritten, since the step keeps no
    // other pointer to it.
    if (mUsage != nullptr && mUsage != &usage)
        mUsage->RemoveUser(*this);
    mUsage = &usage;
    usage.AddUser(*this);
    // Registered once: what the step holds there is given back first.
    usage.UnregisterUser(*this);
    const MultiSampleBase* multiSample = GetMultiSample();
    // Returns only after the step has joined the record, so a multisample resolved later can
    // register there through mUsage.
    if (multiSample == nullptr || !mReferenced)
        return;
    const int start = mStartOffset.GetIntValue();
    const bool reverse = mReverse.IsOn();
    ForEachSample(*multiSample, [&](int, SampleBase& sample) { usage.Register(*this, sample, start, start, reverse); });
}

void QX5Step::UnregisterSampleStarts(std::int32_t, bool, bool)
{
    ObjectTreeLock::WriteGuard lock(GetContext().GetObjectTreeLock());
    if (mUsage == nullptr)
        return;
    // The member is cleared first, so the record is held in a local for the removal. The
    // parameters are unnamed because the record itself knows what this step registered.
    SampleStartUsageRecord* usage = mUsage;
    mUsage = nullptr;
    usage->RemoveUser(*this);
}

void QX5Step::RefreshMultiSample(bool forget)
{
    ObjectTreeLock::WriteGuard lock(GetContext().GetObjectTreeLock());
    // ForgetUser leaves mUsage set, so AttachMultiSample can register the newly resolved
    // multisample in the same record.
    if (forget) {
        if (mUsage != nullptr)
            mUsage->ForgetUser(*this);
        mResolved.store(nullptr, std::memory_order_release);
    }
    ResolveMultiSample();
    AttachMultiSample();
}

SampleStartUsageRecord* QX5Step::GetActiveProgram()
{
    // The nearest owner decides: if it answers null, the search ends there and owners further up
    // are not asked.
    for (Object* above = GetParent(); above != nullptr; above = above->GetParent()) {
        if (auto* owner = dynamic_cast<SampleStartUsageOwner*>(above))
            return owner->GetActiveSampleStartUsage();
    }
    return nullptr;
}

void QX5Step::SampleStartUsageRecordGone(SampleStartUsageRecord& record)
{
    // The step may have moved to another record by now, so only a matching pointer is cleared.
    // Nothing is unregistered, as the record is going away.
    if (mUsage == &record)
        mUsage = nullptr;
}

bool QX5Step::IsMultiSampleChild(const Object* child) const
{
    // These three values determine which start regions the step needs; a change of trim, tune or
    // another child leaves the registrations untouched.
    return child == &mMultiSample || child == &mStartOffset || child == &mReverse;
}

void QX5Step::HandleChildValueAboutToChange(Object* child, ParameterValue& value)
{
    TypedStorableObjectBase::HandleChildValueAboutToChange(child, value);
    // Runs while the parameters still hold the old values, which are the ones the regions were
    // taken with.
    if (!mReading && IsMultiSampleChild(child))
        ReleaseMultiSample(mStartOffset.GetIntValue(), mReverse.IsOn(), false);
}

void QX5Step::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    TypedStorableObjectBase::HandleChildValueChanged(child, changeType);
    // The release before the change has cleared the resolved pointer, so even an edit of only the
    // start offset needs the full look-up again.
    if (!mReading && IsMultiSampleChild(child))
        RefreshMultiSample(false);
}

void QX5Step::ChildValueSuggested(Object* child, const ParameterValue& value)
{
    TypedStorableObjectBase::ChildValueSuggested(child, value);
    if (!mReading && IsMultiSampleChild(child) && mReferenced)
        PrepareSampleStarts();
}

// ----- Storage. -----

void QX5Step::WriteToMessage(Message& message) const
{
    auto& self = const_cast<QX5Step&>(*this);
    ZarnProtocolMessage::SampleReference* reference = message.mutable_multisample();
    reference->set_uuid(GetMultiSampleUuid().ToBuffer());
    reference->set_channel_select(static_cast<ZarnProtocolMessage::SampleReference::ChannelSelect>(
        GetIntOrZero(self.mChannelSelect.GetValueForStorage())));
    self.mStartOffset.StoreValue(*message.mutable_start_offset());
    self.mReverse.StoreValue(*message.mutable_reverse());
    self.mOctave.StoreValue(*message.mutable_octave());
    self.mTrim.StoreValue(*message.mutable_trim_db());
    self.GetProbability().StoreValue(*message.mutable_probability_unsigned_percent());
    self.mTranspose.StoreValue(*message.mutable_transpose_semitones());
    self.mTune.StoreValue(*message.mutable_tune_cents());
    message.set_fixed_pitch_select(
        static_cast<ZarnProtocolMessage::FixedPitchSelect>(GetIntOrZero(self.mFixedPitch.GetValueForStorage())));
}

void QX5Step::ReadFromMessage(const Message& message)
{
    bool changed = false;
    // Taken before the recalls below overwrite them: the release needs the old values, and the
    // last test compares against them.
    const int oldStart = mStartOffset.GetIntValue();
    const bool oldReverse = mReverse.IsOn();
    {
        SilentScope reading(mReading);
        const ZarnProtocolMessage::SampleReference& reference = message.multisample();
        Uuid uuid;
        UuidFromBuffer(reference.uuid(), uuid);
        changed = uuid != GetMultiSampleUuid();
        // An unchanged UUID keeps the resolved multisample and skips the look-up. For a new one
        // the step's own handlers are silent, so release and resolve are called by hand, and this
        // happens before the start offset is recalled so that its descriptor already follows the
        // new multisample.
        if (changed) {
            mMultiSample.SetValue(ParameterValue(uuid), DIRECT);
            ReleaseMultiSample(oldStart, oldReverse, false);
            ResolveMultiSample();
        }
        mChannelSelect.SetValueFromStorage(Int(static_cast<int>(reference.channel_select())));
        mStartOffset.RecallValue(message.start_offset());
        mReverse.RecallValue(message.reverse());
        mOctave.RecallValue(message.octave());
        mTranspose.RecallValue(message.transpose_semitones());
        mTune.RecallValue(message.tune_cents());
        mTrim.RecallValue(message.trim_db());
        mFixedPitch.SetValueFromStorage(Int(static_cast<int>(message.fixed_pitch_select())));
        if (&message != &Message::default_instance() && message.has_probability_unsigned_percent())
            GetProbability().RecallValue(message.probability_unsigned_percent());
    }
    // Attaching waits until all fields are read and the silence has ended. A message with the same
    // UUID but a start offset going from 0 to 2 attaches, and the registration gives the old
    // region back first; a message that differs only in trim leaves the regions as they are.
    if (changed || mStartOffset.GetIntValue() != oldStart || mReverse.IsOn() != oldReverse)
        AttachMultiSample();
}

} // namespace Quorvane
