#pragma once

#include <string>

#include "Database/MultiSampleRemap.h"

namespace Quorvane {

class VoiceModelManager;

// The voice models' part in the sound library's multisample remapping: the
// data of a stored patch is remapped by the registered voice model of the
// patch's type UUID, or by the first registered model (VoiceModelOff) when
// none has that type (a type UUID of another length than 16 bytes included).
// The product's models change nothing and answer 0, so with them a stored
// program is never rewritten.
//
// The voice-model manager holds one and installs it once its first model is
// registered; it uninstalls it first thing when it goes. A manager made
// later installs its own in its place.
//
// Threads: the remap runs on the library caller's thread (an RPC worker);
// the manager's models are fixed by then.
class VoiceModelPatchRemapper {
public:
    explicit VoiceModelPatchRemapper(const VoiceModelManager& manager) : mManager(manager) {}
    // Uninstalls.
    ~VoiceModelPatchRemapper();
    VoiceModelPatchRemapper(const VoiceModelPatchRemapper&) = delete;
    VoiceModelPatchRemapper& operator=(const VoiceModelPatchRemapper&) = delete;

    // Makes this the library's patch remapper, in place of the one there was.
    void Install();
    // No remap calls this one any more once it returns (also when another
    // is installed).
    void Uninstall();

    // The number of references the patch's model changed in `data`.
    int RemapPatch(const std::string& typeUuid, std::string& data, const MultiSampleRemap::Table& table,
                   std::string& log) const;

private:
    const VoiceModelManager& mManager;
};

} // namespace Quorvane
