#pragma once

#include <vector>

#include "UI/Panel/Hardware/PanelHardwareDescription.h"

namespace Quorvane::Tessal8Panel {

// One entry of the product's input map: the panel input, the controller it
// arrives from (0 or 1), its kind, its code on that controller and its flag.
struct InputMapRow {
    int input;
    int mcu;
    TovikPi::PanelInputEvent::Kind kind;
    int code;
    int flag;
};

// Flags of the input map. The volume fader's flag says nothing the software
// acts on; the joystick's X axis comes from its board reversed, and the
// controllers section reads it the right way round.
enum InputMapFlag : int {
    kNoFlag = 0,
    kReversedAxis = 1,
    kVolumeFader = 2,
};

// The product panel's input map: 92 entries, one per input but 54
// ("Aftertouch", which comes from the key scanner), in input order.
const std::vector<InputMapRow>& GetInputMap();
// The map as the hardware description's entries (indexed for the message
// processor by controller, kind and code).
std::vector<PanelInputMapEntry> MakeInputMapEntries();
// The flag of `input` (kNoFlag for none).
int GetInputFlag(int input);

} // namespace Quorvane::Tessal8Panel
