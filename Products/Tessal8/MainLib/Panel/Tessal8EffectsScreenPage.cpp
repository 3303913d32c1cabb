/*
 * Installs the main sub-page at construction, but aims the wet/dry knob at it only after the base
 * class has handled the adding, since the target needs the page's index and a screen.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8EffectsScreenPage.h"

#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::Tessal8Panel {

Tessal8EffectsScreenPage::Tessal8EffectsScreenPage(PanelBase* panel, PanelObjectScreen* screen)
    : EffectsScreenPage(panel, screen, kEqPath)
{
    SetPage(kMainSubPage, new MainPage(*this, panel, screen, kMainFieldCount));
}

void Tessal8EffectsScreenPage::AddedToManager()
{
    EffectsScreenPage::AddedToManager();
    if (PanelObjectScreen* screen = GetScreen())
        screen->GetPageManager().SetPageButtonTarget(kWetDryInput, GetPageIndex(), kMainSubPage, kWetDryField, -1, -1, 0);
}

} // namespace Quorvane::Tessal8Panel
