/*
 * Hooks the note table into the modulator factory: RegisterModulatorModel gets a creator that
 * builds a NoteTable on the heap and leaves its unnamed bool argument unused.
 */
#include "SubRate/Components/Modulator/KeyTrack/RegisterNoteTableModulator.h"

#include "SubRate/Components/Modulator/KeyTrack/NoteTable.h"
#include "SubRate/Components/Modulator/ModulatorFactory.h"

namespace Quorvane {

void RegisterNoteTableModulator()
{
    RegisterModulatorModel(static_cast<int>(CommonModulatorType::NoteTable),
                           [](ModulationContext* context, int stepInterval, bool) -> ModulatorBase* {
                               return new NoteTable(context, stepInterval);
                           });
}

} // namespace Quorvane
