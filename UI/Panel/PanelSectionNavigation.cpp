/*
 * Turns a press on a listed button into a selection and repaints the entries' LEDs to match.
 * Attaching the inputs forces entry 0, which writes each LED that exists. Later presses take the
 * unforced path and write just the LEDs that change.
 */
#include "UI/Panel/PanelSectionNavigation.h"

#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectLed.h"

namespace Quorvane {

void PanelSectionNavigation::AttachInputs()
{
    for (const Entry& entry : mEntries) {
        if (entry.input != -1)
            ListenToInput(entry.input);
    }
    // mSelected already starts at 0, so without force this would return early and leave the LEDs
    // unwritten.
    Select(0, true);
}

void PanelSectionNavigation::HandleNavigationSwitch(PanelObjectInput* input, bool pressed)
{
    if (!pressed)
        return;
    for (std::size_t i = 0; i < mEntries.size(); ++i) {
        if (mEntries[i].input == input->GetIndex()) {
            Select(static_cast<int>(i), false);
            return;
        }
    }
}

void PanelSectionNavigation::Select(int index, bool force)
{
    if (!force && index == mSelected)
        return;
    for (std::size_t i = 0; i < mEntries.size(); ++i) {
        if (mEntries[i].led == -1)
            continue;
        PanelObjectLed* led = GetPanel()->GetLed(mEntries[i].led);
        if (led == nullptr)
            continue;
        // Only the LEDs whose colour changes are told (every one when forced).
        const LedColour colour = static_cast<int>(i) == index ? LedColour::On() : LedColour::Off();
        if (force || !(led->GetColour() == colour))
            led->SetColour(0, colour);
    }
    mSelected = index;
}

} // namespace Quorvane
