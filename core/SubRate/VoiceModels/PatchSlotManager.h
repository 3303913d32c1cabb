#pragma once

#include "Engine/Context/SlotAllocator.h"

namespace Quorvane {

// The eight patch slots that active program patches take, one each (slot 0
// to 7, -1 for none): the engine context's component, added by the product
// with the voice-model manager. Changes take the fixed-cost mutex and run on
// the control side only; any thread may read the mask and the counts.
class PatchSlotManager : public SlotAllocator<8, -1> {
public:
    PatchSlotManager() = default;
};

} // namespace Quorvane
