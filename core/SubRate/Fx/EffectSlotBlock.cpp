/*
 * Builds the parameter block in place only when the registry index changes, so repeated calls keep
 * the values already written there.
 */
#include "SubRate/Fx/EffectSlotBlock.h"

#include "SubRate/Fx/EffectAlgorithmBase.h"

namespace Quorvane {

void EffectSlotBlock::SetAlgorithm(const EffectAlgorithmBase& algorithm)
{
    const auto index = static_cast<std::int32_t>(algorithm.GetRegistryIndex());
    if (index == mAlgorithmIndex && mParams != nullptr)
        return;
    mParams = algorithm.ConstructAudioRateParams(mParamsRoom);
    mAlgorithmIndex = index;
}

} // namespace Quorvane
