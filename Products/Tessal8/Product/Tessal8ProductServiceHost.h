#pragma once

#include "Products/Common/MainLib/EngineProductServiceHost.h"

namespace Quorvane::Tessal8 {

// The instrument's product-service host: the master EQ is the Parametric EQ
// at insert position GetMasterEQIndex of the sounding performance's first
// audio output ("Main"); the sequencer status is the wave sequence of the
// layer's patch (ProgramPatchTessal8). The micro-controller reset of the reboot task is
// set by the product (SetMicroControllerReset).
class Tessal8ProductServiceHost : public CommonProduct::EngineProductServiceHost {
public:
    explicit Tessal8ProductServiceHost(Server& server);

    // Sub-rate side: the EQ's four bands computed for the output's sample
    // rate; pass-through sections when nothing sounds, the performance has
    // no audio output or the slot holds no Parametric EQ.
    void ReadMasterEQBands(EqBands& bands) override;
    // Sub-rate side: the wave sequence of the layer's patch as the patch's
    // sequencer status gives it (the lanes of its newest or, `findNewest`
    // false, its earliest playing note, else the stored lanes with no
    // current steps); the lanes left as prepared when the layer's patch is
    // not this instrument's voice or plays no wave sequence.
    void ReadSequencerStatus(int layer, bool findNewest, SequencerStatus& status) override;
};

} // namespace Quorvane::Tessal8
