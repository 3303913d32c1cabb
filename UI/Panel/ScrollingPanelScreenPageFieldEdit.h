#pragma once

#include "UI/Panel/PanelScreenPageFieldEdit.h"

namespace Quorvane {

// A field-edit page with more rows than the screen holds: it shows the
// screenful of rows (rowsPerScreen fields each) that holds the focused
// field, with a scroll bar at the right edge; with Enter held the previous
// and next buttons move by a screenful.
class ScrollingPanelScreenPageFieldEdit : public PanelScreenPageFieldEdit {
public:
    ScrollingPanelScreenPageFieldEdit(PanelBase* panel, PanelObjectScreen* screen, int fieldCount, int rowsPerScreen);

    void Draw() override;
    bool SelectPreviousField() override;
    bool SelectNextField() override;
    void UpdateScrollPosition() override;

    int GetRowsPerScreen() const { return mRowsPerScreen; }
    int GetShownScrollPage() const { return mShownScrollPage; }

private:
    int mRowsPerScreen;
    int mShownScrollPage = 0;
};

} // namespace Quorvane
