/*
 * Fills four slots of the common help group with this panel's wording and turns field steps into
 * sub-page steps.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8HelpScreenPage.h"

namespace Quorvane::Tessal8Panel {

Tessal8HelpScreenPage::Tessal8HelpScreenPage(PanelBase* panel, PanelObjectScreen* screen) : HelpScreenPage(panel, screen)
{
    // Slots 1 and 2 are not set here and stay with the common group.
    SetPage(0, new HelpShortcutsPage(panel, screen, "Wseq Steps"));
    SetPage(3, new HelpModPage(panel, screen, "move joystick"));
    SetPage(4, new HelpWritePage(panel, screen, "Wave Seq"));
    SetPage(5, new HelpRandomPage(panel, screen, "Wave Seq, Lane, Effect,", "Filter/Amp/Pitch knob", ""));
}

// Returns true whatever sub-page was shown before.
bool Tessal8HelpScreenPage::SelectPreviousField()
{
    SelectPreviousSubPage();
    return true;
}

bool Tessal8HelpScreenPage::SelectNextField()
{
    SelectNextSubPage();
    return true;
}

} // namespace Quorvane::Tessal8Panel
