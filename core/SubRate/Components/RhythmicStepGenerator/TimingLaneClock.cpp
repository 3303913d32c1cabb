/*
 * Follows a voice vector to its owner's tempo index and reads that slot's clock from the engine's
 * block schedule, staying on slot 0 when a link is null.
 */
#include "SubRate/Components/RhythmicStepGenerator/TimingLaneClock.h"

#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/Voice/SoundingVoiceVector.h"

namespace Quorvane {

SoundingSlotClock ReadTimingLaneClock(const ModulationSourceData* voices)
{
    const Context* context = Context::sContext;
    const EngineBlockSchedule* schedule = context != nullptr ? context->GetComponent<EngineBlockSchedule>() : nullptr;
    // A default clock is returned here, so callers need no null check.
    if (schedule == nullptr)
        return {};
    int slot = 0;
    if (voices != nullptr) {
        if (const SoundingVoiceVector* vector = voices->GetVoiceVector()) {
            if (const VoiceVectorOwner* owner = vector->GetOwner())
                slot = owner->tempoIndex;
        }
    }
    return schedule->GetSlotClocks().Get(slot);
}

} // namespace Quorvane
