/*
 * Fills the page manager's slots with the system pages that fit the panel's mode: the factory test
 * page alone when the mode is not 0, otherwise the utility, write and randomize pages. Without a
 * page manager or a main screen it does nothing.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8SystemPages.h"

#include "Products/Common/MainLib/Panel/PageNumbers.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8FactoryTestScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8FrontPanel.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8RandomizeScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8UtilityScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8WriteScreenPage.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::Tessal8Panel {

void CreateSystemPages(FrontPanel& panel)
{
    PanelScreenPageManager* pages = panel.GetPageManager();
    PanelObjectScreen* screen = panel.GetMainScreen();
    if (pages == nullptr || screen == nullptr)
        return;
    // A page already in its slot (a stand-in of a test) stays.
    const auto place = [&](int number, auto make) {
        // The page is made only once its slot is known to be empty, so calling this again neither
        // replaces a page nor builds one to no use.
        if (pages->GetPage(number) == nullptr)
            pages->SetPage(number, make());
    };
    if (panel.GetPanelMode() != 0) {
        place(CommonPanel::kFactoryTestPage, [&] { return new Tessal8FactoryTestScreenPage(&panel, screen); });
        return;
    }
    place(CommonPanel::kUtilityPage, [&] { return new Tessal8UtilityScreenPage(&panel, screen); });
    place(CommonPanel::kWritePage, [&] { return new Tessal8WriteScreenPage(&panel, screen); });
    place(CommonPanel::kRandomizePage, [&] { return new Tessal8RandomizeScreenPage(&panel, screen); });
}

} // namespace Quorvane::Tessal8Panel
