/*
 * Builds the pre-delay descriptor, which spans 0 to 0.05 seconds.
 */
#include "Modules/Effects/Chorus/ChorusDescriptors.h"

namespace Quorvane {

ChorusDescriptors::ChorusDescriptors() : preDelayTime("Chorus Pre Delay Time", true, 0.0f, 0.05f) {}

} // namespace Quorvane
