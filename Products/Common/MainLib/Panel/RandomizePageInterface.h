#pragma once

namespace Quorvane::CommonPanel {

// What the front panel asks of the Randomize page (page 2). Its switches
// and knobs reach it through its page operations before the panel's own
// handling.
class RandomizePageInterface {
public:
    virtual ~RandomizePageInterface() = default;

    // The objects it randomizes were rebound.
    virtual void Refresh() = 0;
    virtual void HidePopups() = 0;
};

} // namespace Quorvane::CommonPanel
