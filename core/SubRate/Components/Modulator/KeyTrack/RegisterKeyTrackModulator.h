#pragma once

namespace Quorvane {

// Installs the key track as the model of modulator type "Key Track".
// Control side, at start-up.
void RegisterKeyTrackModulator();

} // namespace Quorvane
