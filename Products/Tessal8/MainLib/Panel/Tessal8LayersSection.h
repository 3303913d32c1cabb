#pragma once

#include "Products/Common/MainLib/Panel/LayersSection.h"

namespace Quorvane::CommonPanel {
class FrontPanel;
}

namespace Quorvane::Tessal8Panel {

// Layers A to D (switches 55 to 58, LEDs 44 to 47, without Shift); another
// layer marks the current performance's panel state changed.
class Tessal8LayersSection : public CommonPanel::LayersSection {
public:
    static constexpr int kCount = 4;
    static constexpr int kFirstInput = 55;
    static constexpr int kFirstLed = 44;

    explicit Tessal8LayersSection(CommonPanel::FrontPanel* panel);
    void AfterSelectLayer() override;
};

} // namespace Quorvane::Tessal8Panel
