#pragma once

#include "Products/Common/MainLib/Panel/FilterSection.h"

namespace Quorvane::CommonPanel {
class FrontPanel;
}

namespace Quorvane::Tessal8Panel {

// The product's filter types for the "Filter Type" switch: 6 (LED 70
// "Dravnik"), 5 (71 "ZR90"), 8 (72 "HPF") and 15 (73 "More", which stands
// for every other type); the filter page shows voice modulator 0.
class Tessal8FilterSection : public CommonPanel::FilterSection {
public:
    static constexpr int kMoreLed = 73;

    explicit Tessal8FilterSection(CommonPanel::FrontPanel* panel) : FilterSection(panel, 4, 0, kMoreLed)
    {
        GetTypeTable() = {{6, 70, LedColour::On()}, {5, 71, LedColour::On()}, {8, 72, LedColour::On()},
                          {15, kMoreLed, LedColour::On()}};
    }
};

} // namespace Quorvane::Tessal8Panel
