#pragma once

#include "Storage/ServerObject.h"

namespace Quorvane {

// The object part of the RB-7 vibrato/chorus component. Its ServerObject is
// virtual so that an effect deriving from EffectBase as well holds every
// parameter as a child of one object.
class RB7VibratoChorusBase : public virtual ServerObject {};

} // namespace Quorvane
