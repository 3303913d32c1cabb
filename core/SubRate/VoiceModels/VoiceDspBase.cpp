#include "SubRate/VoiceModels/VoiceDspBase.h"

#include "Engine/Voice/SoundingVoiceVector.h"

namespace Quorvane {

void VoiceDspBase::StartLanes(SoundingVoiceVector& vector, std::uint32_t laneMask)
{
    for (int lane = 0; lane < SoundingVoiceVector::kLaneCount; ++lane)
        if ((laneMask >> lane) & 1u)
            vector.ClearLanePeaks(lane);
}

} // namespace Quorvane
