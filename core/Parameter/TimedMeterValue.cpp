#include "Parameter/TimedMeterValue.h"

#include <shared_mutex>

#include "Engine/Context/Context.h"

namespace Quorvane {

TimedMeterValue::TimedMeterValue(const char* name, int intervalMs) : ReadOnlyIntParameter(name), mIntervalMs(intervalMs)
{
}

TimedMeterValue::~TimedMeterValue()
{
    Stop(true);
}

void TimedMeterValue::Activate(bool postToSubrate)
{
    if (mActive.exchange(true, std::memory_order_acq_rel))
        return;
    ResetReading();
    if (postToSubrate) {
        // From an audio thread the lock-free audio path (no allocation, no
        // lock); a full ring leaves the meter inactive for a later Activate.
        TimedMeterValue* meter = this;
        const int interval = mIntervalMs;
        if (!GetContext().GetSubrateTaskQueue().PostFromAudio(GetID(), [meter, interval] { meter->Start(interval); }))
            mActive.store(false, std::memory_order_release);
    } else {
        Start(mIntervalMs);
    }
}

void TimedMeterValue::Deactivate()
{
    mActive.store(false, std::memory_order_release);
}

int TimedMeterValue::GetReading()
{
    return mReading.load(std::memory_order_acquire);
}

void TimedMeterValue::Update()
{
    // The value goes into the tree (its parents, its listeners) under the
    // tree's read side. A tick that finds the tree taken for writing leaves
    // the reading to the next tick: the writer may be waiting for this very
    // tick (a meter deleted under the write side stops its timer and waits
    // for a running tick).
    std::shared_lock<ObjectTreeLock> tree(GetContext().GetObjectTreeLock(), std::try_to_lock);
    if (!tree.owns_lock())
        return;
    int value = 0;
    if (IsActive()) {
        value = GetReading();
    } else {
        Stop(true);
        value = GetMinimumReading();
    }
    SetValue(ParameterValue(std::int32_t{value}), DIRECT);
    ResetReading();
}

int TimedMeterValue::GetMinimumReading()
{
    const ParameterValue minimum = GetParameterDescriptor()->GetMinimumValue();
    return minimum.GetType() == ParameterValue::INT ? minimum.GetAsInt() : 0;
}

void TimedMeterValue::ResetReading()
{
    mReading.store(GetMinimumReading(), std::memory_order_release);
}

} // namespace Quorvane
