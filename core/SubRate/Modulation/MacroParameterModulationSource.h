#pragma once

#include <string>

#include "Parameter/IntParameter.h"
#include "SubRate/Modulation/MacroModulationSource.h"

namespace Quorvane {

// A fixed program macro ("Attack", "Filter Cutoff", ...): an integer
// parameter that is at the same time a modulation source. Its source name is
// "Macro " and the parameter's name; its source value is lane 0 of the
// parameter's clamped modulated value (-1 to 1), sampled once per block by
// UpdateValue, the previous block's value kept beside it.
//
// Threads: the parameter side is control side under the object-tree lock;
// UpdateValue and the source reads run on the audio side.
class MacroParameterModulationSource : public IntParameter, public MacroModulationSource {
public:
    MacroParameterModulationSource() = default;

    // Initialises the parameter (ParameterBase::Initialize) and takes its
    // name as the source's name text.
    void Initialize(const char* name, ParameterDescriptor* descriptor, const ParameterValue& initialValue,
                    int enabled);

    using IntParameter::GetName;
    using IntParameter::GetValue;
    using MacroModulationSource::GetValue;
    using IntParameter::StoreValue;

    // previous := current; current := lane 0 of the clamped modulated value
    // for the data; returns that value in four lanes. Audio side.
    Float4 UpdateValue(const ModulationSourceData& data) override;
    ServerObject* GetSourceObject() const override;
};

} // namespace Quorvane
