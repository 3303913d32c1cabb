#pragma once

#include "SubRate/Modulation/ChannelValuesBase.h"
#include "System/DeletedAtShutdown.h"

namespace Quorvane {

// The default values every channel-value set starts from and returns to
// (reset all controllers): the controller defaults of the control-change
// descriptor table with their received marks clear, pitch bend and
// aftertouch 0, everything jumping (coefficients 1.0).
//
// One process-wide instance, created by the first GetDefault and deleted in
// order at shutdown. Creation is locked, so the first calls may come from
// several threads at once; afterwards GetDefault is one atomic load and the
// prototype is only read (any thread, the audio threads included).
class ChannelValuesPrototype final : public ChannelValuesBase, public DeletedAtShutdown {
public:
    static const ChannelValuesPrototype& GetDefault();

private:
    ChannelValuesPrototype();
    ~ChannelValuesPrototype() override;
};

} // namespace Quorvane
