#pragma once

#include "Parameter/Descriptors/StringParameterDescriptor.h"

namespace Quorvane {

// The class of the shared name descriptor ("Name String", 256 bytes).
class NameStringParameterDescriptor : public StringParameterDescriptor {
public:
    using StringParameterDescriptor::StringParameterDescriptor;
};

} // namespace Quorvane
