#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepBase.h"

#include "Parameter/Catalogue/PercentDescriptors.h"

namespace Quorvane {

RhythmicStepGeneratorStepBase::RhythmicStepGeneratorStepBase(const char* name, RhythmicStepGeneratorLaneBase* lane)
    : ServerObject(name), mLane(lane)
{
    auto* percent = const_cast<PercentParameterDescriptor*>(&GetPercentDescriptors().percentUnsigned);
    AddParameter(&mProbability, "Probability", percent, ParameterValue(std::int32_t{kDefaultProbability}));
}

int RhythmicStepGeneratorStepBase::GetProbabilityForLane(const ModulationSourceData* voices, int lane) const
{
    return mProbability.GetRoundedModulatedValue(voices).GetLane(lane & 3);
}

} // namespace Quorvane
