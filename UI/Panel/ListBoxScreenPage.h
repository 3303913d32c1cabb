#pragma once

#include <string>

#include "UI/Panel/ListBox.h"
#include "UI/Panel/PanelScreenPageBase.h"

namespace Quorvane::CommonPanel {

// The full-screen list page (page 4 of the page manager): a title bar and
// one list box with a scroll bar below it. A field that chooses from a list
// calls ShowList with its own list interface and pushes the page; Enter
// chooses the selected entry and goes back to where the pusher said (then
// the interface's ListCommitted), Shift + Enter puts back the selection the
// list had when it was opened and goes back to the page it came from (then
// ListCancelled). The page history cleared while the list is shown also
// runs ListCancelled.
//
// Threads: the panel's thread under the object-tree lock; drawing under the
// screen lock.
class ListBoxScreenPage : public PanelScreenPageBase {
public:
    static constexpr int kPageIndex = 4;
    static constexpr int kTitleBarHeight = 11;
    static constexpr int kPerformInput = 2;
    static constexpr int kEnterInput = 9;

    ListBoxScreenPage(PanelBase* panel, PanelObjectScreen* screen);
    // Stops the list box's redraw timer before the page goes.
    ~ListBoxScreenPage() override;

    void HistoryCleared() override;
    void Draw() override;
    void Redraw() override;
    // The value encoder and the previous and next buttons scroll the list.
    void ChangeValue(const EncoderDelta& delta) override { mListBox.Scroll(delta); }
    bool SelectPreviousField() override;
    bool SelectNextField() override;
    bool HandleSwitch(PanelObjectInput* input, bool pressed) override;
    bool HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta) override;
    bool HandleEnter() override;
    // Back to the selection the list had when it was opened.
    virtual void CancelSelection();
    virtual void DrawList();

    // Sets the list up (the list box with a scroll bar, the selected row
    // inverted) and the title; draws when the page and its parents are
    // shown. The caller pushes the page.
    void ShowList(ListBox::ListInterface* list, const std::string& title, const PanelRect& rect, int textWidth);
    ListBox& GetListBox() { return mListBox; }

private:
    void CancelAndGoBack();

    ListBox mListBox;
};

} // namespace Quorvane::CommonPanel
