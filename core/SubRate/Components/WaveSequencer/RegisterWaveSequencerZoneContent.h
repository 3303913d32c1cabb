#pragma once

namespace Quorvane {

// Installs WaveSequencerZoneContent as what every wave-sequence velocity
// zone made from now on holds (WaveSequenceZoneContent::SetMaker). Control
// side, at start-up.
void RegisterWaveSequencerZoneContent();

} // namespace Quorvane
