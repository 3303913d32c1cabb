/*
 * Connects the number generator type to the modulator factory: the registered function builds a
 * new NumberGenerator with the slot's context and step interval and ignores the third argument.
 */
#include "SubRate/Components/Modulator/NumberGenerator/RegisterNumberGeneratorModulator.h"

#include "SubRate/Components/Modulator/ModulatorFactory.h"
#include "SubRate/Components/Modulator/NumberGenerator/NumberGenerator.h"

namespace Quorvane {

void RegisterNumberGeneratorModulator()
{
    RegisterModulatorModel(static_cast<int>(CommonModulatorType::NumberGenerator),
                           [](ModulationContext* context, int stepInterval, bool) -> ModulatorBase* {
                               return new NumberGenerator(context, stepInterval);
                           });
}

} // namespace Quorvane
