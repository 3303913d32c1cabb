/*
 * Ties two modulator type numbers to functions that build the matching envelope with new and
 * return it as a ModulatorBase pointer. The voice flag becomes the at-note-on option, which is the
 * third argument of GeneralEG but the last one of AdsrEG.
 */
#include "SubRate/Components/Modulator/EG/RegisterEGModulators.h"

#include "SubRate/Components/Modulator/EG/AdsrEG.h"
#include "SubRate/Components/Modulator/EG/GeneralEG.h"
#include "SubRate/Components/Modulator/ModulatorFactory.h"

namespace Quorvane {

void RegisterEGModulators()
{
    RegisterModulatorModel(static_cast<int>(CommonModulatorType::EG),
                           [](ModulationContext* context, int stepInterval, bool voice) -> ModulatorBase* {
                               return new GeneralEG(context, stepInterval, voice);
                           });
    RegisterModulatorModel(static_cast<int>(CommonModulatorType::ADSR),
                           [](ModulationContext* context, int stepInterval, bool voice) -> ModulatorBase* {
                               return new AdsrEG("ADSR", context, stepInterval, true, voice);
                           });
}

} // namespace Quorvane
