#pragma once

#include <string>
#include <utility>

#include "UI/Panel/ListBox.h"
#include "UI/Panel/ListBoxScreenPage.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"

namespace Quorvane::CommonPanel {

// The list title of a field named `name`: the name without its trailing
// colons and blanks ("Category:" gives "Category").
inline std::string ListTitleOf(const std::string& name)
{
    std::string title = name;
    while (!title.empty() && (title.back() == ':' || title.back() == ' ' || title.back() == '\t'))
        title.pop_back();
    return title;
}

// A field that shows one entry of a list and, when opened, shows the whole
// list on the shared list page (page 4): the value encoder opens it, and so
// does Enter without Shift (Shift + Enter keeps its meaning on the page).
// The list title is the field's name without trailing colons and blanks; a
// field without a name has its title set by its page.
//
// `F` is a value field; `GetListInterface` is the list's.
template <class F>
class ListBoxFieldBase : public F {
public:
    template <class... Args>
    explicit ListBoxFieldBase(Args&&... args) : F(std::forward<Args>(args)...)
    {
        if constexpr (requires(F& field) { field.GetFieldName(); })
            mListTitle = ListTitleOf(this->GetFieldName());
    }

    void ChangeValue(const EncoderDelta& delta) override { OpenListBox(); }
    bool EnterPressed() override
    {
        PanelBase* panel = this->GetPanel();
        if (panel != nullptr && panel->IsShifted())
            return false;
        OpenListBox();
        return true;
    }

    // Shows the list on page 4 below the field page's title bar, the whole
    // screen wide, and pushes the page (back to this field's page).
    virtual void OpenListBox()
    {
        PanelObjectScreen* screen = this->GetScreen();
        PanelScreenPageFieldEdit* page = this->GetPage();
        if (screen == nullptr || page == nullptr)
            return;
        PanelScreenPageManager& manager = screen->GetPageManager();
        auto* listPage = dynamic_cast<ListBoxScreenPage*>(manager.GetPage(ListBoxScreenPage::kPageIndex));
        if (listPage == nullptr)
            return;
        const int top = page->GetTitleBarHeight();
        listPage->ShowList(GetListInterface(), mListTitle, PanelRect{0, top, screen->GetWidth(), screen->GetHeight() - top},
                           screen->GetWidth());
        manager.PushPage(ListBoxScreenPage::kPageIndex, PageLocation{});
    }
    virtual ListBox::ListInterface* GetListInterface() = 0;

    // The names of the product pages.
    void OpenList() { OpenListBox(); }
    bool HandleEnter() { return EnterPressed(); }

    const std::string& GetListTitle() const { return mListTitle; }
    void SetListTitle(std::string title) { mListTitle = std::move(title); }

private:
    std::string mListTitle;
};

} // namespace Quorvane::CommonPanel
