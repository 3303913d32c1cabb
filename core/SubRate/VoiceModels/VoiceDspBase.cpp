#include "SubRate/VoiceModels/VoiceDspBase.h"

#include "Engine/Voice/SoundingVoiceVector.h"

namespace Quorvane {

void VoiceDspBase::StartLanes(SoundingVoiceVector& vector, std::uint32_t laneMask)
{
    for (int lane = 0; lane < SoundingVoiceVector::kLaneCount; ++lane)
        if ((laneMask >> lane) & 1u)
            vector.ClearLanePeaks(lane);
}

void VoiceDspBase::ProcessBlocks(SoundingVoiceVector* const* vectors, int count, const VoiceRenderTarget& target)
{
    for (int i = 0; i < count; ++i)
        static_cast<VoiceDspBase*>(vectors[i]->GetDspHolder().dsp)->ProcessBlock(*vectors[i], target);
}

} // namespace Quorvane
