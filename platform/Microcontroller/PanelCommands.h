#pragma once

#include <cstdint>
#include <vector>

namespace Quorvane::TovikPi {

// Messages from the host to the panel controllers (McuProtocol.h), each
// returned as its framed bytes, ready for PanelLink::Send. The screen's
// commands have their own encoders (ScreenCommands.h).
namespace PanelCommands {

// One channel's commands, values clamped to their ranges.
std::vector<std::uint8_t> LedLevel(int channel, int level, int fade);
std::vector<std::uint8_t> LedBlink(int channel, int level1, int level2, int time1, int time2);
std::vector<std::uint8_t> LedTrim(int channel, int trim);
// A screen command: opcode and its 7-bit arguments.
std::vector<std::uint8_t> Screen(std::uint8_t opcode, const std::vector<std::uint8_t>& arguments);

// How an LED is wired: its kind, the controller and channels it is on and
// its maximum brightness byte. The panel's hardware description gives one
// per LED.
struct LedDescriptor {
    enum Kind : int { kSingleColour = 1, kThreeColour = 2 };
    Kind kind = kSingleColour;
    int mcu = 0;
    // Red, green, blue for a three-colour LED; a single-colour LED uses the first.
    int channels[3] = {0, 0, 0};
    int maxBrightness = 127;

    int GetChannelCount() const { return kind == kThreeColour ? 3 : 1; }
};

// A colour of red, green and blue components, 0.0 .. 1.0.
struct LedColour {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
};

// The level byte of a component (McuProtocol.h, LEDs): 0 below 1/12700,
// else maxBrightness * component, at least 1 and at most 127.
int LedLevelByte(float component, int maxBrightness);
// The fade byte of a fade time: ms / 4 below 512 ms, else 127 (0 for none).
int LedFadeByte(int fadeMs);
// The level bytes an LED's channels get for a colour, in channel order (one
// for a single-colour LED: its largest component).
std::vector<int> LedLevels(const LedDescriptor& led, const LedColour& colour);

// The commands that set, blink or trim every channel of an LED, appended to
// `out` (one message per channel).
void AppendLedLevel(std::vector<std::uint8_t>& out, const LedDescriptor& led, int fadeMs, const LedColour& colour);
void AppendLedBlink(std::vector<std::uint8_t>& out, const LedDescriptor& led, int time1Ms, int time2Ms, const LedColour& colour1,
                    const LedColour& colour2);
void AppendLedTrim(std::vector<std::uint8_t>& out, const LedDescriptor& led, int trim);

} // namespace PanelCommands
} // namespace Quorvane::TovikPi
