#pragma once

#include "Products/Common/MainLib/EngineProductServiceHost.h"

namespace Quorvane::Tessal8 {

// The instrument's product-service host: the master EQ is the Parametric EQ
// at insert position GetMasterEQIndex of the sounding performance's first
// audio output ("Main"). The micro-controller reset of the reboot task is
// set by the product (SetMicroControllerReset).
class Tessal8ProductServiceHost : public CommonProduct::EngineProductServiceHost {
public:
    explicit Tessal8ProductServiceHost(Server& server);

    // Sub-rate side: the EQ's four bands computed for the output's sample
    // rate; pass-through sections when nothing sounds, the performance has
    // no audio output or the slot holds no Parametric EQ.
    void ReadMasterEQBands(EqBands& bands) override;
};

} // namespace Quorvane::Tessal8
