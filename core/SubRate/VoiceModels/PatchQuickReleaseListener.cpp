/*
 * Carries the quick release over to the sub-rate side as a transaction, before the new value
 * applies.
 */
#include "SubRate/VoiceModels/PatchQuickReleaseListener.h"

#include "SubRate/VoiceModels/ProgramPatchBase.h"

namespace Quorvane {

void PatchQuickReleaseListener::ObjectValueAboutToChange(Object* object)
{
    mPatch.GetContext().GetSubrateTransactionFifo().ExecuteAndWait([this] { mPatch.QuickReleaseVoices(); });
}

} // namespace Quorvane
