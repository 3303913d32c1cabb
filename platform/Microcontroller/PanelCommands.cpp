/*
 * Encodes LED and screen commands into framed panel messages. The descriptor functions turn a
 * colour into level bytes, one for a single-colour LED or three for a three-colour one, and then
 * append one message per channel. The channel helpers clamp each value and pack it into a small
 * stack payload, which AppendPanelMessage adds to the caller's buffer. Several LEDs can therefore
 * share one buffer, while the functions that return a vector start a fresh one.
 */
#include "platform/Microcontroller/PanelCommands.h"

#include "platform/Microcontroller/McuProtocol.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::TovikPi::PanelCommands {

using namespace McuProtocol;

namespace {

// A payload being built, on the stack (the LED commands are a few bytes).
struct Payload {
    // The longest command, blink, fills this exactly: channel 2, two levels 2, two times 4.
    // Neither push checks for room, so a longer command needs a larger array.
    std::uint8_t bytes[8] = {};
    std::size_t size = 0;

    void Push(int value) { bytes[size++] = static_cast<std::uint8_t>(std::clamp(value, 0, 127)); }
    void Push14(int value)
    {
        // Splits the value into two 7-bit bytes, high part first: 300 becomes 2 and 44, as 2 * 128
        // + 44 = 300. The clamp to 16383 keeps the high byte within 7 bits.
        value = std::clamp(value, 0, 16383);
        bytes[size++] = static_cast<std::uint8_t>(value >> 7);
        bytes[size++] = static_cast<std::uint8_t>(value & 0x7F);
    }
};

void AppendChannelLevel(std::vector<std::uint8_t>& out, int channel, int level, int fade)
{
    Payload payload;
    payload.Push14(channel);
    payload.Push(level);
    payload.Push(fade);
    AppendPanelMessage(out, kLedLevel, payload.bytes, payload.size);
}

void AppendChannelBlink(std::vector<std::uint8_t>& out, int channel, int level1, int level2, int time1, int time2)
{
    Payload payload;
    payload.Push14(channel);
    payload.Push(level1);
    payload.Push(level2);
    payload.Push14(time1);
    payload.Push14(time2);
    AppendPanelMessage(out, kLedBlink, payload.bytes, payload.size);
}

void AppendChannelTrim(std::vector<std::uint8_t>& out, int channel, int trim)
{
    Payload payload;
    payload.Push14(channel);
    payload.Push(trim);
    AppendPanelMessage(out, kLedTrim, payload.bytes, payload.size);
}

// LedLevels without the list: the count, and the levels in `levels`.
int FillLedLevels(const LedDescriptor& led, const LedColour& colour, int (&levels)[3])
{
    // The return value says how many entries were written; a single-colour LED leaves levels[1]
    // and levels[2] untouched.
    if (led.kind == LedDescriptor::kThreeColour) {
        levels[0] = LedLevelByte(colour.red, led.maxBrightness);
        levels[1] = LedLevelByte(colour.green, led.maxBrightness);
        levels[2] = LedLevelByte(colour.blue, led.maxBrightness);
        return 3;
    }
    // std::max of NaN keeps the other operand; LedLevelByte treats NaN as off.
    levels[0] = LedLevelByte(std::max({colour.red, colour.green, colour.blue}), led.maxBrightness);
    return 1;
}

} // namespace

std::vector<std::uint8_t> LedLevel(int channel, int level, int fade)
{
    std::vector<std::uint8_t> out;
    AppendChannelLevel(out, channel, level, fade);
    return out;
}

std::vector<std::uint8_t> LedBlink(int channel, int level1, int level2, int time1, int time2)
{
    std::vector<std::uint8_t> out;
    AppendChannelBlink(out, channel, level1, level2, time1, time2);
    return out;
}

std::vector<std::uint8_t> LedTrim(int channel, int trim)
{
    std::vector<std::uint8_t> out;
    AppendChannelTrim(out, channel, trim);
    return out;
}

std::vector<std::uint8_t> Screen(std::uint8_t opcode, const std::vector<std::uint8_t>& arguments)
{
    std::vector<std::uint8_t> payload;
    payload.reserve(arguments.size() + 1);
    // Only the opcode is masked to 7 bits. The arguments are copied as they are, so the caller
    // keeps them in range.
    payload.push_back(opcode & 0x7F);
    payload.insert(payload.end(), arguments.begin(), arguments.end());
    std::vector<std::uint8_t> out;
    AppendPanelMessage(out, kScreenCommand, payload);
    return out;
}

int LedLevelByte(float component, int maxBrightness)
{
    // NaN counts as off.
    if (!(component >= 1.0f / 12700.0f))
        return 0;
    // Components above 1.0 count as 1.0. With maxBrightness 127, a component of 0.5 gives 63.5,
    // cut to 63; 0.005 gives 0.635, which would be cut to 0, but the lower bound of 1 keeps the
    // LED lit.
    const float scaled = static_cast<float>(std::clamp(maxBrightness, 0, 127)) * std::min(component, 1.0f);
    return std::clamp(static_cast<int>(scaled), 1, 127);
}

int LedFadeByte(int fadeMs)
{
    if (fadeMs <= 0)
        return 0;
    // 100 ms gives 25 and 511 ms gives 127, so the switch at 512 causes no jump. Times of 1 to 3
    // ms round down to 0, the same as no fade.
    return fadeMs < 512 ? fadeMs / 4 : 127;
}

std::vector<int> LedLevels(const LedDescriptor& led, const LedColour& colour)
{
    int levels[3] = {};
    const int count = FillLedLevels(led, colour, levels);
    return std::vector<int>(levels, levels + count);
}

void AppendLedLevel(std::vector<std::uint8_t>& out, const LedDescriptor& led, int fadeMs, const LedColour& colour)
{
    int levels[3] = {};
    const int count = FillLedLevels(led, colour, levels);
    const int fade = LedFadeByte(fadeMs);
    // Every channel gets the same fade byte, so the parts of a mixed colour are told to change
    // over the same time.
    for (int i = 0; i < count; ++i)
        AppendChannelLevel(out, led.channels[i], levels[i], fade);
}

void AppendLedBlink(std::vector<std::uint8_t>& out, const LedDescriptor& led, int time1Ms, int time2Ms, const LedColour& colour1,
                    const LedColour& colour2)
{
    int first[3] = {};
    int second[3] = {};
    const int count = FillLedLevels(led, colour1, first);
    // The count of the first call holds here too, because it depends on the LED's kind and not on
    // the colour.
    FillLedLevels(led, colour2, second);
    // The times go out undivided, unlike the fade time, and are clamped to 16383 when packed.
    for (int i = 0; i < count; ++i)
        AppendChannelBlink(out, led.channels[i], first[i], second[i], time1Ms, time2Ms);
}

void AppendLedTrim(std::vector<std::uint8_t>& out, const LedDescriptor& led, int trim)
{
    for (int i = 0; i < led.GetChannelCount(); ++i)
        AppendChannelTrim(out, led.channels[i], trim);
}

} // namespace Quorvane::TovikPi::PanelCommands
