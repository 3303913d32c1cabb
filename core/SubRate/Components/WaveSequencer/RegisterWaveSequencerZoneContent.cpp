/*
 * Installs a captureless factory, through which velocity zones obtain heap-allocated sequencer
 * content behind the WaveSequenceZoneContent interface.
 */
#include "SubRate/Components/WaveSequencer/RegisterWaveSequencerZoneContent.h"

#include "SubRate/Components/WaveSequencer/WaveSequencerZoneContent.h"

namespace Quorvane {

void RegisterWaveSequencerZoneContent()
{
    WaveSequenceZoneContent::SetMaker([](const char* name, int index) -> WaveSequenceZoneContent* {
        return new WaveSequencerZoneContent(name, index);
    });
}

} // namespace Quorvane
