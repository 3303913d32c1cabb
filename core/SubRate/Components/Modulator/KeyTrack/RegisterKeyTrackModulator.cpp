/*
 * Hooks the key track into the modulator factory: RegisterModulatorModel gets a creator that
 * builds a KeyTrack on the heap and leaves its unnamed bool argument unused.
 */
#include "SubRate/Components/Modulator/KeyTrack/RegisterKeyTrackModulator.h"

#include "SubRate/Components/Modulator/KeyTrack/KeyTrack.h"
#include "SubRate/Components/Modulator/ModulatorFactory.h"

namespace Quorvane {

void RegisterKeyTrackModulator()
{
    RegisterModulatorModel(static_cast<int>(CommonModulatorType::KeyTrack),
                           [](ModulationContext* context, int stepInterval, bool) -> ModulatorBase* {
                               return new KeyTrack(context, stepInterval);
                           });
}

} // namespace Quorvane
