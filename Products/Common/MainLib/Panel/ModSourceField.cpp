/*
 * Supplies the parts of the source fields that need no template: the text for a source number, the
 * step from a field to the source page, and the shift test. The field template in the header calls
 * these functions, which keeps the front panel and page manager out of it.
 */
#include "Products/Common/MainLib/Panel/ModSourceField.h"

#include <cctype>

#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/ModSourceSelectScreenPage.h"
#include "Products/Common/MainLib/Panel/PageNumbers.h"
#include "UI/Panel/ModulationSources/ModulationSources.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelScreenFieldBase.h"

namespace Quorvane::CommonPanel {

std::string ModSourceText(const PanelScreenFieldBase& field, const ParameterValue& value, bool upperCase)
{
    const int id = value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
    auto* panel = dynamic_cast<FrontPanel*>(field.GetPanel());
    // Without a front panel there is no name table, so source 5 reads as "5".
    std::string text = panel != nullptr ? panel->GetModulationSources().GetName(id) : std::to_string(id);
    if (upperCase) {
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

void OpenModSourcePage(PanelScreenFieldBase& field)
{
    PanelObjectScreen* screen = field.GetScreen();
    if (screen == nullptr)
        return;
    PanelScreenPageManager& pages = screen->GetPageManager();
    auto* sources = dynamic_cast<ModSourceSelectScreenPage*>(pages.GetPage(kModSourceSelectPage));
    if (sources == nullptr)
        return;
    // The target goes in before the push, so the page already has its lists when activation looks
    // up the current value.
    sources->SetTarget(field.GetServerObject(), false);
    pages.PushPage(kModSourceSelectPage, PageLocation{});
}

bool IsFieldPanelShifted(const PanelScreenFieldBase& field)
{
    const PanelBase* panel = field.GetPanel();
    return panel != nullptr && panel->IsShifted();
}

} // namespace Quorvane::CommonPanel
