#pragma once

namespace Quorvane {

// Installs the makers of the envelope models in the modulator factory: "EG"
// (type 2, GeneralEG) and "ADSR" (type 3, AdsrEG), both with bipolar levels
// and, in voice slots, the trigger's at-note-on switch. Control side, at
// start-up.
void RegisterEGModulators();

} // namespace Quorvane
