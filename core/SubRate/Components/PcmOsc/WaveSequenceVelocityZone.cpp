#include "SubRate/Components/PcmOsc/WaveSequenceVelocityZone.h"

namespace Quorvane {

WaveSequenceVelocityZone::WaveSequenceVelocityZone(const char* name, int index)
    : MultiSampleSetVelocityZoneBase(name), mIndex(index)
{
}

std::string WaveSequenceVelocityZone::GetNamePrefix() const
{
    return "Wave Sequence Zone ";
}

bool WaveSequenceVelocityZone::AcceptsVelocity(int velocity) const
{
    return IsWithinVelocityRange(velocity) && GetLevel() > 0;
}

void WaveSequenceVelocityZone::Store(Entry& entry) const
{
    *entry.mutable_wave_sequencer() = mWaveSequencer;
}

void WaveSequenceVelocityZone::Recall(const Entry& entry)
{
    if (entry.has_wave_sequencer())
        mWaveSequencer = entry.wave_sequencer();
    else
        mWaveSequencer.Clear();
}

} // namespace Quorvane
