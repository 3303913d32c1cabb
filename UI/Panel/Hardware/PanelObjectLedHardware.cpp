/*
 * Turns an LED's colour changes into commands for the message processor. mSteady and mSteadyKnown
 * remember a colour sent without a fade, so that SetColour can skip an immediate repeat; blinks
 * and explicit brightness clear that memory.
 */
#include "UI/Panel/Hardware/PanelObjectLedHardware.h"

#include <algorithm>

#include "UI/Panel/Hardware/PanelMessageProcessor.h"

namespace Quorvane {

namespace {

bool IsThreeColour(const PanelMessageProcessor& processor, int index)
{
    const auto* descriptor = processor.GetLedDescriptor(index);
    return descriptor != nullptr && descriptor->kind == TovikPi::PanelCommands::LedDescriptor::kThreeColour;
}

} // namespace

PanelObjectLedHardware::PanelObjectLedHardware(PanelBase* panel, int index, PanelMessageProcessor& processor)
    : PanelObjectLed(panel, index, IsThreeColour(processor, index))
    , mProcessor(processor)
{
}

void PanelObjectLedHardware::SetColour(int fadeTime, float red, float green, float blue)
{
    // Stored before the wiring is checked, so a silent LED still keeps its colour.
    StoreColour(red, green, blue);
    const auto* descriptor = mProcessor.GetLedDescriptor(GetIndex());
    if (descriptor == nullptr)
        return;
    const LedColour colour{red, green, blue};
    if (fadeTime <= 0 && mSteadyKnown && colour == mSteady)
        return;
    mProcessor.SendLedLevel(GetIndex(), fadeTime, descriptor->maxBrightness, colour);
    // A fade leaves the steady colour unknown: red with fade 0 twice sends once, but red with fade
    // 500 and then 0 sends both.
    mSteadyKnown = fadeTime <= 0;
    mSteady = colour;
}

void PanelObjectLedHardware::SetBlink(int time1, int time2, float red1, float green1, float blue1, float red2,
                                      float green2, float blue2)
{
    StoreColour(red1, green1, blue1);
    mSteadyKnown = false;
    mProcessor.SendLedBlink(GetIndex(), time1, time2, {red1, green1, blue1}, {red2, green2, blue2});
}

void PanelObjectLedHardware::SetColourWithBrightness(int fadeTime, int brightness, float red, float green, float blue)
{
    StoreColour(red, green, blue);
    // The brightness sent may differ from the descriptor's, so the same colour given to SetColour
    // next must not pass for a repeat.
    mSteadyKnown = false;
    mProcessor.SendLedLevelAndTrim(GetIndex(), fadeTime, std::clamp(brightness, 0, 127), {red, green, blue});
}

} // namespace Quorvane
