/*
 * Keeps a duplicate-free list of unowned selector pointers and moves the listed selectors to
 * another performance together.
 */
#include "SubRate/Mixer/InsertEffectContainerInfo.h"

#include <algorithm>

#include "SubRate/Mixer/MixerSignalSelector.h"

namespace Quorvane {

void InsertEffectContainerInfo::AddSelector(MixerSignalSelector* selector)
{
    if (selector != nullptr && std::find(mSelectors.begin(), mSelectors.end(), selector) == mSelectors.end())
        mSelectors.push_back(selector);
}

void InsertEffectContainerInfo::RemoveSelector(MixerSignalSelector* selector)
{
    // AddSelector admits no duplicates, so one erase is enough; a selector that is not listed, or
    // null, leaves the list unchanged.
    auto it = std::find(mSelectors.begin(), mSelectors.end(), selector);
    if (it != mSelectors.end())
        mSelectors.erase(it);
}

void InsertEffectContainerInfo::SetSelectorsContext(MixerPerformance* performance)
{
    // A copy: a selector may leave the list while it moves.
    const std::vector<MixerSignalSelector*> selectors = mSelectors;
    for (MixerSignalSelector* selector : selectors)
        selector->SetContext(performance);
}

} // namespace Quorvane
