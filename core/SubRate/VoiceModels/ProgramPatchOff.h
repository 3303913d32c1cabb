#pragma once

#include "SubRate/VoiceModels/ProgramPatchBase.h"

namespace Quorvane {

// The patch of the silent voice model: every answer and lane step is the
// base's, so it starts no voice. It does not store itself (a slot holding it
// writes empty data).
class ProgramPatchOff : public ProgramPatchBase {
public:
    ProgramPatchOff(VoiceModelBase& model, ProgramPatchOwner* owner);
    ~ProgramPatchOff() override;
};

} // namespace Quorvane
