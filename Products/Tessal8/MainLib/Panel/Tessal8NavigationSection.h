#pragma once

#include "Products/Common/MainLib/Panel/NavigationSection.h"

namespace Quorvane::Tessal8Panel {

// The product's page switches: Perform (2, LED 0), Utility (3, LED 1),
// Write (5, LED 3), Mod (4, LED 2), Random (10, LED 5) and Wave Sequence
// Select (59, LED 52).
class Tessal8NavigationSection : public CommonPanel::NavigationSection {
public:
    explicit Tessal8NavigationSection(PanelBase* panel) : NavigationSection(panel)
    {
        for (const auto& [input, led] : {std::pair{2, 0}, {3, 1}, {5, 3}, {4, 2}, {10, 5}, {59, 52}})
            AddEntry(input, led);
    }
};

} // namespace Quorvane::Tessal8Panel
