/*
 * Loads the four gain targets and, for lanes just starting, makes them the current gains without a
 * ramp.
 */
#include "SubRate/Components/PanOutput/PanOutputDspState.h"

namespace Quorvane {

void PanOutputDspState::LoadTargets(const PanOutputAudioRateParams& targets, Float4 out[4])
{
    out[kLeftToLeft] = Float4::Load(targets.leftToLeft);
    out[kLeftToRight] = Float4::Load(targets.leftToRight);
    out[kRightToLeft] = Float4::Load(targets.rightToLeft);
    out[kRightToRight] = Float4::Load(targets.rightToRight);
}

void PanOutputDspState::StartLanes(Float4 mask, const PanOutputAudioRateParams& targets)
{
    Float4 loaded[4];
    LoadTargets(targets, loaded);
    for (int i = 0; i < 4; ++i) {
        gain[i] = Select(mask, loaded[i], gain[i]);
        // Lanes outside the mask keep their running ramp; a leftover step would move a started
        // lane off its target.
        step[i] = AndNot(mask, step[i]);
    }
}

} // namespace Quorvane
