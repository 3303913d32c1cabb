/*
 * Connects a velocity zone to its sequencer for the operations that need more than a forwarded
 * call: giving back a note's state and registering or unregistering sample starts.
 */
#include "SubRate/Components/WaveSequencer/WaveSequencerZoneContent.h"

#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"

namespace Quorvane {

WaveSequencerZoneContent::WaveSequencerZoneContent(const char* name, int index)
    : mName(name != nullptr ? name : ""), mSequencer(mName.c_str(), index)
{
}

void WaveSequencerZoneContent::ReleaseNoteState(Voice& voice)
{
    WaveSequencerSubRateParams* state = WaveSequencerBase::FindNoteState(voice);
    if (state == nullptr)
        return;
    // The pool is looked up through the sequencer's context; if none is installed, the state is
    // left as it is.
    if (WaveSequencerSubRateParamsPool* pool = WaveSequencerSubRateParamsPool::Find(mSequencer.GetContext()))
        pool->FreeAndDetach(static_cast<int>(state->soundingSlot), *state);
}

void WaveSequencerZoneContent::AcquireStartCaches(PoolObject::LoadStatusListener* listener, bool reload)
{
    // Set first, so the listener is in place before any step registers.
    mUsage.SetListener(listener);
    if (reload)
        mSequencer.RegisterSampleStarts(mUsage, true);
    mSequencer.RegisterSampleStarts(mUsage, false);
}

void WaveSequencerZoneContent::ReleaseStartCaches()
{
    mSequencer.UnregisterSampleStarts(0, false, false);
}

} // namespace Quorvane
