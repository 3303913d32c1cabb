/*
 * Turns a stored UUID into a multisample of a loaded bank and keeps that multisample's start
 * caches in step with the zone's parameters. A parameter change passes through two handlers: the
 * first gives held caches back before the value changes, the second resolves again and ends in
 * UpdateAfterResolution, which corrects dependent parameters and then takes or requests caches.
 * Recall suspends both handlers through mRecalling and makes one such update itself after setting
 * its values. The held multisample, offsets and reverse flag are recorded separately from the
 * parameters, so a release matches its acquire even after the parameters have moved on. Results
 * that other threads read are published through atomics.
 */
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZone.h"

#include <cstdint>

#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/MultiSampleKeyZoneBase.h"
#include "Bank/PCM/SampleBankBase.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Bank/PCM/SampleBase.h"
#include "Bank/PCM/SampleDataSourceBase.h"
#include "Bank/PCM/ZarnUuid.h"
#include "Database/MultiSampleSelectorParameterDescriptor.h"
#include "Database/MultiSampleSet.h"
#include "Engine/Context/Context.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/VelocityZoneDescriptors.h"

namespace Quorvane {

namespace {

template <class Descriptor>
ParameterDescriptor* Writable(const Descriptor& descriptor)
{
    // The catalogue's descriptors are const, while the parameters are registered with a mutable
    // ParameterDescriptor pointer.
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

std::uint32_t ReadPosition(const ZarnUuid::Bytes& bytes)
{
    // Bytes 12 to 15 are read as a little-endian number: 2, 1, 0, 0 gives 2 + 1 * 256 = 258. Each
    // byte is widened before its shift so that the top one cannot overflow a signed int.
    return static_cast<std::uint32_t>(bytes[12]) | static_cast<std::uint32_t>(bytes[13]) << 8 |
           static_cast<std::uint32_t>(bytes[14]) << 16 | static_cast<std::uint32_t>(bytes[15]) << 24;
}

// Every sample of the multisample's key zones, once per key zone.
template <class Visit>
void ForEachSample(const MultiSampleBase& multiSample, Visit visit)
{
    // A sample shared by two key zones is visited twice. Taking and giving back caches both go
    // through this walk, so their counts match as long as the key zones stay the same. Key zones
    // without a sample are skipped.
    const int count = multiSample.GetKeyZoneCount();
    for (int i = 0; i < count; ++i) {
        const MultiSampleKeyZoneBase* keyZone = multiSample.GetKeyZone(i);
        SampleBase* sample = keyZone != nullptr ? keyZone->GetSample() : nullptr;
        if (sample != nullptr)
            visit(*keyZone, *sample);
    }
}

} // namespace

MultiSampleSetVelocityZone::MultiSampleSetVelocityZone(const char* name) : MultiSampleSetVelocityZoneBase(name)
{
    const SharedValueDescriptors& shared = GetSharedValueDescriptors();
    AddParameter(&mMultiSample, "MultiSample", &MultiSampleSelectorParameterDescriptor::GetInstance(),
                 ParameterValue(Uuid()));
    AddParameter(&mHasReverseSample, "Has Reverse Sample", Writable(shared.boolNonModulatable), Int(0));
    AddParameter(&mChannelSelect, "Channel Select", Writable(GetVelocityZoneDescriptors().channelSelect), Int(0));
    AddParameter(&mStartOffset, "Start Offset", &mStartOffsetDescriptor, Int(0));
    AddParameter(&mAlternateStartOffset, "Alternate Start Offset", &mStartOffsetDescriptor, Int(0));
    AddParameter(&mReverseOneShot, "Reverse One-Shot", Writable(shared.boolNonModulatable), Int(0));
    // Copies the initial enabled state into the atomic that GetChannelSelect and IsStereo read;
    // later changes are copied in UpdateAfterResolution.
    mChannelSelectEnabled.store(mChannelSelect.IsEnabled(), std::memory_order_release);
}

MultiSampleSetVelocityZone::~MultiSampleSetVelocityZone()
{
    // Must run while the held multisample still exists, because the release walks its key zones.
    GiveBackCaches();
}

std::string MultiSampleSetVelocityZone::GetNamePrefix() const
{
    return "MultiSample Zone ";
}

bool MultiSampleSetVelocityZone::AcceptsVelocity(int velocity) const
{
    return IsWithinVelocityRange(velocity) && GetLevel() > 0 && GetMultiSample() != nullptr && !HasReverseSample() &&
           !IsReverseOneShot();
}

MultiSampleBase* MultiSampleSetVelocityZone::GetMultiSample() const
{
    return mResolved.load(std::memory_order_acquire);
}

int MultiSampleSetVelocityZone::GetChannelSelect() const
{
    return mChannelSelectEnabled.load(std::memory_order_acquire) ? mChannelSelect.GetIntValue() : 0;
}

bool MultiSampleSetVelocityZone::HasReverseSample() const
{
    return mHasReverse.load(std::memory_order_acquire);
}

bool MultiSampleSetVelocityZone::IsStereo() const
{
    return mChannelSelectEnabled.load(std::memory_order_acquire) && mChannelSelect.GetIntValue() == 0;
}

bool MultiSampleSetVelocityZone::UsesLoadableCaches() const
{
    return mUsesLoadableCaches.load(std::memory_order_acquire);
}

MultiSampleBase* MultiSampleSetVelocityZone::ResolveMultiSample(const Uuid& uuid)
{
    if (uuid.IsNull())
        return nullptr;
    const SampleBankManager* manager = SampleBankManager::GetInstance();
    // The lookup takes two steps: the first result carries the position in its last four bytes,
    // and looking that result up again gives the UUID from which the bank key is built.
    const ZarnUuid first = manager->FindSampleBankUuid(ZarnUuid(uuid.GetBytes()));
    // The vendor code and zeros (no bank known) would name bank 0 of the
    // maker: it names nothing.
    if (first.GetKind() != ZarnUuid::kKindMultiSample)
        return nullptr;
    const ZarnUuid::Bytes second = manager->FindSampleBankUuid(first).GetBytes();
    // Byte 4 forms the part above 16 bits, and bytes 10 and 11 the low 16 bits, little-endian.
    // With 2, 3 and 1 in them the key is 2 * 65536 + (3 + 256) = 131331.
    const std::int32_t bankKey = second[4] * 65536 + (second[10] | second[11] << 8);
    const std::uint32_t position = ReadPosition(first.GetBytes());
    const SampleBankBase* bank = manager->FindBank(bankKey);
    // A position above INT32_MAX would turn negative in the cast below, so it is refused here as
    // if nothing were found.
    if (bank == nullptr || position > static_cast<std::uint32_t>(INT32_MAX))
        return nullptr;
    return bank->GetMultiSample(static_cast<int>(position));
}

void MultiSampleSetVelocityZone::AcquireStartCaches(PoolObject::LoadStatusListener* listener, bool reload)
{
    if (reload) {
        // The bank of the old multisample may be gone: nothing is given back
        // to it.
        mCachesHeld = false;
        // Dropping the record before resolving also keeps a later GiveBackCaches from walking the
        // old multisample's key zones.
        mHeldMultiSample = nullptr;
        mResolved.store(nullptr, std::memory_order_release);
        // The wish and the listener must be set before ResolveAndUpdate, whose last step reads
        // them to decide between taking caches and merely requesting them. If no multisample is
        // found the wish remains, and a later change that finds one takes its caches.
        mAcquireWanted = true;
        mListener = listener;
        ResolveAndUpdate();
        return;
    }
    mAcquireWanted = true;
    mListener = listener;
    // A repeated call while caches are held replaces the listener for later takes but does not
    // acquire a second time, which a single release could not balance.
    if (!mCachesHeld)
        TakeCaches(listener);
}

void MultiSampleSetVelocityZone::ReleaseStartCaches()
{
    // Clearing the wish makes later parameter changes request caches instead of taking them again.
    mAcquireWanted = false;
    mListener = nullptr;
    GiveBackCaches();
}

void MultiSampleSetVelocityZone::RequestStartCaches()
{
    MultiSampleBase* multiSample = GetMultiSample();
    if (multiSample == nullptr || !UsesLoadableCaches())
        return;
    const int a = GetStartOffset();
    const int b = GetAlternateStartOffset();
    const bool reverse = IsReverseOneShot();
    ForEachSample(*multiSample,
                  [&](const MultiSampleKeyZoneBase&, SampleBase& sample) { sample.RequestStartCaches(a, b, reverse); });
}

void MultiSampleSetVelocityZone::TakeCaches(PoolObject::LoadStatusListener* listener)
{
    MultiSampleBase* multiSample = GetMultiSample();
    // Returning here leaves mCachesHeld false, so a later release has nothing to undo.
    if (multiSample == nullptr || !UsesLoadableCaches())
        return;
    // Records what is about to be taken, for GiveBackCaches to use. Earlier caches must have been
    // given back by now, since this overwrites their record and they could no longer be released.
    mHeldMultiSample = multiSample;
    mHeldStart = GetStartOffset();
    mHeldAlternate = GetAlternateStartOffset();
    mHeldReverse = IsReverseOneShot();
    mCachesHeld = true;
    ForEachSample(*multiSample, [&](const MultiSampleKeyZoneBase&, SampleBase& sample) {
        sample.AcquireStartCaches(mHeldStart, mHeldAlternate, mHeldReverse, listener);
    });
}

void MultiSampleSetVelocityZone::GiveBackCaches()
{
    if (!mCachesHeld)
        return;
    // The flag is cleared before the release, so a repeated call does nothing. The release uses
    // the recorded values, not the parameters, which may already hold new ones.
    mCachesHeld = false;
    MultiSampleBase* multiSample = mHeldMultiSample;
    mHeldMultiSample = nullptr;
    if (multiSample == nullptr)
        return;
    ForEachSample(*multiSample, [&](const MultiSampleKeyZoneBase&, SampleBase& sample) {
        sample.ReleaseStartCaches(mHeldStart, mHeldAlternate, mHeldReverse);
    });
}

bool MultiSampleSetVelocityZone::IsCacheChild(Object* child) const
{
    // These four decide which samples and which starts are cached. "Channel Select" is absent
    // because it plays no part in the cache calls, so changing it leaves held caches alone.
    return child == &mMultiSample || child == &mStartOffset || child == &mAlternateStartOffset ||
           child == &mReverseOneShot;
}

void MultiSampleSetVelocityZone::ForgetMultiSample()
{
    // Comes before the pointer is cleared, so the samples are released while the zone still refers
    // to their multisample.
    GiveBackCaches();
    mResolved.store(nullptr, std::memory_order_release);
    mStartOffsetDescriptor.UpdateFromMultiSample(nullptr);
}

void MultiSampleSetVelocityZone::ResolveAndUpdate()
{
    MultiSampleBase* multiSample = ResolveMultiSample(mMultiSample.GetRawValue());
    mResolved.store(multiSample, std::memory_order_release);
    // The descriptor must know the new multisample before UpdateAfterResolution, which checks both
    // start offsets against it.
    mStartOffsetDescriptor.UpdateFromMultiSample(multiSample);
    UpdateAfterResolution();
}

void MultiSampleSetVelocityZone::UpdateAfterResolution()
{
    MultiSampleBase* multiSample = GetMultiSample();
    // With no multisample there is nothing to validate or take, so the flags are cleared, the set
    // is told and the rest is skipped.
    if (multiSample == nullptr) {
        mHasReverse.store(false, std::memory_order_release);
        mHasReverseSample.SetValue(Int(0), DIRECT);
        mUsesLoadableCaches.store(false, std::memory_order_release);
        UpdateOwningSet();
        return;
    }
    // Setting the start offsets below would otherwise reach the change handlers and resolve again
    // from within this update. The old value is saved and restored rather than cleared, so an
    // enclosing guard stays in force.
    const bool wasRecalling = mRecalling;
    mRecalling = true;
    const SampleBankBase* bank = multiSample->GetBank();
    // Caches count as loadable unless the bank says they are preloaded; a multisample without a
    // bank counts as loadable too. This is stored before the set is told, so the set reads the new
    // answer.
    mUsesLoadableCaches.store(bank == nullptr || !bank->IsSampleCachePreloaded(), std::memory_order_release);
    UpdateOwningSet();

    // A choice the new multisample lacks falls back to 0. This happens before caches are taken, so
    // the recorded offsets are the corrected ones.
    if (!mStartOffsetDescriptor.IsValidValue(mStartOffset.GetValue()))
        mStartOffset.SetValue(Int(0), DIRECT);
    if (!mStartOffsetDescriptor.IsValidValue(mAlternateStartOffset.GetValue()))
        mAlternateStartOffset.SetValue(Int(0), DIRECT);
    mStartOffsetDescriptor.NotifyListeners(&ParameterDescriptorListener::ParameterDescriptorChanged);

    bool anyForward = false;
    bool anyReversed = false;
    bool anyStereoAsRecorded = false;
    ForEachSample(*multiSample, [&](const MultiSampleKeyZoneBase& keyZone, SampleBase& sample) {
        if (sample.IsReversed())
            anyReversed = true;
        else
            anyForward = true;
        const SampleDataSourceBase* source = sample.GetDataSource();
        // One key zone that plays a two-channel source with its own channel selection at 0 is
        // enough to enable "Channel Select".
        if (source != nullptr && source->GetChannelCount() == 2 && keyZone.GetChannelSelect() == 0)
            anyStereoAsRecorded = true;
    });
    // Start offsets are enabled when the multisample has at least one, reverse one-shot is off and
    // at least one sample plays forward. A mix of forward and reversed samples therefore still
    // enables them, while a fully reversed one does not.
    const bool offsets = multiSample->GetStartOffsetCount() >= 1 && !IsReverseOneShot() && anyForward;
    mStartOffset.SetEnabled(offsets);
    mAlternateStartOffset.SetEnabled(offsets);
    mChannelSelect.SetEnabled(anyStereoAsRecorded);
    mChannelSelectEnabled.store(anyStereoAsRecorded, std::memory_order_release);
    mHasReverse.store(anyReversed, std::memory_order_release);
    mHasReverseSample.SetValue(Int(anyReversed ? 1 : 0), DIRECT);
    mRecalling = wasRecalling;

    // Comes last because both branches read the loadable flag and the offsets settled above.
    // Callers have already given back or forgotten earlier caches, as TakeCaches needs.
    if (mAcquireWanted)
        TakeCaches(mListener);
    else
        RequestStartCaches();
}

void MultiSampleSetVelocityZone::UpdateOwningSet()
{
    // The zone sits in its slot, the slot in the set's "Velocity Layers".
    for (Object* owner = GetParent(); owner != nullptr; owner = owner->GetParent()) {
        // The search ends at the nearest set; a zone not yet placed in one notifies nobody.
        if (auto* set = dynamic_cast<MultiSampleSet*>(owner)) {
            set->UpdateUsesLoadableCaches();
            return;
        }
    }
}

void MultiSampleSetVelocityZone::HandleChildValueAboutToChange(Object* child, ParameterValue& value)
{
    MultiSampleSetVelocityZoneBase::HandleChildValueAboutToChange(child, value);
    // What is held goes back with the values it was taken with; the
    // multisample is found again once the value has changed.
    if (!mRecalling && IsCacheChild(child))
        GiveBackCaches();
}

void MultiSampleSetVelocityZone::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    MultiSampleSetVelocityZoneBase::HandleChildValueChanged(child, changeType);
    // Relies on HandleChildValueAboutToChange having released the caches for the same change; the
    // update then takes them anew if they are still wanted.
    if (!mRecalling && IsCacheChild(child))
        ResolveAndUpdate();
}

void MultiSampleSetVelocityZone::Store(Entry& entry) const
{
    // GetValueForStorage is called on non-const parameters, hence the cast in this const method.
    auto& self = const_cast<MultiSampleSetVelocityZone&>(*this);
    StoreCommon(entry);
    ZarnProtocolMessage::SampleReference* reference = entry.mutable_multisample_reference();
    reference->set_uuid(mMultiSample.GetRawValue().ToBuffer());
    reference->set_channel_select(static_cast<ZarnProtocolMessage::SampleReference::ChannelSelect>(
        GetIntOrZero(self.mChannelSelect.GetValueForStorage())));
    entry.set_sample_start_offset(GetIntOrZero(self.mStartOffset.GetValueForStorage()));
    entry.set_alternate_sample_start_offset(GetIntOrZero(self.mAlternateStartOffset.GetValueForStorage()));
    entry.set_reverse_one_shot(mReverseOneShot.IsOn());
}

void MultiSampleSetVelocityZone::Recall(const Entry& entry)
{
    RecallCommon(entry);

    const bool wasRecalling = mRecalling;
    // Holds both handlers off, so that setting several values does not release and resolve once
    // for each. The old values are read before any is set, as the comparisons below need them.
    mRecalling = true;
    const Uuid oldUuid = mMultiSample.GetRawValue();
    const int oldStart = GetStartOffset();
    const int oldAlternate = GetAlternateStartOffset();
    const bool oldReverse = IsReverseOneShot();

    const bool hasReference = entry.has_multisample_reference();
    const ZarnProtocolMessage::SampleReference& reference =
        hasReference ? entry.multisample_reference() : ZarnProtocolMessage::SampleReference::default_instance();
    Uuid uuid;
    if (reference.uuid().size() == Uuid::kSize)
        UuidFromBuffer(reference.uuid(), uuid);
    const bool uuidChanged = !(uuid == oldUuid);
    if (uuidChanged) {
        // Releases with the old multisample still known, before the new UUID is set.
        ForgetMultiSample();
        mMultiSample.SetValue(ParameterValue(uuid), DIRECT);
        MultiSampleBase* multiSample = ResolveMultiSample(uuid);
        mResolved.store(multiSample, std::memory_order_release);
        // Must precede the offsets below, whose validity is judged by this descriptor.
        mStartOffsetDescriptor.UpdateFromMultiSample(multiSample);
    }

    mChannelSelect.SetValueFromStorage(Int(static_cast<int>(reference.channel_select())));
    // A choice the multisample does not offer reads as the normal start.
    auto choice = [this](int stored) {
        const int value = StartOffsetParameterDescriptor::FromStored(stored);
        return mStartOffsetDescriptor.IsValidValue(Int(value)) ? value : 0;
    };
    const int start = choice(entry.sample_start_offset());
    const int alternate = choice(entry.alternate_sample_start_offset());
    const bool reverse = entry.reverse_one_shot();
    // Compares the values after validation, so a stored choice that falls back to 0 counts as
    // unchanged when the offset was 0 already.
    const bool offsetsChanged = start != oldStart || alternate != oldAlternate || reverse != oldReverse;
    // A changed UUID has already released the caches in ForgetMultiSample.
    if (offsetsChanged && !uuidChanged)
        GiveBackCaches();
    mStartOffset.SetValue(Int(start), DIRECT);
    mAlternateStartOffset.SetValue(Int(alternate), DIRECT);
    mReverseOneShot.SetValue(Int(reverse ? 1 : 0), DIRECT);
    mRecalling = wasRecalling;

    // Recalling an entry with the same UUID, offsets and reverse flag skips the update and leaves
    // held caches untouched. The guard is restored by now, and UpdateAfterResolution sets its own.
    if (uuidChanged || offsetsChanged)
        UpdateAfterResolution();
}

} // namespace Quorvane
