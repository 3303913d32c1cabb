#include "SubRate/Modulation/ModulationTermCache.h"

#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "Parameter/ParameterBase.h"
#include "SubRate/Modulation/Modulation.h"
#include "SubRate/Modulation/ModulationSourceId.h"
#include "SubRate/Modulation/ModulationSum.h"

namespace Quorvane {

constinit thread_local ModulationTermCache::Entry ModulationTermCache::sEntries[kSlotCount] = {};

const ModulationTermCache::Entry* ModulationTermCache::FindOrDerive(const ParameterBase& parent)
{
    // The count is read before the modulations: an edit made while they are
    // walked advances it past the one kept, so a later sum derives again.
    const std::uint64_t editCount = ObjectTreeEditCount::Current();
    const std::uint32_t slot = SlotOf(parent);
    Entry* entry = &sEntries[slot];
    if (entry->parent != &parent) {
        // The pair's other slot holds it, or takes it where the first is
        // held by another parameter as of this edit count.
        Entry* other = &sEntries[slot ^ 1u];
        if (other->parent == &parent || entry->editCount == editCount)
            entry = other;
    }
    if (entry->parent != &parent || entry->editCount != editCount)
        Derive(*entry, parent, editCount);
    return entry->compact ? entry : nullptr;
}

void ModulationTermCache::Derive(Entry& entry, const ParameterBase& parent, std::uint64_t editCount)
{
    entry.parent = &parent;
    entry.editCount = editCount;
    const ModulationIntensityParameterDescriptor* intensity =
        const_cast<ParameterBase&>(parent).GetParameterDescriptor()->GetModulationIntensityDescriptor();
    entry.low = intensity != nullptr ? intensity->GetNormalisedMinimum() : 0.0f;
    entry.high = intensity != nullptr ? intensity->GetNormalisedMaximum() : 0.0f;
    entry.termCount = 0;
    const ServerObject::ChildList* children = parent.GetChildList();
    entry.compact = children != nullptr && !children->empty() && children->size() <= std::size_t{kMaxTerms};
    if (!entry.compact)
        return;
    for (Object* child : *children) {
        auto* modulation = static_cast<ParameterModulation*>(child);
        if (modulation->GetContributionTag() != ModulationSum::kModulationTag) {
            entry.compact = false;
            return;
        }
        auto* own = static_cast<Modulation*>(modulation);
        if (own->GetIntensityModSource().GetSourceId() != ModulationSourceId::kOff) {
            entry.compact = false;
            return;
        }
        ModulationSourceSelector& selector = own->GetSource();
        Term& term = entry.terms[entry.termCount++];
        term.id = selector.GetSourceId();
        term.scaledIntensity = own->GetCachedScaledIntensity();
        term.source = nullptr;
        if (term.id == ModulationSourceId::kOff)
            continue;
        // An unresolved source is looked up by the modulation's own read,
        // which asks for its resolution.
        term.source = selector.GetCachedSource();
        if (term.source == nullptr) {
            entry.compact = false;
            return;
        }
    }
}

} // namespace Quorvane
