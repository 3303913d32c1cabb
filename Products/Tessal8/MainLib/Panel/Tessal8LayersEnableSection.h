#pragma once

#include "Products/Common/MainLib/Panel/LayersEnableSection.h"

namespace Quorvane::CommonPanel {
class FrontPanel;
}

namespace Quorvane::Tessal8Panel {

// Shift + Layer A to D (switches 55 to 58) turns a layer on or off (LEDs 48
// to 51 "Layer A On" to "Layer D On"); Enter + the switch plays it alone.
class Tessal8LayersEnableSection : public CommonPanel::LayersEnableSection {
public:
    explicit Tessal8LayersEnableSection(CommonPanel::FrontPanel* panel) : LayersEnableSection(panel, 4, 55, 48, 1) {}
};

} // namespace Quorvane::Tessal8Panel
