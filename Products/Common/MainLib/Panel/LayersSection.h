#pragma once

#include "UI/Panel/PanelSectionSelectLayers.h"

namespace Quorvane::CommonPanel {

class FrontPanel;

// The layer select switches: a press first goes back to the first page of
// the history, and a pending lane-preset selection ends before the layer
// changes.
class LayersSection : public PanelSectionSelectLayers {
public:
    LayersSection(FrontPanel* panel, int count, int firstInput, int firstLed, int mode);

    void HandleLayerSwitch(PanelObjectInput* input, bool pressed) override;
    void BeforeSelectLayer() override;

protected:
    FrontPanel& mFrontPanel;
};

} // namespace Quorvane::CommonPanel
