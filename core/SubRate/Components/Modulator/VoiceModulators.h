#pragma once

#include "SubRate/Components/Modulator/DynamicModulatorOwner.h"
#include "SubRate/Components/Modulator/VoiceModulatorList.h"

namespace Quorvane {

class Voice;
class VoiceModelSources;

// The voice modulators of a program patch: up to 32 per-voice slots (ids
// 703 to 830, list prefix "Voice") and the "Program Patch Voice" context in
// which one voice's sources resolve: the slots' outputs, the process-wide
// "Patch Voice Count" (id 310) and the voice model's own sources (from 831,
// four ids each). Its fallback is the patch's context.
//
// Threads: FindModulationSource, GetLastSourceId and StartVoiceModulators
// are audio side; the rest control side under the object-tree lock.
class VoiceModulators : public DynamicModulatorOwner<VoiceModulatorList> {
public:
    // `patchContext` may be null (no patch); `voiceComponents` may be null
    // (no voice-model sources). `setting` and `data` are the creator's and
    // are only handed back.
    VoiceModulators(ModulationContext* patchContext, int setting, const VoiceModelSources* voiceComponents,
                    void* data = nullptr);
    // Removes every slot before the owner goes.
    ~VoiceModulators() override;

    // Removes every slot now. Removing a slot resets the selectors attached
    // to it, which asks for this context's last source id, so an owner whose
    // voice-model sources or components are parts of a more derived object
    // calls it in that object's destructor, while they still exist.
    void DeleteModulators();

    bool IsVoiceContext() const override { return true; }
    // 830 + 4 x the number of voice-model sources.
    int GetLastSourceId() const override;
    ModulationSource* FindModulationSource(int id) const override;

    // A new voice: among the first min(32, count) slots, first every
    // modulation processor that reads no voice-level source, then every
    // other slot in order, is started for the voice.
    void StartVoiceModulators(Voice& voice);

    int GetSetting() const { return mSetting; }
    void* GetData() const { return mData; }
    const VoiceModelSources* GetVoiceComponents() const { return mVoiceComponents; }

private:
    int GetVoiceModelSourceCount() const;

    const int mSetting;
    const VoiceModelSources* const mVoiceComponents;
    void* const mData;
};

} // namespace Quorvane
