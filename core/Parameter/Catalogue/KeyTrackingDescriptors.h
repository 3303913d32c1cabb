#pragma once

#include "SubRate/Modulation/Descriptors/KeyTrackSlopeParameterDescriptor.h"

namespace Quorvane {

// The slopes of key tracking ("Low Slope", "Low-Mid Slope", "Mid-High Slope",
// "High Slope").
struct KeyTrackingDescriptors {
    // Hundredths, -1201..1201: -12.00 to +12.00, the ends infinite.
    KeyTrackSlopeParameterDescriptor slope{"KeyTrack Slope", -12.01f, 12.01f};
};

const KeyTrackingDescriptors& GetKeyTrackingDescriptors();

} // namespace Quorvane
