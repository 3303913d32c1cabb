#pragma once

#include <atomic>

#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Parameter/ReadOnlyIntParameter.h"
#include "Parameter/UuidParameter.h"
#include "Storage/Uuid.h"
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZoneBase.h"
#include "SubRate/Components/PcmOsc/StartOffsetParameterDescriptor.h"

namespace Quorvane {

class MultiSampleBase;

// A velocity zone that plays one multisample of the sample banks. Children
// after the base's: "MultiSample" (UUID, null for none), "Has Reverse Sample"
// (read-only), "Channel Select" ("Stereo", "Left", "Right"), "Start Offset",
// "Alternate Start Offset" (the zone's own StartOffsetParameterDescriptor)
// and "Reverse One-Shot".
//
// Resolution. The UUID names a bank and a position in it through the bank
// manager (FindSampleBankUuid); the zone holds that bank's multisample, or
// none when the bank is not loaded or the position is outside it. A new
// multisample updates the start-offset choices (values that no longer exist
// become 0), the enablement of the start offsets and of "Channel Select",
// "Has Reverse Sample" and whether the zone's caches are loadable.
//
// Start caches. AcquireStartCaches takes, for every key zone's sample, the
// caches of both start offsets (or the reverse start) when the caches are
// loadable; ReleaseStartCaches gives back exactly what was taken, with the
// offsets it was taken with. While caches are held, a change of
// "MultiSample", a start offset or "Reverse One-Shot" releases them with the
// old values and takes them again with the new ones; while none are held,
// such a change only asks for them (RequestStartCaches: a hint to the
// pool). The destructor releases what is held. A reload (AcquireStartCaches
// with `reload`, after the bank set changed) forgets what was held without
// giving it back, because the old bank may be gone.
//
// Threads: control side, under the object-tree lock the caller holds (the
// samples' cache operations take its write side themselves, so the caller
// must not hold only its read side). The sub-rate pass reads GetMultiSample
// and the other queries without a lock: the multisample pointer and the
// flags are atomics, and banks are deleted only while nothing sounds.
class MultiSampleSetVelocityZone : public MultiSampleSetVelocityZoneBase {
public:
    explicit MultiSampleSetVelocityZone(const char* name = "Multisample Velocity Zone");
    ~MultiSampleSetVelocityZone() override;

    // "MultiSample Zone ".
    std::string GetNamePrefix() const override;
    // Within bottom .. top, "Level" > 0, a multisample resolved, no reversed
    // sample and no reverse one-shot.
    bool AcceptsVelocity(int velocity) const override;
    MultiSampleBase* GetMultiSample() const override;
    int GetStartOffset() const override { return mStartOffset.GetIntValue(); }
    int GetAlternateStartOffset() const override { return mAlternateStartOffset.GetIntValue(); }
    bool IsReverseOneShot() const override { return mReverseOneShot.IsOn(); }
    // "Channel Select" while it is enabled, else 0.
    int GetChannelSelect() const override;
    bool HasReverseSample() const override;
    // "Channel Select" enabled and at 0.
    bool IsStereo() const override;
    bool UsesLoadableCaches() const override;
    void AcquireStartCaches(PoolObject::LoadStatusListener* listener, bool reload) override;
    void ReleaseStartCaches() override;
    // Touches the caches of the current start offsets (when loadable) so
    // that the pool keeps or loads them; takes nothing.
    void RequestStartCaches();
    // Whether AcquireStartCaches holds caches now.
    bool AreStartCachesHeld() const { return mCachesHeld; }

    // Writes level, detune, range, the reference (16 bytes of "MultiSample"
    // and the channel), both start offsets in their stored form and the
    // reverse flag.
    void Store(Entry& entry) const override;
    // Reads them back (DIRECT); a new UUID is resolved before the channel and
    // offsets are set; an entry whose oneof holds no reference reads as no
    // multisample and channel 0; a uuid of another length than 16 is the
    // null UUID.
    void Recall(const Entry& entry) override;

    // The multisample of the banks that `uuid` names; null when its bank is
    // not loaded, the position is outside it, or the UUID is null.
    static MultiSampleBase* ResolveMultiSample(const Uuid& uuid);

    UuidParameter& GetMultiSampleParameter() { return mMultiSample; }
    ReadOnlyBoolParameter& GetHasReverseSampleParameter() { return mHasReverseSample; }
    IntParameter& GetChannelSelectParameter() { return mChannelSelect; }
    IntParameter& GetStartOffsetParameter() { return mStartOffset; }
    IntParameter& GetAlternateStartOffsetParameter() { return mAlternateStartOffset; }
    BoolParameter& GetReverseOneShotParameter() { return mReverseOneShot; }
    StartOffsetParameterDescriptor& GetStartOffsetDescriptor() { return mStartOffsetDescriptor; }
    Uuid GetMultiSampleUuid() const { return mMultiSample.GetRawValue(); }

    void HandleChildValueAboutToChange(Object* child, ParameterValue& value) override;
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

private:
    bool IsCacheChild(Object* child) const;
    // Releases held caches and clears the multisample (and the descriptor).
    void ForgetMultiSample();
    // Resolves "MultiSample" and applies the update (or clears the flags).
    void ResolveAndUpdate();
    void UpdateAfterResolution();
    // Lets the set that owns the zone (if any) ask its zones again whether
    // their caches are loadable.
    void UpdateOwningSet();
    void TakeCaches(PoolObject::LoadStatusListener* listener);
    void GiveBackCaches();

    StartOffsetParameterDescriptor mStartOffsetDescriptor;
    UuidParameter mMultiSample;
    ReadOnlyBoolParameter mHasReverseSample;
    IntParameter mChannelSelect;
    IntParameter mStartOffset;
    IntParameter mAlternateStartOffset;
    BoolParameter mReverseOneShot;

    std::atomic<MultiSampleBase*> mResolved{nullptr};
    std::atomic<bool> mUsesLoadableCaches{false};
    std::atomic<bool> mHasReverse{false};
    std::atomic<bool> mChannelSelectEnabled{false};
    bool mRecalling = false;
    // The owner wants the caches held (AcquireStartCaches until
    // ReleaseStartCaches), with this listener.
    bool mAcquireWanted = false;
    // What the held caches were taken with.
    bool mCachesHeld = false;
    MultiSampleBase* mHeldMultiSample = nullptr;
    int mHeldStart = 0;
    int mHeldAlternate = 0;
    bool mHeldReverse = false;
    PoolObject::LoadStatusListener* mListener = nullptr;
};

} // namespace Quorvane
