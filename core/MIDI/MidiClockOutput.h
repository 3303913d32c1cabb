#pragma once

#include <cstdint>

namespace Quorvane {

// Where the MIDI sync manager hands the timing clocks of its internal clock.
// Called from the audio side: an implementation never blocks, allocates or
// makes a system call.
class MidiClockOutput {
public:
    virtual ~MidiClockOutput() = default;
    // One timing clock (F8), due `delayNanoseconds` after now (0 or more).
    // False when it cannot be taken (it is then not sent).
    virtual bool ScheduleClockAfter(std::int64_t delayNanoseconds) = 0;
};

} // namespace Quorvane
