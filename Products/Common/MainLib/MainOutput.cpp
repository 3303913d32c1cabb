/*
 * Supplies the main-output base with its one parameter, its processor and the gain that goes with
 * them. The gain is worked out again from the parameter at each ComputeAudioRateParams call and
 * left in one slot of the params.
 */
#include "Products/Common/MainLib/MainOutput.h"

#include "Products/Common/MainLib/MainOutputDsp.h"

namespace Quorvane::CommonProduct {

MainOutput::MainOutput(const ScaledValueParameterDescriptor<100>& volume)
{
    AddParameter(&mVolume, kVolumeName, const_cast<ScaledValueParameterDescriptor<100>*>(&volume),
                 ParameterValue(std::int32_t{kInitialVolume}));
}

float MainOutput::GetVolumeGain(int volume)
{
    // Nothing is clamped here, so the range must already hold: 800 gives 0.64, but -500 would give
    // 0.25, the same as 500.
    const float fraction = static_cast<float>(volume) * 0.001f;
    return fraction * fraction;
}

std::unique_ptr<MainOutputAudioRateParams> MainOutput::CreateAudioRateParams()
{
    return std::make_unique<MainOutputAudioRateParams>();
}

std::unique_ptr<MainOutputDspBase> MainOutput::CreateDsp()
{
    return std::make_unique<MainOutputDsp>();
}

void MainOutput::ComputeAudioRateParams(MainOutputAudioRateParams& params)
{
    params.values[MainOutputAudioRateParams::kVolumeGain] = GetVolumeGain(mVolume.GetIntValue());
}

} // namespace Quorvane::CommonProduct
