/*
 * Builds the slot faders, makes the manager a component of the context and restarts the phases of
 * used slots after the allocator reports a change.
 */
#include "SubRate/Fx/EffectSlotManager.h"

#include "Engine/Context/Context.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"

namespace Quorvane {

// Faders can't be copied, so the index pack constructs each one in place, numbered 0 to 27.
template <std::size_t... I>
EffectSlotManager::EffectSlotManager(const EffectAlgorithmManager& algorithms, std::index_sequence<I...>)
    : mFaders{EffectSlotFader(static_cast<int>(I), algorithms)...}
{
}

EffectSlotManager::EffectSlotManager(const EffectAlgorithmManager& algorithms)
    : EffectSlotManager(algorithms, std::make_index_sequence<kSlotCount>())
{
}

EffectSlotManager& EffectSlotManager::Install(Context& context)
{
    if (EffectSlotManager* manager = Find(context))
        return *manager;
    EffectAlgorithmManager& algorithms = EffectAlgorithmManager::Install(context);
    return context.GetComponents().Emplace<EffectSlotManager>(algorithms);
}

EffectSlotManager* EffectSlotManager::Find(const Context& context)
{
    return context.GetComponent<EffectSlotManager>();
}

void EffectSlotManager::ProcessMixerSubRate()
{
    // Without a change the phases stay untouched.
    if (!mAllocator.TakeChanged())
        return;
    const Allocator::Mask used = mAllocator.GetMask();
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // Unused slots keep their phase byte: a mask of binary 101 resets slots 0 and 2.
        if ((used >> slot) & 1u)
            mPhases[static_cast<std::size_t>(slot)] = 0;
    }
}

} // namespace Quorvane
