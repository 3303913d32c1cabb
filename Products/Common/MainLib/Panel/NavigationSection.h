#pragma once

#include "UI/Panel/PanelSectionNavigation.h"

namespace Quorvane::CommonPanel {

// The LEDs of the page switches: the active page's lit.
class NavigationSection : public PanelSectionNavigation {
public:
    using PanelSectionNavigation::PanelSectionNavigation;
};

} // namespace Quorvane::CommonPanel
