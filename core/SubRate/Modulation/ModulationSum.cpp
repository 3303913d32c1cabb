#include "SubRate/Modulation/ModulationSum.h"

#include "SubRate/Modulation/BuiltInModulation.h"
#include "SubRate/Modulation/Modulation.h"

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

} // namespace

Float4 Sum(ParameterBase& parent, const ServerObject::ChildList& children, const ModulationSourceData& voices)
{
    if (voices.GetLayout() == ModulationSourceData::Layout::kVoiceVector)
        return SumOf(parent, children, SourceDataReads::AsVector(voices));
    return SumOf(parent, children, voices);
}

} // namespace ModulationSum

} // namespace Quorvane
