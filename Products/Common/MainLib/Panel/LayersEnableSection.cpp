/*
 * Turns a press with Enter held into a solo of that layer and passes other events of its own
 * switches to the base class.
 */
#include "Products/Common/MainLib/Panel/LayersEnableSection.h"

#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "UI/Panel/PanelObjectInput.h"

namespace Quorvane::CommonPanel {

LayersEnableSection::LayersEnableSection(FrontPanel* panel, int count, int firstInput, int firstLed, int mode)
    : PanelSectionEnables(panel, count, firstInput, firstLed, mode)
    , mFirstInput(firstInput)
{
}

void LayersEnableSection::HandleEnableSwitch(PanelObjectInput* input, bool pressed)
{
    const int index = input->GetIndex() - mFirstInput;
    // With a first input of 10, input 12 is index 2; inputs outside the section go no further.
    if (index < 0 || index >= GetCount())
        return;
    if (pressed && GetPanel()->IsEnterHeld()) {
        Solo(index);
        return;
    }
    PanelSectionEnables::HandleEnableSwitch(input, pressed);
}

} // namespace Quorvane::CommonPanel
