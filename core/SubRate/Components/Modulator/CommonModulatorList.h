#pragma once

#include <atomic>

#include "SubRate/Components/Modulator/DynamicCommonModulator.h"
#include "SubRate/Components/Modulator/DynamicModulatorList.h"

namespace Quorvane {

// The common modulator list of a performance, track, program or program
// patch. While its owner is active it holds the owner's channel data, which
// its slots run on.
//
// Threads: ActivateModulators, DeactivateModulators and the list edits on
// the control side under the object-tree write lock; ProcessSubRate on the
// sub-rate side ("Main Audio"; a patch's on its synthesis thread).
class CommonModulatorList : public DynamicModulatorList<DynamicCommonModulator> {
public:
    using DynamicModulatorList<DynamicCommonModulator>::DynamicModulatorList;

    // Holds `data` from now on; runs the reservation of each enabled slot
    // in order (TryActivate): the first refusal ends the loop with false.
    bool ActivateModulators(const ModulationSourceData* data);
    // When it holds channel data: every slot is deactivated on the sub-rate
    // side and gives its cost back; then it holds none.
    void DeactivateModulators();

    // Once per block: each slot's step on the channel data (nothing while
    // it holds none). Sub-rate side.
    void ProcessSubRate();

    const ModulationSourceData* GetChannelData() const { return mChannelData.load(std::memory_order_acquire); }

protected:
    // Deactivates the removed slots on the sub-rate side first.
    void SlotsAboutToBeRemoved(int index, int count) override;

private:
    std::atomic<const ModulationSourceData*> mChannelData{nullptr};
};

} // namespace Quorvane
