/*
 * Provides the single explicit instantiation that the header's extern template declaration refers
 * to.
 */
#include "Modules/Effects/GraphicEQ/GraphicEQEffectDsp.h"

namespace Quorvane {

template class SerialSectionEqDsp<GraphicEQAudioRateParams>;

} // namespace Quorvane
