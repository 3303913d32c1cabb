#pragma once

namespace Quorvane {

// Installs the step sequencer and the classic vector envelope as the models
// of modulator types "Step Sequencer" and "Vector EG". Control side, at
// start-up.
void RegisterSequencerModulators();

} // namespace Quorvane
