#pragma once

#include <array>

#include "Parameter/Catalogue/TestSignalDescriptors.h"

namespace Quorvane {

// Each MIDI controller's default value, for resetting all controllers.
// Process-wide, created on first use; constant afterwards (any thread).
class ControlChangeDescriptorTable {
public:
    static constexpr int kControllerCount = 128;

    static const ControlChangeDescriptorTable& GetInstance();

    // The entry of controller 0..127; the all-zero entry for any other
    // number.
    const ControlChangeDescriptor& GetEntry(int controller) const;

private:
    ControlChangeDescriptorTable();

    std::array<ControlChangeDescriptor, kControllerCount> mEntries;
};

} // namespace Quorvane
