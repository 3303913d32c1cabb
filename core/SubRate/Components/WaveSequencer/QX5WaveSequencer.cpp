/*
 * Supplies only the model that fixes the lanes; construction passes straight through to
 * WaveSequencerBase and adds no state.
 */
#include "SubRate/Components/WaveSequencer/QX5WaveSequencer.h"

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorModel.h"

namespace Quorvane {

QX5WaveSequencer::QX5WaveSequencer(const char* baseName, int index)
    : WaveSequencerBase(baseName, index, GetWaveSequencerModel())
{
}

} // namespace Quorvane
