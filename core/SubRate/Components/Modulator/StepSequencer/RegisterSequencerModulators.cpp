#include "SubRate/Components/Modulator/StepSequencer/RegisterSequencerModulators.h"

#include "SubRate/Components/Modulator/ModulatorFactory.h"
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.h"

namespace Quorvane {

void RegisterSequencerModulators()
{
    // Both step once per block whatever interval the slot asks for: the
    // generator's timing counts blocks of its own.
    RegisterModulatorModel(static_cast<int>(CommonModulatorType::StepSequencer),
                           [](ModulationContext* context, int, bool) -> ModulatorBase* {
                               return new StepSequencer(context);
                           });
    RegisterModulatorModel(static_cast<int>(CommonModulatorType::VectorEG),
                           [](ModulationContext* context, int, bool) -> ModulatorBase* {
                               return new ClassicVectorEG(context);
                           });
}

} // namespace Quorvane
