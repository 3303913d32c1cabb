#pragma once

#include "SubRate/Components/Filter/FilterBase.h"

namespace Quorvane {

// Filter type 0 ("Bypass"): no children, no audio-rate block and no DSP, so
// a vector of this model passes unfiltered. Stored as nothing.
class BypassFilter : public FilterBase {
public:
    explicit BypassFilter(ModulationContext* context);

    FilterBaseAudioRateParams* InitializeAudioRateParams(void*) override { return nullptr; }
    void StartVoiceLanes(SoundingVoiceVector&, FilterSubRateStorage&, FilterBaseAudioRateParams&, Float4) override {}
    void UpdateSubRateLanes(SoundingVoiceVector&, FilterSubRateStorage&, FilterBaseAudioRateParams&, bool) override {}
    void StartVoiceLanesWithoutCommon(SoundingVoiceVector&, FilterSubRateStorage&, FilterBaseAudioRateParams&,
                                      Float4) override
    {
    }
    int GetFixedCost() override { return 0; }
    bool WriteModelMessage(google::protobuf::Message&) override { return true; }
    bool ReadModelMessage(const google::protobuf::Message&) override { return true; }
};

} // namespace Quorvane
