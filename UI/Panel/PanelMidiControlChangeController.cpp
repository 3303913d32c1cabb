/*
 * Turns wheel positions into control change messages. SetPosition maps the position to seven bits,
 * drops a repeat of the last value and otherwise delivers it on the panel's current MIDI channel.
 */
#include "UI/Panel/PanelMidiControlChangeController.h"

#include <algorithm>
#include <cmath>

#include "MIDI/MidiMessage.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelMidiChannel.h"

namespace Quorvane {

PanelMidiControlChangeController::PanelMidiControlChangeController(PanelBase& panel, std::string name, int controller)
    : mPanel(panel)
    , mName(std::move(name))
    , mController(controller)
{
}

float PanelMidiControlChangeController::PositionToFraction(float position)
{
    if (position < 0.0f)
        return 0.0f;
    if (position > 1.0f)
        return 127.0f;
    // The two slopes meet at 64: 0.5 * 128 is 64, and so is 127 - 0.5 * 126. Position 0.75 gives
    // 95.5, which PositionToSevenBits rounds to 96.
    const float value = position <= 0.5f ? position * 128.0f : 127.0f + (position - 1.0f) * 126.0f;
    return std::clamp(value, 0.0f, 127.0f);
}

int PanelMidiControlChangeController::PositionToSevenBits(float position)
{
    return static_cast<int>(std::lround(PositionToFraction(position)));
}

void PanelMidiControlChangeController::SetPosition(float position)
{
    const int value = PositionToSevenBits(position);
    if (value == mLastValue)
        return;
    const int channel = GetPanelMidiChannel(mPanel);
    mPanel.DeliverMessage(MidiMessage(static_cast<std::uint8_t>(MidiMessage::kControlChange | channel),
                                      static_cast<std::uint8_t>(mController & 0x7F), static_cast<std::uint8_t>(value)));
    mLastValue = value;
}

} // namespace Quorvane
