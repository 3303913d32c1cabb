#pragma once

#include "SubRate/Components/Modulator/ModulatorBaseSubRateParams.h"

namespace Quorvane {

// The running state of a key track for one vector: the base block only.
// Output 0's value is the curve at each lane's key; its companion stays 0.
struct KeyTrackSubRateParams final : ModulatorBaseSubRateParams {
};

} // namespace Quorvane
