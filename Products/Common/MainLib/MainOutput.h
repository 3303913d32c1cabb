#pragma once

#include "Parameter/IntParameter.h"
#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"
#include "SubRate/Mixer/MainOutputBase.h"

namespace Quorvane::CommonProduct {

// The product family's main output: "Volume" (0 .. 1000, shown 0.00 to
// 10.00, initial 1000) and its gain law (Volume x 0.001)^2: 1000 is unity,
// 500 a quarter, 0 silence. The processor is a MainOutputDsp.
//
// Threads: "Volume" is set on control threads and read on the "Mixer"
// thread once per block (an atomic read); the smoothing spreads a step over
// several hundred frames.
class MainOutput final : public MainOutputBase {
public:
    static constexpr const char* kVolumeName = "Volume";
    static constexpr int kInitialVolume = 1000;

    // `volume`: the product's "Volume" descriptor (ProductStaticDescriptors).
    explicit MainOutput(const ScaledValueParameterDescriptor<100>& volume);

    IntParameter& GetVolume() { return mVolume; }
    // (volume x 0.001)^2.
    static float GetVolumeGain(int volume);

protected:
    std::unique_ptr<MainOutputAudioRateParams> CreateAudioRateParams() override;
    std::unique_ptr<MainOutputDspBase> CreateDsp() override;
    void InitializeAudioRateParams(MainOutputAudioRateParams& params) override {}
    void ComputeAudioRateParams(MainOutputAudioRateParams& params) override;

private:
    IntParameter mVolume;
};

} // namespace Quorvane::CommonProduct
