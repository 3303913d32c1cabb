/*
 * Ties a side-chain selector to its insert-effect container: the constructor lists it there once
 * the base is built, and the destructor takes it out.
 */
#include "SubRate/Mixer/EffectInputSignalSelector.h"

#include "SubRate/Mixer/InsertEffectContainerInfo.h"

namespace Quorvane {

EffectInputSignalSelector::EffectInputSignalSelector(const char* parameterName, MixerPerformance* performance,
                                                     InsertEffectContainerInfo* container, const char* offText)
    : InputSignalSelector(parameterName, performance, container != nullptr ? container->GetKind() : 0, offText),
      mContainer(container)
{
    if (mContainer != nullptr)
        mContainer->AddSelector(this);
}

EffectInputSignalSelector::~EffectInputSignalSelector()
{
    // Runs before the base destructor, so SetSelectorsContext cannot reach a half-destroyed
    // selector through the list.
    if (mContainer != nullptr)
        mContainer->RemoveSelector(this);
}

} // namespace Quorvane
