#include "platform/Microcontroller/PanelCommands.h"

#include "platform/Microcontroller/McuProtocol.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::TovikPi::PanelCommands {

using namespace McuProtocol;

namespace {

void AppendChannelLevel(std::vector<std::uint8_t>& out, int channel, int level, int fade)
{
    std::vector<std::uint8_t> payload;
    Append14(payload, channel);
    payload.push_back(static_cast<std::uint8_t>(std::clamp(level, 0, 127)));
    payload.push_back(static_cast<std::uint8_t>(std::clamp(fade, 0, 127)));
    AppendPanelMessage(out, kLedLevel, payload);
}

void AppendChannelBlink(std::vector<std::uint8_t>& out, int channel, int level1, int level2, int time1, int time2)
{
    std::vector<std::uint8_t> payload;
    Append14(payload, channel);
    payload.push_back(static_cast<std::uint8_t>(std::clamp(level1, 0, 127)));
    payload.push_back(static_cast<std::uint8_t>(std::clamp(level2, 0, 127)));
    Append14(payload, time1);
    Append14(payload, time2);
    AppendPanelMessage(out, kLedBlink, payload);
}

void AppendChannelTrim(std::vector<std::uint8_t>& out, int channel, int trim)
{
    std::vector<std::uint8_t> payload;
    Append14(payload, channel);
    payload.push_back(static_cast<std::uint8_t>(std::clamp(trim, 0, 127)));
    AppendPanelMessage(out, kLedTrim, payload);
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
    const float scaled = static_cast<float>(std::clamp(maxBrightness, 0, 127)) * std::min(component, 1.0f);
    return std::clamp(static_cast<int>(scaled), 1, 127);
}

int LedFadeByte(int fadeMs)
{
    if (fadeMs <= 0)
        return 0;
    return fadeMs < 512 ? fadeMs / 4 : 127;
}

std::vector<int> LedLevels(const LedDescriptor& led, const LedColour& colour)
{
    if (led.kind == LedDescriptor::kThreeColour)
        return {LedLevelByte(colour.red, led.maxBrightness), LedLevelByte(colour.green, led.maxBrightness),
                LedLevelByte(colour.blue, led.maxBrightness)};
    // std::max of NaN keeps the other operand; LedLevelByte treats NaN as off.
    const float largest = std::max({colour.red, colour.green, colour.blue});
    return {LedLevelByte(largest, led.maxBrightness)};
}

void AppendLedLevel(std::vector<std::uint8_t>& out, const LedDescriptor& led, int fadeMs, const LedColour& colour)
{
    const std::vector<int> levels = LedLevels(led, colour);
    const int fade = LedFadeByte(fadeMs);
    for (std::size_t i = 0; i < levels.size(); ++i)
        AppendChannelLevel(out, led.channels[i], levels[i], fade);
}

void AppendLedBlink(std::vector<std::uint8_t>& out, const LedDescriptor& led, int time1Ms, int time2Ms, const LedColour& colour1,
                    const LedColour& colour2)
{
    const std::vector<int> first = LedLevels(led, colour1);
    const std::vector<int> second = LedLevels(led, colour2);
    for (std::size_t i = 0; i < first.size(); ++i)
        AppendChannelBlink(out, led.channels[i], first[i], second[i], time1Ms, time2Ms);
}

void AppendLedTrim(std::vector<std::uint8_t>& out, const LedDescriptor& led, int trim)
{
    for (int i = 0; i < led.GetChannelCount(); ++i)
        AppendChannelTrim(out, led.channels[i], trim);
}

} // namespace Quorvane::TovikPi::PanelCommands
