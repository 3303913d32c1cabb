#pragma once

namespace Quorvane {

// Installs the note table as the model of modulator type "Note Table".
// Control side, at start-up.
void RegisterNoteTableModulator();

} // namespace Quorvane
