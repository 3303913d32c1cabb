/*
 * Turns strip positions into channel pressure messages. SetPosition scales the position with the
 * modulation wheel's curve, passes it through an aftertouch curve when one is found, and delivers
 * the result if it differs from the last value sent. Curves and preferences are looked up on each
 * call, so a new curve setting takes effect at the next position.
 */
#include "UI/Panel/PanelMidiAftertouchController.h"

#include <cmath>

#include "Engine/AftertouchCurves.h"
#include "Engine/Context/Context.h"
#include "Engine/Engine.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "MIDI/MidiMessage.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelMidiChannel.h"
#include "UI/Panel/PanelMidiControlChangeController.h"

namespace Quorvane {

PanelMidiAftertouchController::PanelMidiAftertouchController(PanelBase& panel, std::string name)
    : mPanel(panel)
    , mName(std::move(name))
{
}

const AftertouchCurves* PanelMidiAftertouchController::FindCurves() const
{
    // A set pointer wins even when it is null, so SetCurves(nullptr) stops the fallback to the
    // engine's curves.
    if (mCurvesSet)
        return mCurves;
    const Engine* engine = mPanel.GetEngineContext().GetComponent<Engine>();
    return engine != nullptr ? engine->GetAftertouchCurves() : nullptr;
}

void PanelMidiAftertouchController::SetPosition(float position)
{
    const float pressure = PanelMidiControlChangeController::PositionToFraction(position);
    const AftertouchCurves* curves = FindCurves();
    const SystemPreferences* preferences = mPanel.GetSystemPreferences();
    const int curve = preferences != nullptr ? preferences->GetAftertouchCurve() : 2;
    // Without curves, position 0.25 gives 32.0 and is sent as 32.
    const int value = curves != nullptr ? curves->Apply(curve, pressure) : static_cast<int>(std::lround(pressure));
    if (value == mLastValue)
        return;
    const int channel = GetPanelMidiChannel(mPanel);
    mPanel.DeliverMessage(MidiMessage(static_cast<std::uint8_t>(MidiMessage::kChannelPressure | channel),
                                      static_cast<std::uint8_t>(value & 0x7F)));
    mLastValue = value;
}

} // namespace Quorvane
