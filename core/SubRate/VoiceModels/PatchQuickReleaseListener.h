#pragma once

#include "Storage/ObjectListener.h"

namespace Quorvane {

class ProgramPatchBase;

// Listens to a patch's "Trigger on Key Off": before the value changes, every
// voice of the patch is handled as a quick release (ProgramPatchBase::
// QuickReleaseVoices) on the sub-rate side while the change waits, so no
// voice started under one trigger mode is released under the other.
class PatchQuickReleaseListener : public ObjectListener {
public:
    explicit PatchQuickReleaseListener(ProgramPatchBase& patch) : mPatch(patch) {}

    void ObjectValueAboutToChange(Object* object) override;

private:
    ProgramPatchBase& mPatch;
};

} // namespace Quorvane
