#pragma once

#include "Parameter/IntParameter.h"
#include "SubRate/Components/Filter/FilterInternalGain.pb.h"

namespace Quorvane {

class ServerObject;

// "Gain" of the ZR-90 and Dravnik models: the internal gain select with the
// catalogue's "Filter Internal Gain Select" (0 "Loud, less resonance",
// 1 "Unity, less resonance", 2 "Normal, 1-osc input", 3 "Normal, 2-osc
// input"; default 2), stored as the FilterInternalGain enumeration through
// the descriptor's table (a stored number outside it reads as 2).
// Control side, except GetIntValue (audio side).
class FilterInternalGainParameter : public IntParameter {
public:
    static constexpr int kDefault = 2;

    FilterInternalGainParameter() = default;

    // Initialises the parameter as "Gain" with its descriptor and default and
    // appends it to `owner`'s children.
    void AttachTo(ServerObject& owner);

    ZarnProtocolMessage::FilterInternalGain GetStoredValue();
    // Sets the value from a stored number, without undo (DIRECT).
    void RecallStoredValue(int stored);
};

} // namespace Quorvane
