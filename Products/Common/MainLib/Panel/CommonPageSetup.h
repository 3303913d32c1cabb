#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Products/Common/MainLib/Panel/PageNumbers.h"
#include "UI/Panel/TimedPopupMessage.h"

namespace Quorvane {

class PanelBase;
class PanelScreenPageBase;
class PanelScreenPageManager;

namespace CommonPanel {

// Makes a common page for the panel and the screen's page manager.
using CommonPageMaker = PanelScreenPageBase* (*)(PanelBase& panel, PanelScreenPageManager& manager);

// One slot of the common pages: its number and its maker (null until the
// page is built: the slot is skipped).
struct CommonPageSlot {
    int page;
    CommonPageMaker make;
};

// The common pages in the order the set-up creates them: filter 11, LFO 13,
// envelope 12, arpeggiator 17, text entry 3, list box 4, sound browser 5.
const std::vector<CommonPageSlot>& GetCommonPageSlots();

// The common front panel's page set-up (its CreatePages; the product's runs
// it first), on the panel's first screen: the navigation inputs (value
// encoder 1, Decrement 6, Increment 7), the front panel's timed popup in
// `popup` (one there before is destroyed, its timer stopped), and, in panel
// mode 0 only, the common pages of GetCommonPageSlots registered at their
// numbers. In a factory test mode the panel has the popup but no common
// page. Nothing without a screen.
void SetUpCommonPages(PanelBase& panel, std::unique_ptr<TimedPopupMessage>& popup);

// The front panel's popup calls (the product layer's FrontPanelInterface) on
// its timed popup: the lines are set, then shown uncounted in the rectangle,
// and hidden after a time or at once. Any control thread. A null popup
// takes every call as nothing.
class FrontPanelPopupCalls {
public:
    explicit FrontPanelPopupCalls(std::unique_ptr<TimedPopupMessage>& popup) : mPopup(popup) {}

    void ClearPopupLines();
    void AddPopupLine(const std::string& text);
    void ShowPopup(int x, int y, int width, int height);
    void HidePopup();
    void StartPopupHideTimer(int milliseconds);

private:
    std::unique_ptr<TimedPopupMessage>& mPopup;
};

} // namespace CommonPanel
} // namespace Quorvane
