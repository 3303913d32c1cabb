/*
 * Sets up the mixer's buffers and turns the two frame sets over each period by exchanging
 * pointers, without copying audio.
 */
#include "SubRate/Mixer/BusBufferSet.h"

#include <cstring>
#include <utility>

#include "Engine/Context/Context.h"

namespace Quorvane {

namespace {

// Clears padding and flags along with the samples, so it suits only types for which all-zero bytes
// are a valid state.
template <class T>
void Zero(T& object)
{
    std::memset(static_cast<void*>(&object), 0, sizeof(object));
}

} // namespace

BusBufferSet::BusBufferSet()
{
    Zero(mFrameSets);
    Zero(mOwnInput);
    Zero(mOwnFinalOutput);
    mCurrent = &mFrameSets[0];
    mPrevious = &mFrameSets[1];
    mInput = mOwnInput[0].frames.data();
    mFinalOutput = &mOwnFinalOutput;
    for (int index = 0; index < kChannelCount; ++index)
        mChannelStates[static_cast<std::size_t>(index)].index = index;
}

BusBufferSet& BusBufferSet::Install(Context& context)
{
    // Looking first makes repeated calls return the same set.
    if (BusBufferSet* set = Find(context))
        return *set;
    return context.GetComponents().Emplace<BusBufferSet>();
}

BusBufferSet* BusBufferSet::Find(const Context& context)
{
    return context.GetComponent<BusBufferSet>();
}

void BusBufferSet::SwapFrameSets()
{
    std::swap(mCurrent, mPrevious);
    FrameSet& current = *mCurrent;
    // Only flags are cleared. The samples are still those of two periods ago, so a reader must
    // check the flag before using a buffer.
    for (FlaggedMixerBuffer& channel : current.channels)
        channel.written = false;
    for (PerformanceSlotBuffers& slot : current.slots) {
        for (FlaggedMixerBuffer& bus : slot.buses)
            bus.written = false;
        for (MixerOutputBuffers& output : slot.outputs)
            output.write.written = false;
    }
}

} // namespace Quorvane
