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
    if (panel.GetPanelMode() != 0) {
        pages->SetPage(CommonPanel::kFactoryTestPage, new Tessal8FactoryTestScreenPage(&panel, screen));
        return;
    }
    pages->SetPage(CommonPanel::kUtilityPage, new Tessal8UtilityScreenPage(&panel, screen));
    pages->SetPage(CommonPanel::kWritePage, new Tessal8WriteScreenPage(&panel, screen));
    pages->SetPage(CommonPanel::kRandomizePage, new Tessal8RandomizeScreenPage(&panel, screen));
}

} // namespace Quorvane::Tessal8Panel
