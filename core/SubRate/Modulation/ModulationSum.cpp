#include "SubRate/Modulation/ModulationSum.h"

#include "SubRate/Modulation/BuiltInModulation.h"
#include "SubRate/Modulation/Modulation.h"
#include "SubRate/Modulation/ModulationTermCache.h"

namespace Quorvane {

namespace ModulationSum {

namespace {

// `Data` is ModulationSourceData, or SoundingVoiceVector where the data's
// layout is known to be a voice vector's; each its own function, so that
// the vector's code lies together.
template <class Data>
[[gnu::noinline]] Float4 SumOf(ParameterBase& parent, const ServerObject::ChildList& children, const Data& voices)
{
    Float4 sum(0.0f);
    for (Object* child : children) {
        auto* modulation = static_cast<ParameterModulation*>(child);
        const ParameterModulation::ContributionTag tag = modulation->GetContributionTag();
        if (tag == kModulationTag)
            sum += static_cast<Modulation*>(modulation)->GetContribution(&parent, voices);
        else if (tag == kBuiltInTag)
            sum += static_cast<BuiltInModulation*>(modulation)->GetContribution(&parent, voices);
        else
            sum += modulation->GetModulationValue(parent, &SourceDataReads::AsData(voices));
    }
    return sum;
}

// The thread's kept terms where the modulations have them, else the walk
// over the child list: the same contributions in the same order.
template <class Data>
[[gnu::noinline]] Float4 SumFor(ParameterBase& parent, const ServerObject::ChildList& children, const Data& voices)
{
    const ModulationTermCache::Entry* terms =
        &children == parent.GetChildList() ? ModulationTermCache::Find(parent) : nullptr;
    if (terms == nullptr) [[unlikely]]
        return SumOf(parent, children, voices);
    return ModulationTermCache::SumOfTerms(*terms, voices);
}

} // namespace

Float4 Sum(ParameterBase& parent, const ServerObject::ChildList& children, const ModulationSourceData& voices)
{
    if (voices.GetLayout() == ModulationSourceData::Layout::kVoiceVector)
        return SumFor(parent, children, SourceDataReads::AsVector(voices));
    return SumFor(parent, children, voices);
}

} // namespace ModulationSum

} // namespace Quorvane
