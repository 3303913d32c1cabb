#pragma once

// Stand-in of a program's note dispatch: a VoiceProgram that passes each
// note-on to HandleNote of its patches with a layer count (the number of
// patches unless set), one request group per patch.

#include <vector>

#include "Engine/Voice/VoiceProgram.h"
#include "Engine/Voice/VoiceRequest.h"
#include "SubRate/VoiceModels/ProgramPatchBase.h"

namespace Quorvane::TestSupport {

class PatchVoiceProgram : public VoiceProgram {
public:
    bool BuildVoiceRequest(const MidiMessage& noteOn, VoiceRequest& request) override
    {
        const int layers = layerCount > 0 ? layerCount : static_cast<int>(patches.size());
        for (ProgramPatchBase* patch : patches) {
            VoiceRequest::Group* group = request.AddGroup(patch);
            if (!group)
                break;
            patch->HandleNote(noteOn, layers, group->states);
            for (VoiceInitialState* s = group->states.GetFirst(); s; s = VoiceInitialStateList::GetNext(s)) {
                request.voiceTotal += 1;
                request.secondTotal += s->voiceCount;
            }
        }
        return request.voiceTotal > 0;
    }
    bool ArePatchesReady() override
    {
        for (ProgramPatchBase* patch : patches)
            if (!patch->IsReadyToStartVoices())
                return false;
        return true;
    }
    int GetPatchCount() override { return static_cast<int>(patches.size()); }
    VoicePatch* GetPatch(int index) override { return patches[static_cast<std::size_t>(index)]; }

    std::vector<ProgramPatchBase*> patches;
    // 0: the number of patches.
    int layerCount = 0;
};

} // namespace Quorvane::TestSupport
