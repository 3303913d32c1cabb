#pragma once

#include "SubRate/Components/WaveSequencer/WaveSequencerBase.h"

namespace Quorvane {

// The product's wave sequencer, built by the generator from the wave
// sequencer's model (GetWaveSequencerModel): six value lanes, Sample, Pitch,
// Shape, Gate, Step Sequencer and Volume (slots "0" .. "5"), each kind
// admitted once; a slot offers Off, Sample, Pitch, Step Sequencer, Volume,
// Gate and Shape (while the sequencer has room for another of that kind),
// and always its own kind. The kind ranks (9, 8, 7, 6, 5, 0, 1, 3, 4, 2 for
// kinds 0 .. 9, 0 for 10 and 11) are set after the lanes without a sort, so
// a fresh sequencer keeps the order its lanes were added in until the next
// sort (after slots are inserted or removed, or a read).
//
// Everything else is WaveSequencerBase's.
class QX5WaveSequencer : public WaveSequencerBase {
public:
    // `baseName` (the velocity zone's name) must outlive the sequencer;
    // `index` is the zone's place in its list.
    QX5WaveSequencer(const char* baseName, int index);
};

} // namespace Quorvane
