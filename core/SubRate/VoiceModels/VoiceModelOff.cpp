/*
 * Creates the silent model's patches, each bound to this model and the given owner.
 */
#include "SubRate/VoiceModels/VoiceModelOff.h"

#include "SubRate/VoiceModels/ProgramPatchOff.h"

namespace Quorvane {

std::unique_ptr<ProgramPatchBase> VoiceModelOff::CreatePatch(ProgramPatchOwner* owner)
{
    return std::make_unique<ProgramPatchOff>(*this, owner);
}

} // namespace Quorvane
