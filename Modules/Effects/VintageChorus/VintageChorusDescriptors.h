#pragma once

#include "Modules/Effects/BlackChorus/BlackChorusDescriptors.h"

namespace Quorvane {

// The Vintage Chorus's descriptors, in the order the unit builds them.
struct VintageChorusDescriptors {
    VintageChorusDescriptors();

    // "Vintage Chorus Output Mode": "Mono", "Stereo", stored as the output
    // mode enumerator 0, 1 (numbered like the Black Chorus's); modulatable.
    OutputModeParameterDescriptor outputMode;
};

const VintageChorusDescriptors& GetVintageChorusDescriptors();

} // namespace Quorvane
