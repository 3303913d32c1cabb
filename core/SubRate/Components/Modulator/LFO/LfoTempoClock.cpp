/*
 * Finds how far the tempo clock moves per block, going from the current context to its block
 * schedule and then to one slot's clock.
 */
#include "SubRate/Components/Modulator/LFO/LfoTempoClock.h"

#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/Voice/SoundingVoiceVector.h"

namespace Quorvane {

double ReadLfoTempoClockAdvance(const ModulationSourceData& data)
{
    const Context* context = Context::sContext;
    const EngineBlockSchedule* schedule = context != nullptr ? context->GetComponent<EngineBlockSchedule>() : nullptr;
    // This also catches a null context, which leaves the schedule null.
    if (schedule == nullptr)
        return 0.0;
    int slot = 0;
    if (const SoundingVoiceVector* vector = data.GetVoiceVector()) {
        if (const VoiceVectorOwner* owner = vector->GetOwner())
            slot = owner->tempoIndex;
    }
    return schedule->GetSlotClocks().Get(slot).ticksPerBlock;
}

} // namespace Quorvane
