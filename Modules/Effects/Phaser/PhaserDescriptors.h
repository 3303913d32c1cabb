#pragma once

#include "Parameter/Catalogue/LinearTimeParameterDescriptor.h"

namespace Quorvane {

// The descriptors of the "Modern Phaser".
struct PhaserDescriptors {
    PhaserDescriptors();

    // "Phaser Attack": thousandths of a second 10 .. 100000, stored as
    // seconds; modulatable.
    LinearTimeParameterDescriptor<1000> attack;
};

const PhaserDescriptors& GetPhaserDescriptors();

} // namespace Quorvane
