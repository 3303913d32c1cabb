#pragma once

#include "Storage/ServerObject.h"
#include "SubRate/Components/Modulator/VoiceModulators.h"
#include "SubRate/VoiceModels/ProgramPatchBase.h"

namespace Quorvane {

class VoiceModelSources;

// A program patch with per-voice components: the "Voice" object (appended
// after the base's parameters) holds the voice modulators ("Modulators", ids
// 703 to 830, prefix "Voice", falling back to the patch's context) and the
// components the derived patch appends to it. The voice operations run the
// voice modulator slots around the lane steps, and the voice modulators are
// stored in `voice_modulator`.
class ProgramPatchWithVoiceComponentsBase : public ProgramPatchBase {
public:
    // The "Voice" object: a tree object that is the voice modulators'
    // context.
    class VoiceComponents : public ServerObject, public VoiceModulators {
    public:
        VoiceComponents(ModulationContext* patchContext, const VoiceModelSources* sources)
            : ServerObject("Voice"), VoiceModulators(patchContext, 0, sources)
        {
        }
        ModulationContext* GetModulationContext() override { return this; }
        ServerObject* GetOwnerObject() const override { return const_cast<VoiceComponents*>(this); }
    };

    // `sources` are the voice model's own sources of the voice context (may
    // be null).
    ProgramPatchWithVoiceComponentsBase(VoiceModelBase& model, ProgramPatchOwner* owner, bool withRandomPan,
                                        const VoiceModelSources* sources = nullptr);
    ~ProgramPatchWithVoiceComponentsBase() override;

    // The base's parameters, then "Voice" with its modulator list.
    void InitializeParameters() override;

    VoiceComponents& GetVoiceObject() { return mVoice; }
    VoiceModulatorList* GetVoiceModulators() override { return &mVoice.GetModulators(); }

    // Each voice modulator slot's PrepareVoice, then PrepareLane.
    void PrepareVoice(Voice& voice) override;
    // The slots' PrepareVoice, PrepareLane, the voice modulators' start,
    // StartLane.
    void StartPatchVoice(Voice& voice) override;
    // The same before BeginLane.
    void BeginPatchVoice(Voice& voice) override;
    // The slots' ReleaseVoice, then ReleaseLane.
    void ReleaseVoice(Voice& voice) override;
    void ProcessVoiceModulators(VoiceVectorList& vectors) override;

    void WriteModulatorsToMessage(ZarnProtocolMessage::VoiceModelPatchCommon& message) override;
    void ReadModulatorsFromMessage(const ZarnProtocolMessage::VoiceModelPatchCommon& message) override;

private:
    VoiceComponents mVoice;
};

} // namespace Quorvane
