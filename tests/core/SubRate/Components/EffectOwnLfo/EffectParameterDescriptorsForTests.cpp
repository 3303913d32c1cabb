// The shared effect parameter descriptors, which the program's ordered
// builder of the effect descriptors holds, built before main for this test
// program (the effect LFOs take their descriptors from them).

#include "Parameter/Catalogue/EffectParameterDescriptors.h"

namespace Quorvane {
namespace {

const EffectParameterDescriptors sEffectParameterDescriptors;

} // namespace
} // namespace Quorvane
