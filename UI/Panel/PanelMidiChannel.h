#pragma once

namespace Quorvane {

class PanelBase;

// The MIDI channel of the panel's own messages: the system preference
// "Global Channel", read when a message is built, clamped to 0 .. 15.
int GetPanelMidiChannel(const PanelBase& panel);

} // namespace Quorvane
