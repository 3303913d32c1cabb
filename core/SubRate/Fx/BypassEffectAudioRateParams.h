#pragma once

#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The bypass effect's block: the base fields alone.
class BypassEffectAudioRateParams : public EffectAudioRateParams<BypassEffectAudioRateParams> {
};

} // namespace Quorvane
