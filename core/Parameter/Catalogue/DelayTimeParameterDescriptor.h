#pragma once

#include "Parameter/Catalogue/LinearTimeParameterDescriptor.h"

namespace Quorvane {

// A delay time held in units of 1/N seconds (N = 1000: milliseconds, N =
// 10000: tenths of a millisecond), stored as float seconds. Its text is the
// time text of its base: "1.5 sec" from one second up, "25 msec" or
// "12.5 msec" below; typed text is read as seconds, or as milliseconds when
// "msec" follows the number, and truncated to whole units. No unit text.
// The own decimal converter of scale N serves the modulation intensity.
template <int N>
class DelayTimeParameterDescriptor : public LinearTimeParameterDescriptor<N> {
public:
    // The range in seconds; it is held as rint(seconds × N).
    DelayTimeParameterDescriptor(const char* name, bool modulatable, float minimumSeconds, float maximumSeconds)
        : LinearTimeParameterDescriptor<N>(name, nullptr, modulatable, minimumSeconds, maximumSeconds)
    {
    }
};

} // namespace Quorvane
