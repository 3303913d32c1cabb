/*
 * Pairs the two mode names with the storage converter's table by position, so both must keep the
 * same order: Note first, then Fixed.
 */
#include "Parameter/Descriptors/EffectOSCParameter/EffectOSCParameterDescriptors.h"

namespace Quorvane {
namespace EffectOSCParameterDescriptors {

namespace {

const char* const kModeTexts[] = {"Note (Key Follow)", "Fixed"};

} // namespace

OSCModeParameterDescriptor::OSCModeParameterDescriptor(const char* name)
    : FixedStringListParameterDescriptor(name, kModeTexts, 2, &mStorageConverter, false, 0)
{
}

} // namespace EffectOSCParameterDescriptors
} // namespace Quorvane
