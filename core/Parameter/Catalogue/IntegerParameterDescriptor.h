#pragma once

#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/IntegerNumberParameterTextConverter.h"

namespace Quorvane {

// A plain integer descriptor: a BasicParameterDescriptor with no behaviour of
// its own.
using IntegerParameterDescriptor = BasicParameterDescriptor;

} // namespace Quorvane
