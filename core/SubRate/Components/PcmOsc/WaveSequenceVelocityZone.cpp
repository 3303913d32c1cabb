/*
 * Plays the part of a velocity zone by handing storage, cache and sample calls to a content
 * object, or by holding the raw message when there is none. The constructor decides once which
 * case applies, and Store and Recall take the same branch, so a message recalled without content
 * is the one written back.
 */
#include "SubRate/Components/PcmOsc/WaveSequenceVelocityZone.h"

#include "SubRate/Components/PcmOsc/WaveSequenceZoneContent.h"

namespace Quorvane {

WaveSequenceVelocityZone::WaveSequenceVelocityZone(const char* name, int index)
    : MultiSampleSetVelocityZoneBase(name), mIndex(index)
{
    if (const WaveSequenceZoneContent::Maker maker = WaveSequenceZoneContent::GetMaker()) {
        // The maker may return null; the zone then behaves as if no maker were installed.
        mContent.reset(maker(name, index));
        if (mContent)
            AddChildObject(&mContent->GetObject());
    }
}

WaveSequenceVelocityZone::~WaveSequenceVelocityZone()
{
    // The content leaves the child list while the zone is whole.
    if (mContent) {
        // The position is looked up now because it may have shifted since the constructor.
        // mContent is destroyed after this body, so removing the child here keeps the list from
        // pointing at a dead object.
        const int index = GetChildIndex(&mContent->GetObject());
        if (index >= 0)
            RemoveChildObjects(index, 1, false);
    }
}

std::string WaveSequenceVelocityZone::GetNamePrefix() const
{
    return "Wave Sequence Zone ";
}

bool WaveSequenceVelocityZone::AcceptsVelocity(int velocity) const
{
    return IsWithinVelocityRange(velocity) && GetLevel() > 0;
}

bool WaveSequenceVelocityZone::HasReverseSample() const
{
    return mContent && mContent->HasReverseSample();
}

bool WaveSequenceVelocityZone::UsesLoadableCaches() const
{
    return mContent && mContent->UsesLoadableCaches();
}

void WaveSequenceVelocityZone::AcquireStartCaches(PoolObject::LoadStatusListener* listener, bool reload)
{
    if (mContent)
        mContent->AcquireStartCaches(listener, reload);
}

void WaveSequenceVelocityZone::ReleaseStartCaches()
{
    if (mContent)
        mContent->ReleaseStartCaches();
}

void WaveSequenceVelocityZone::Store(Entry& entry) const
{
    if (mContent)
        mContent->Store(*entry.mutable_wave_sequencer());
    else
        *entry.mutable_wave_sequencer() = mWaveSequencer;
}

void WaveSequenceVelocityZone::Recall(const Entry& entry)
{
    // An absent field yields the default message, so recalling resets earlier settings instead of
    // leaving them in place.
    const ZarnProtocolMessage::WaveSequencer& message =
        entry.has_wave_sequencer() ? entry.wave_sequencer() : ZarnProtocolMessage::WaveSequencer::default_instance();
    if (mContent)
        mContent->Recall(message);
    else
        mWaveSequencer = message;
}

} // namespace Quorvane
