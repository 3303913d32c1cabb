/*
 * Constructs a patch with random pan and, being most derived, builds its parameter tree.
 */
#include "SubRate/VoiceModels/ProgramPatchOff.h"

namespace Quorvane {

ProgramPatchOff::ProgramPatchOff(VoiceModelBase& model, ProgramPatchOwner* owner)
    : ProgramPatchBase(model, owner, true)
{
    InitializeParameters();
}

ProgramPatchOff::~ProgramPatchOff() = default;

} // namespace Quorvane
