#pragma once

namespace Quorvane {

// Installs the LFO as the model of modulator type 1 (common and voice
// slots). Control side, at start-up (tests call it themselves).
void RegisterLFOModulator();

} // namespace Quorvane
