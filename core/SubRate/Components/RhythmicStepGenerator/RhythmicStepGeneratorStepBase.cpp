/*
 * Registers "Probability" at construction, ahead of whatever a derived step adds, and answers it
 * for one voice lane through the sub-rate read cache as a rounded number.
 */
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepBase.h"

#include "Parameter/Catalogue/PercentDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorReadCache.h"

namespace Quorvane {

RhythmicStepGeneratorStepBase::RhythmicStepGeneratorStepBase(const char* name, RhythmicStepGeneratorLaneBase* lane)
    : ServerObject(name), mLane(lane)
{
    // The catalogue is constant, so the cast supplies the non-const descriptor pointer handed to
    // AddParameter.
    auto* percent = const_cast<PercentParameterDescriptor*>(&GetPercentDescriptors().percentUnsigned);
    AddParameter(&mProbability, "Probability", percent, ParameterValue(std::int32_t{kDefaultProbability}));
}

int RhythmicStepGeneratorStepBase::GetProbabilityForLane(const ModulationSourceData* voices, int lane) const
{
    return RhythmicStepGeneratorReadCache::RoundedLane(mProbability, voices, lane);
}

} // namespace Quorvane
