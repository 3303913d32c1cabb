#pragma once

#include "MIDI/MidiMessage.h"

namespace Quorvane::CommonPanel {

// What the front panel asks of the factory test page (page 8), in the
// factory test panel modes. Its inputs reach it through its page
// operations, before anything else.
class FactoryTestPageInterface {
public:
    virtual ~FactoryTestPageInterface() = default;

    // System exclusive in panel modes 2 and 3; true when taken.
    virtual bool HandleSysExMessage(const MidiMessage& message) = 0;
};

} // namespace Quorvane::CommonPanel
