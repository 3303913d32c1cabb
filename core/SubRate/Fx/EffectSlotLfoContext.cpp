/*
 * Gives an effect's DSP the mixer's common LFO ramps and the fader's sounding index; without a
 * context or mixer, the ramps keep the value the context was constructed with.
 */
#include "SubRate/Fx/EffectSlotLfoContext.h"

#include "Engine/Context/Context.h"
#include "SubRate/Fx/EffectSlotFader.h"
#include "SubRate/Mixer/Mixer.h"

namespace Quorvane {

EffectLfoAudioContext GetEffectLfoAudioContext(const EffectSlotFader& fader)
{
    EffectLfoAudioContext context;
    const Context* engine = Context::sContext;
    const Mixer* mixer = engine != nullptr ? Mixer::Find(*engine) : nullptr;
    if (mixer != nullptr)
        context.commonLfoRamps = &mixer->GetCommonFxLfoRamps();
    context.performanceSlot = fader.GetSoundingIndex();
    return context;
}

} // namespace Quorvane
