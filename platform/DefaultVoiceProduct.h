#pragma once

#include "Engine/EngineServices.h"

namespace Quorvane {

class EngineBlockSchedule;
class VoiceModelManager;

// The product the program runs with until the instrument's own product layer
// takes its place: it gives the engine its voice models and nothing else.
// - Initialize: the engine context gets the voice-model manager and the
//   patch-slot manager (when it has none yet), and the product's voice model
//   VoiceModelTessal8 is registered after Off;
// - AllocateEngineStorage: the voice storage of every vector of the pool,
//   the patch-slot storage and the synthesis budget (VoiceModelManager::
//   AllocateEngineStorage, with the pool's voice count), then the manager
//   becomes the block schedule's voice-model stage;
// - Destroy: the stage is taken out of the schedule again.
//
// Threads: the engine's start and stop, on the control side.
class DefaultVoiceProduct : public EngineProduct {
public:
    DefaultVoiceProduct() = default;
    ~DefaultVoiceProduct() override;

    void Initialize() override;
    // The sound library's automatic import of its internal auto-import folder.
    void OnServerStarted() override;
    void AllocateEngineStorage(VoicePool& voices) override;
    void Destroy() override;

    VoiceModelManager* GetVoiceModelManager() const { return mManager; }

private:
    VoiceModelManager* mManager = nullptr;
    EngineBlockSchedule* mSchedule = nullptr;
};

} // namespace Quorvane
