#pragma once

#include "SubRate/Mixer/InputSignalSelector.h"

namespace Quorvane {

class InsertEffectContainerInfo;

// The side-chain input of an insert effect (the compressor's "Envelope
// Source", off text "Effect Input"): an input selector whose mode is its
// insert-effect group's kind, listed in that group's selectors so that it
// follows the group's performance.
class EffectInputSignalSelector : public InputSignalSelector {
public:
    // The texts must outlive the selector. `container` (null for none: mode
    // 0) is the group of the effect that owns the selector.
    EffectInputSignalSelector(const char* parameterName, MixerPerformance* performance,
                              InsertEffectContainerInfo* container, const char* offText);
    // Leaves the container's list first.
    ~EffectInputSignalSelector() override;

    InsertEffectContainerInfo* GetContainer() const { return mContainer; }

private:
    InsertEffectContainerInfo* const mContainer;
};

} // namespace Quorvane
