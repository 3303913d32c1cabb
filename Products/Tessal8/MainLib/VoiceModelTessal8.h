#pragma once

#include "SubRate/VoiceModels/VoiceModelBase.h"

namespace Quorvane {

// The instrument's sounding voice model, type number 11 ("tessaloom Wave
// Sequencing Synthesizer", short name "tessaloom"): its patches are
// ProgramPatchTessal8, and every voice vector playing one holds a
// Tessal8VoiceSubRateParams, a Tessal8VoiceAudioRateParams and a
// Tessal8VoiceDsp. Block divider 1 (the patches' per-block hook runs every
// block); one MIDI channel; no patch-slot data; a voice vector costs 131400
// and an active patch 2100 fixed-cost units.
//
// While a model of this class lives it reads the shared "Amp EG" source's
// values from its vectors' sub-rate blocks (the envelope's output).
//
// Threads: as VoiceModelBase.
class VoiceModelTessal8 final : public VoiceModelBase {
public:
    static constexpr int kTypeNumber = 11;
    static constexpr std::uint32_t kVoiceVectorCost = 131400;
    static constexpr std::uint32_t kPatchFixedCost = 2100;

    VoiceModelTessal8();
    ~VoiceModelTessal8() override;

    int GetTypeNumber() const override { return kTypeNumber; }
    const char* GetDisplayName() const override { return "tessaloom Wave Sequencing Synthesizer"; }
    const char* GetShortName() const override { return "tessaloom"; }
    int GetMidiChannelCount() const override { return 1; }
    VoiceBlockSizes GetBlockSizes() const override;
    std::unique_ptr<ProgramPatchBase> CreatePatch(ProgramPatchOwner* owner) override;
    VoiceSubRateParamsBase* CreateSubRateParams(void* storage) override;
    VoiceAudioRateParamsBase* CreateAudioRateParams(void* storage) override;
    VoiceDspBase* CreateDsp(void* storage) override;
    std::uint32_t GetVoiceVectorCost() const override { return kVoiceVectorCost; }
    std::uint32_t GetPatchFixedCost() const override { return kPatchFixedCost; }
};

} // namespace Quorvane
