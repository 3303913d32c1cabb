/*
 * Serves a program's macro modifier values as modulation sources, one ModifierSource per modifier,
 * held in an array by modifier number. The sources keep no values themselves: each GetValue
 * follows the pointer in the data it is handed, so the single set can answer for whichever program
 * the data belongs to. GetInstance publishes the set through an atomic pointer, and the destructor
 * clears that pointer again.
 */
#include "SubRate/Modulation/ProgramMacroModifierModulationSources.h"

#include <mutex>

#include "Parameter/ModulationSourceData.h"
#include "SubRate/Modulation/ModulationSourceId.h"
#include "SubRate/Modulation/ProgramMacroModifiers.h"

namespace Quorvane {

std::atomic<ProgramMacroModifierModulationSources*> ProgramMacroModifierModulationSources::sInstance{nullptr};

class ProgramMacroModifierModulationSources::ModifierSource final : public ModulationSource {
public:
    explicit ModifierSource(int modifier)
        : ModulationSource(ProgramMacroModifiers::GetModifierName(modifier)), mModifier(modifier)
    {
    }

    Float4 GetValue(const ModulationSourceData& data, int) const override
    {
        // Two levels may be null here, the address and the pointer stored at it; either one gives
        // zeros.
        const ProgramMacroModifiers* const* address = data.GetProgramMacroModifiers();
        const ProgramMacroModifiers* modifiers = address != nullptr ? *address : nullptr;
        if (modifiers == nullptr)
            return Float4();
        const int copy = data.GetPerChannelFlag() ? 1 : 0;
        return Float4(data.IsPreviousBlock() ? modifiers->GetPreviousValue(mModifier, copy)
                                             : modifiers->GetValue(mModifier, copy));
    }

private:
    int mModifier;
};

ProgramMacroModifierModulationSources::ProgramMacroModifierModulationSources()
{
    for (int modifier = 0; modifier < ProgramMacroModifiers::kModifierCount; ++modifier) {
        // The skipped slot stays null, so GetSource(268 + 6 = 274) returns null without a special
        // case.
        if (modifier != ProgramMacroModifiers::FILTER_EG_INTENSITY)
            mSources[static_cast<std::size_t>(modifier)] = std::make_unique<ModifierSource>(modifier);
    }
}

ProgramMacroModifierModulationSources::~ProgramMacroModifierModulationSources()
{
    ProgramMacroModifierModulationSources* self = this;
    // Clears the pointer only if it still names this object. A failed exchange overwrites its
    // first argument, hence the local copy of this.
    sInstance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

ProgramMacroModifierModulationSources& ProgramMacroModifierModulationSources::GetInstance()
{
    if (ProgramMacroModifierModulationSources* instance = sInstance.load(std::memory_order_acquire))
        return *instance;
    static std::mutex creation;
    std::lock_guard<std::mutex> lock(creation);
    // Looks again under the lock, since another thread may have created the set after the first
    // load. The release store pairs with the acquire load above, so whoever sees the pointer also
    // sees the filled array.
    ProgramMacroModifierModulationSources* instance = sInstance.load(std::memory_order_acquire);
    if (instance == nullptr) {
        instance = new ProgramMacroModifierModulationSources();
        sInstance.store(instance, std::memory_order_release);
    }
    return *instance;
}

ModulationSource* ProgramMacroModifierModulationSources::GetSource(int id) const
{
    const int modifier = id - ModulationSourceId::kFirstProgramMacroModifier;
    if (modifier < 0 || modifier >= ProgramMacroModifiers::kModifierCount)
        return nullptr;
    return mSources[static_cast<std::size_t>(modifier)].get();
}

} // namespace Quorvane
