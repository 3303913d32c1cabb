#pragma once

#include <cstdint>

#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceCluster.h"

namespace Quorvane::Testing {

// Every voice of `cluster` reports `peak` for the block `block`; the other
// lanes of each voice's vector keep their peaks (voices of other notes may
// share it).
inline void SetClusterPeak(const VoiceCluster& cluster, float peak, std::uint32_t block = 0)
{
    for (const Voice* v = cluster.voices.GetFirst(); v; v = VoiceList::GetNext(v)) {
        float peaks[4];
        for (int lane = 0; lane < 4; ++lane)
            peaks[lane] = v->GetVector()->GetLanePeak(lane);
        peaks[v->GetVectorLane()] = peak;
        v->GetVector()->RecordBlockPeak(peaks, block);
    }
}

} // namespace Quorvane::Testing
