/*
 * Resolves a modulation source id to a source object, starting at one context and walking outwards
 * through its fallbacks. Each context builds its own source, target and filtered descriptors, and
 * the source ones follow the fallback's all-sources descriptor. Replacing the fallback therefore
 * has two parts: the pointer that lookups read, then the descriptors' registrations. The base
 * class answers no id itself; derived contexts override FindModulationSource to add theirs.
 */
#include "SubRate/Modulation/ModulationContext.h"

#include <algorithm>

#include "Engine/Context/Context.h"
#include "SubRate/Modulation/ChannelModulationSources.h"
#include "SubRate/Modulation/ModulationSourceParameterDescriptor.h"
#include "SubRate/Modulation/ModulationTargetParameterDescriptor.h"
#include "SubRate/Modulation/ProcessWideModulationSources.h"

namespace Quorvane {

ModulationContext::ModulationContext(ModulationContext* fallback, const char* sourceDescriptorName,
                                     const char* targetDescriptorName)
    : mFallback(fallback)
{
    CreateProcessWideModulationSources();
    mSourceDescriptor = std::make_unique<ModulationSourceParameterDescriptor>(*this, sourceDescriptorName);
    mTargetDescriptor = std::make_unique<ModulationTargetParameterDescriptor>(*this, targetDescriptorName);
    for (int i = 0; i < kFilterCount; ++i)
        mFiltered[static_cast<std::size_t>(i)] =
            std::make_unique<FilteredModulationSourceParameterDescriptor>(*this, sourceDescriptorName, i);
    ModulationSourceParameterDescriptor* followed = fallback ? &fallback->GetSourceDescriptor() : nullptr;
    mSourceDescriptor->Follow(followed);
    for (auto& filtered : mFiltered)
        filtered->Follow(followed);
}

ModulationContext::~ModulationContext()
{
    // The registrations end here, while the descriptors still exist; the members are destroyed
    // only after this body.
    mSourceDescriptor->Follow(nullptr);
    for (auto& filtered : mFiltered)
        filtered->Follow(nullptr);
}

ServerObject* ModulationContext::GetOwnerObject() const
{
    return nullptr;
}

bool ModulationContext::IsVoiceContext() const
{
    return false;
}

int ModulationContext::GetLastSourceId() const
{
    return ModulationSourceId::kDefaultLastSourceId;
}

ModulationSource* ModulationContext::FindModulationSource(int) const
{
    return nullptr;
}

void ModulationContext::SetFallbackContext(ModulationContext* fallback)
{
    ModulationContext* old = GetFallbackContext();
    // An unchanged fallback returns early, so listeners are not notified for nothing.
    if (old == fallback)
        return;
    // The release store pairs with the acquire load in GetFallbackContext, so a lookup that sees
    // the new pointer also sees what was written to that context before.
    auto swap = [this, fallback] { mFallback.store(fallback, std::memory_order_release); };
    if (Context* context = Context::sContext)
        context->GetSubrateTransactionFifo().ExecuteAndWait(swap);
    else
        swap();

    ModulationSourceParameterDescriptor* to = fallback ? &fallback->GetSourceDescriptor() : nullptr;
    mSourceDescriptor->Follow(to);
    for (auto& filtered : mFiltered)
        filtered->Follow(to);
    // Comes last, so listeners that look up their ids again already walk the new chain.
    UpdateSourceDescriptors();
}

FilteredModulationSourceParameterDescriptor& ModulationContext::GetFilteredSourceDescriptor(int filterIndex)
{
    return *mFiltered[static_cast<std::size_t>(std::clamp(filterIndex, 0, kFilterCount - 1))];
}

ParameterDescriptor* ModulationContext::GetSelectorDescriptor(int filterIndex)
{
    // Unlike GetFilteredSourceDescriptor, which clamps, an index out of range selects the
    // all-sources descriptor: 7 gives that one here but filter 4 there.
    if (filterIndex < 0 || filterIndex >= kFilterCount)
        return mSourceDescriptor.get();
    return mFiltered[static_cast<std::size_t>(filterIndex)].get();
}

void ModulationContext::UpdateSourceDescriptors()
{
    mSourceDescriptor->NotifyListeners(&ParameterDescriptor::Listener::ParameterDescriptorChanged);
    for (auto& filtered : mFiltered)
        filtered->NotifyListeners(&ParameterDescriptor::Listener::ParameterDescriptorChanged);
}

ModulationSource* GetModulationSource(const ModulationContext* context, int id)
{
    namespace Id = ModulationSourceId;
    if (id >= Id::kFirstChannel && id <= Id::kLastChannel) {
        return ChannelModulationSources::GetInstance().GetSource(id);
    }
    // These ids are settled before the chain is walked, so a context's FindModulationSource cannot
    // override them.
    switch (id) {
    case Id::kOff: return &ModulationSourceOff::GetInstance();
    case Id::kTempo: return &ModulationSourceTempo::GetInstance();
    case Id::kPerformanceNoteCount: return &ModulationSourceNoteCount::GetInstance();
    case Id::kPerformanceVoiceCount: return &ModulationSourceVoiceCount::GetInstance();
    case Id::kPolyLegato: return &ModulationSourcePolyLegato::GetInstance();
    default: break;
    }
    // The nearest context wins: for id 400 at A with fallback B, B is asked only when A returns
    // null. The chain must end in null, since a loop of fallbacks would never finish for an id
    // that nobody answers.
    for (const ModulationContext* current = context; current != nullptr; current = current->GetFallbackContext()) {
        if (ModulationSource* source = current->FindModulationSource(id))
            return source;
    }
    return nullptr;
}

} // namespace Quorvane
