#pragma once

namespace Quorvane {

// Installs the number generator as the model of modulator type "Number
// Generator". Control side, at start-up.
void RegisterNumberGeneratorModulator();

} // namespace Quorvane
