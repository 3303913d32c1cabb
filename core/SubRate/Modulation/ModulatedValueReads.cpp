#include "SubRate/Modulation/ModulatedValueReads.h"

#include "Parameter/ParameterModulation.h"
#include "SubRate/Modulation/ModulationSourceDataReads.h"
#include "SubRate/Modulation/ModulationSum.h"
#include "SubRate/Modulation/ModulationTermCache.h"

namespace Quorvane {

namespace ModulatedValueReads {

namespace {

// The parameter's kept terms when its modulated values may be taken from
// them: it has modulations with terms, and the installed sum is this
// layer's (which sums such modulations by the same terms).
[[gnu::always_inline]] inline const ModulationTermCache::Entry* TermsOf(const ModulatableIntParameterBase& parameter)
{
    if (parameter.GetChildList() == nullptr)
        return nullptr;
    const ModulationTermCache::Entry* entry = ModulationTermCache::Find(parameter);
    if (entry == nullptr || GetModulationSumFunction() != &ModulationSum::Sum) [[unlikely]]
        return nullptr;
    return entry;
}

// The modulation sum by the terms, for the data as what its layout is.
[[gnu::always_inline]] inline Float4 SumOfTerms(const ModulationTermCache::Entry& entry, const ModulationSourceData& data)
{
    if (data.GetLayout() == ModulationSourceData::Layout::kVoiceVector)
        return ModulationTermCache::SumOfTerms(entry, SourceDataReads::AsVector(data));
    return ModulationTermCache::SumOfTerms(entry, data);
}

} // namespace

Float4 GetModulationSum(const ModulatableIntParameterBase& parameter, const ModulationSourceData& data)
{
    const ModulationTermCache::Entry* entry = TermsOf(parameter);
    if (entry == nullptr)
        return parameter.GetModulationSum(&data);
    return SumOfTerms(*entry, data);
}

Float4 GetClampedModulatedValue(const ModulatableIntParameterBase& parameter, const ModulationSourceData& data)
{
    const ModulationTermCache::Entry* entry = TermsOf(parameter);
    if (entry == nullptr)
        return parameter.GetClampedModulatedValue(&data);
    // As the parameter clamps: the normalised value plus the sum, into the
    // bounds.
    const Float4 base(parameter.GetNormalisedValue());
    return Min(Max(base + SumOfTerms(*entry, data), Float4(entry->low)), Float4(entry->high));
}

Int4 GetRoundedModulatedValue(const ModulatableIntParameterBase& parameter, const ModulationSourceData& data)
{
    const ModulationTermCache::Entry* entry = TermsOf(parameter);
    if (entry == nullptr)
        return parameter.GetRoundedModulatedValue(&data);
    return parameter.RoundModulatedSum(SumOfTerms(*entry, data));
}

} // namespace ModulatedValueReads

} // namespace Quorvane
