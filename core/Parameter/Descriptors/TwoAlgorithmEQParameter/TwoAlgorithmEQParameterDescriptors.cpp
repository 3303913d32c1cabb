/*
 * Builds two choices of two texts each, both handing the base their storage converter.
 */
#include "Parameter/Descriptors/TwoAlgorithmEQParameter/TwoAlgorithmEQParameterDescriptors.h"

namespace Quorvane {
namespace TwoAlgorithmEQParameterDescriptors {

namespace {

// The constructors below pass the length as a literal 2, so adding a text means changing that
// count too.
const char* const kLowTexts[] = {"Low", "Mid-Low"};
const char* const kHighTexts[] = {"High", "Mid-High"};

} // namespace

LEQTypeParameterDescriptor::LEQTypeParameterDescriptor(const char* name)
    : FixedStringListParameterDescriptor(name, kLowTexts, 2, &mStorageConverter, false, 0)
{
}

HEQTypeParameterDescriptor::HEQTypeParameterDescriptor(const char* name)
    : FixedStringListParameterDescriptor(name, kHighTexts, 2, &mStorageConverter, false, 0)
{
}

} // namespace TwoAlgorithmEQParameterDescriptors
} // namespace Quorvane
