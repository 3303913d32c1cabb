#pragma once

#include "Parameter/Catalogue/IntegerParameterDescriptor.h"
#include "Parameter/Catalogue/TableListParameterDescriptor.h"
#include "Parameter/Descriptors/CentsParameterDescriptorTemplate.h"

namespace Quorvane {

using ParameterDescriptorVelocityZoneType = TableListParameterDescriptor<2, 0>;
using StereoChannelSelectParameterDescriptor = TableListParameterDescriptor<3, 0>;

// Descriptors of a multisample set's velocity zones and of the channel
// selection of sample references. The multisample selector sits on the sound
// library and is built with it.
struct VelocityZoneDescriptors {
    VelocityZoneDescriptors();

    ParameterDescriptorVelocityZoneType zoneType;
    CentsParameterDescriptorTemplate<1> zoneDetune;
    IntegerParameterDescriptor fadeRange;
    IntegerParameterDescriptor fadeStartRange;
    StereoChannelSelectParameterDescriptor channelSelect;
};

const VelocityZoneDescriptors& GetVelocityZoneDescriptors();

} // namespace Quorvane
