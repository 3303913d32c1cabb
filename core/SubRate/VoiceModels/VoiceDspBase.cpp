#include "SubRate/VoiceModels/VoiceDspBase.h"

#include "Engine/Voice/SoundingVoiceVector.h"

namespace Quorvane {

void VoiceDspBase::StartLanes(SoundingVoiceVector&, std::uint32_t)
{
    // The lanes' peaks were cleared when their voices began to start
    // (Voice::BeginStart), before the patch starts them.
}

void VoiceDspBase::ProcessBlocks(SoundingVoiceVector* const* vectors, int count, const VoiceRenderTarget& target)
{
    for (int i = 0; i < count; ++i)
        static_cast<VoiceDspBase*>(vectors[i]->GetDspHolder().dsp)->ProcessBlock(*vectors[i], target);
}

} // namespace Quorvane
