/*
 * Sets up the base section for the four layer switches and marks the panel state changed after a
 * layer is selected.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8LayersSection.h"

#include "Products/Common/MainLib/Panel/FrontPanel.h"

namespace Quorvane::Tessal8Panel {

Tessal8LayersSection::Tessal8LayersSection(CommonPanel::FrontPanel* panel)
    : LayersSection(panel, kCount, kFirstInput, kFirstLed, 2)
{
}

void Tessal8LayersSection::AfterSelectLayer()
{
    mFrontPanel.MarkPanelStateChanged();
}

} // namespace Quorvane::Tessal8Panel
