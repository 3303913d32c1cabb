/*
 * Builds the chorus's single descriptor, giving it only its name.
 */
#include "Modules/Effects/VintageChorus/VintageChorusDescriptors.h"

namespace Quorvane {

VintageChorusDescriptors::VintageChorusDescriptors() : outputMode("Vintage Chorus Output Mode") {}

} // namespace Quorvane
