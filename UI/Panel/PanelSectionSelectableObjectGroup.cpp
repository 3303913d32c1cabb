/*
 * Keeps one selected index over a row of button entries and mirrors it on their LEDs. An accepted
 * press goes from HandleGroupSwitch to Select, which stores the index, calls the virtual Refresh
 * so that a subclass can bind to the new child, and then repaints the LEDs. SelectionChanged runs
 * last, after the LEDs are up to date.
 */
#include "UI/Panel/PanelSectionSelectableObjectGroup.h"

#include <algorithm>

#include "Storage/ServerObject.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectBindingBase.h"
#include "UI/Panel/PanelObjectLed.h"

namespace Quorvane {

PanelSectionSelectableObjectGroup::PanelSectionSelectableObjectGroup(PanelBase* panel) : PanelSectionBase(panel) {}

Object* PanelSectionSelectableObjectGroup::GetChildObject(int index)
{
    ServerObject* object = GetServerObject();
    if (object == nullptr || index < 0 || index >= object->GetNumChildren())
        return nullptr;
    return object->GetChildObject(index);
}

int PanelSectionSelectableObjectGroup::GetChildCount()
{
    ServerObject* object = GetServerObject();
    return object != nullptr ? object->GetNumChildren() : 0;
}

void PanelSectionSelectableObjectGroup::SetLed(int index, bool lit)
{
    if (PanelObjectLed* led = GetPanel()->GetLed(index))
        led->SetColour(0, lit ? LedColour::On() : LedColour::Off());
}

void PanelSectionSelectableObjectGroup::AttachInputs()
{
    for (const Entry& entry : mEntries)
        ListenToInput(entry.input);
    // Matches the initial mSelected of 0.
    if (!mEntries.empty())
        SetLed(mEntries.front().led, true);
}

void PanelSectionSelectableObjectGroup::HandleGroupSwitch(PanelObjectInput* input, bool pressed)
{
    if (!pressed)
        return;
    for (std::size_t i = 0; i < mEntries.size(); ++i) {
        const Entry& entry = mEntries[i];
        if (entry.input != input->GetIndex() || static_cast<int>(i) == mSelected)
            continue;
        // Picks between entries that share a button. The scan goes on after a match, so if several
        // entries pass, the last one stays selected.
        if (!PanelObjectBindingBase::ModeIsActive(entry.mode, GetPanel()->IsShifted()))
            continue;
        Select(static_cast<int>(i), true);
        SelectionChanged();
    }
}

void PanelSectionSelectableObjectGroup::Select(int index, bool refresh)
{
    if (mEntries.empty())
        return;
    // An index out of range moves to the nearest entry: with 4 entries, 7 becomes 3 and -1 becomes
    // 0.
    index = std::clamp(index, 0, static_cast<int>(mEntries.size()) - 1);
    if (index == mSelected)
        return;
    mSelected = index;
    if (refresh)
        Refresh();
    ShowSelectionLeds();
}

// Leaves mSelected alone, so ShowSelectionLeds can bring the same choice back.
void PanelSectionSelectableObjectGroup::AllLedsOff()
{
    for (const Entry& entry : mEntries)
        SetLed(entry.led, false);
}

void PanelSectionSelectableObjectGroup::ShowSelectionLeds()
{
    for (std::size_t i = 0; i < mEntries.size(); ++i)
        SetLed(mEntries[i].led, static_cast<int>(i) == mSelected);
}

} // namespace Quorvane
