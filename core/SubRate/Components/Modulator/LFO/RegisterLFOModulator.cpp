/*
 * Makes the LFO available to the modulator factory by registering a creation function under the
 * LFO's type number.
 */
#include "SubRate/Components/Modulator/LFO/RegisterLFOModulator.h"

#include "SubRate/Components/Modulator/LFO/LFO.h"
#include "SubRate/Components/Modulator/ModulatorFactory.h"
#include "SubRate/Components/Modulator/ModulatorType.h"

namespace Quorvane {

void RegisterLFOModulator()
{
    RegisterModulatorModel(static_cast<int>(CommonModulatorType::LFO),
                           [](ModulationContext* context, int stepInterval, bool voice) -> ModulatorBase* {
                               // Each call hands back a new heap object as a raw pointer.
                               return new LFO(context, stepInterval, voice);
                           });
}

} // namespace Quorvane
