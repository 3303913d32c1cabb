#pragma once

namespace Quorvane {

// A rectangle of the screen: top-left corner and size in pixels.
struct PanelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const PanelRect&) const = default;
};

} // namespace Quorvane
