/*
 * Turns a caller's start-offset choices into frame numbers and hands them to the start caches of
 * the sample's data source. Request, acquire and release pick their frames by the same three-way
 * rule, so a release with the arguments of an earlier acquire names the same frames. Nothing is
 * stored here: user counts and load states live in the caches behind the source.
 */
#include "Bank/PCM/SampleBase.h"

#include "Bank/PCM/SampleDataSourceBase.h"

namespace Quorvane {

SampleBase::~SampleBase() = default;

void SampleBase::RequestStartCaches(int a, int b, bool reverse)
{
    SampleDataSourceBase* source = GetDataSource();
    if (source == nullptr)
        return;
    if (reverse) {
        source->TouchStartCache(GetReverseStartFrame(), true);
    } else if (IsReversed()) {
        source->TouchStartCache(GetLastFrame(), true);
    } else {
        source->TouchStartCache(GetStartOffset(a), false);
        // Choices that differ can still name one frame: if choice 3 has no additional start and
        // the normal start is 0, choices 0 and 3 both give frame 0.
        if (b != a)
            source->TouchStartCache(GetStartOffset(b), false);
    }
}

bool SampleBase::AcquireStartCaches(int a, int b, bool reverse, PoolObject::LoadStatusListener* listener)
{
    constexpr int kPriority = 2;
    SampleDataSourceBase* source = GetDataSource();
    if (source == nullptr)
        return false;
    if (reverse)
        return source->AcquireStartCache(GetReverseStartFrame(), true, kPriority, listener);
    if (IsReversed())
        return source->AcquireStartCache(GetLastFrame(), true, kPriority, listener);
    // The second cache is acquired whatever the first returned, so a missing first cache does not
    // hold back the second one's load.
    const bool first = source->AcquireStartCache(GetStartOffset(a), false, kPriority, listener);
    if (b == a)
        return first;
    const bool second = source->AcquireStartCache(GetStartOffset(b), false, kPriority, listener);
    // False can still leave one of the two acquired, so the matching release is needed then too;
    // for a frame without a cache it does nothing.
    return first && second;
}

void SampleBase::ReleaseStartCaches(int a, int b, bool reverse)
{
    SampleDataSourceBase* source = GetDataSource();
    if (source == nullptr)
        return;
    if (reverse) {
        source->ReleaseStartCache(GetReverseStartFrame(), true);
    } else if (IsReversed()) {
        source->ReleaseStartCache(GetLastFrame(), true);
    } else {
        source->ReleaseStartCache(GetStartOffset(a), false);
        if (b != a)
            source->ReleaseStartCache(GetStartOffset(b), false);
    }
}

} // namespace Quorvane
