#pragma once

#include <vector>

#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelServerObjectListener.h"

namespace Quorvane {

// A part of the front panel that serves one group of controls: bound to the
// object it serves, its bindings rebuilt in Refresh, and a listener of the
// inputs it handles itself. A section registers with the panel when it is
// built; the panel calls AttachInputs of every section once all exist.
class PanelSectionBase : public PanelServerObjectListener, public PanelObjectInput::Listener {
public:
    explicit PanelSectionBase(PanelBase* panel);
    // Leaves the panel's section list and every input it listens to.
    ~PanelSectionBase() override;

    // Registers the section as a listener of its inputs.
    virtual void AttachInputs() {}

    void InputGone(PanelObjectInput* input) override;

protected:
    // Registers the input-listener part on input `index` (once).
    void ListenToInput(int index);

private:
    std::vector<PanelObjectInput*> mListenedInputs;
};

} // namespace Quorvane
