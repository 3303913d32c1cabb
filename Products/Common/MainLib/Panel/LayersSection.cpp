/*
 * Runs front-panel clean-up around the base class's layer switch handling, before the base acts on
 * a press.
 */
#include "Products/Common/MainLib/Panel/LayersSection.h"

#include "Products/Common/MainLib/Panel/FavoritesSection.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"

namespace Quorvane::CommonPanel {

LayersSection::LayersSection(FrontPanel* panel, int count, int firstInput, int firstLed, int mode)
    : PanelSectionSelectLayers(panel, count, firstInput, firstLed, mode)
    , mFrontPanel(*panel)
{
}

void LayersSection::HandleLayerSwitch(PanelObjectInput* input, bool pressed)
{
    // A release leaves the page alone, but both press and release reach the base.
    if (pressed)
        mFrontPanel.PopToFirstPage();
    PanelSectionSelectLayers::HandleLayerSwitch(input, pressed);
}

void LayersSection::BeforeSelectLayer()
{
    // The favorites section is optional; without one there is nothing to cancel.
    if (FavoritesSection* favorites = mFrontPanel.GetFavoritesSection())
        favorites->CancelLanePresetSelection(true);
}

} // namespace Quorvane::CommonPanel
