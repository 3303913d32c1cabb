#pragma once

#include <cstdint>

#include "SubRate/Components/Modulator/ModulatorBaseSubRateParams.h"

namespace Quorvane {

// The running state of a note table for one vector: the base block (output
// 0 is the entry of each lane's note, its companion 0) and the note number
// each lane was last looked up with.
struct NoteTableSubRateParams final : ModulatorBaseSubRateParams {
    // The base block's lane words and the lane's last note.
    void CopyLane(int lane, const ModulatorBaseSubRateParams& source, int sourceLane) override
    {
        ModulatorBaseSubRateParams::CopyLane(lane, source, sourceLane);
        lastNotes[lane & 3] = static_cast<const NoteTableSubRateParams&>(source).lastNotes[sourceLane & 3];
    }

    alignas(16) std::int32_t lastNotes[kLaneCount] = {0, 0, 0, 0};
};

} // namespace Quorvane
