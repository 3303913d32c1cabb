/*
 * Finds a modulation context that is not a voice context in two passes: up the parent chain first,
 * then along the fallbacks of a voice context met there.
 */
#include "SubRate/Components/Modulator/LFO/IntParameterExcludingVoiceModulation.h"

#include "SubRate/Modulation/ModulationContext.h"

namespace Quorvane {

ModulationContext* IntParameterExcludingVoiceModulation::GetModulationContext()
{
    ModulationContext* firstVoiceContext = nullptr;
    for (Object* ancestor = GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent()) {
        auto* object = dynamic_cast<ServerObject*>(ancestor);
        ModulationContext* context = object != nullptr ? object->GetModulationContext() : nullptr;
        // Ancestors that are no ServerObject count as having no context and are stepped over.
        if (context == nullptr)
            continue;
        if (!context->IsVoiceContext())
            return context;
        // Only the nearest one is kept as the start of the second pass.
        if (firstVoiceContext == nullptr)
            firstVoiceContext = context;
    }
    for (ModulationContext* context = firstVoiceContext; context != nullptr; context = context->GetFallbackContext()) {
        if (!context->IsVoiceContext())
            return context;
    }
    return nullptr;
}

} // namespace Quorvane
