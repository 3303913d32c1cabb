#pragma once

#include "SubRate/VoiceModels/VoiceModelBase.h"

namespace Quorvane {

// The silent voice model, entry 0 of the registry: type number 0, "Off", no
// short name, no blocks, no costs; its patches are ProgramPatchOff.
class VoiceModelOff : public VoiceModelBase {
public:
    VoiceModelOff() : VoiceModelBase(0, 0) {}

    int GetTypeNumber() const override { return 0; }
    const char* GetDisplayName() const override { return "Off"; }
    const char* GetShortName() const override { return ""; }
    VoiceBlockSizes GetBlockSizes() const override { return {}; }
    std::unique_ptr<ProgramPatchBase> CreatePatch(ProgramPatchOwner* owner) override;
    VoiceSubRateParamsBase* CreateSubRateParams(void* storage) override { return nullptr; }
    VoiceAudioRateParamsBase* CreateAudioRateParams(void* storage) override { return nullptr; }
    VoiceDspBase* CreateDsp(void* storage) override { return nullptr; }
    std::uint32_t GetVoiceVectorCost() const override { return 0; }
    std::uint32_t GetPatchFixedCost() const override { return 0; }
};

} // namespace Quorvane
