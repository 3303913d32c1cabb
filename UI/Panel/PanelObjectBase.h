#pragma once

namespace Quorvane {

// The root of the objects that stand for the panel's physical elements
// (inputs, LEDs, screens).
class PanelObjectBase {
public:
    virtual ~PanelObjectBase() = default;
};

} // namespace Quorvane
