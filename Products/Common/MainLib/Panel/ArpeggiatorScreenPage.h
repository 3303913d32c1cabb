#pragma once

#include "Products/Common/MainLib/Panel/ModulatorPagesInterfaces.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"
#include "UI/Panel/PanelScreenPageFieldEditWithTitleBarBase.h"

namespace Quorvane::CommonPanel {

// The selected layer's arpeggiator (page 17): nine fields under a title bar,
// two columns on five rows, the pattern row across the screen. The
// "Arpeggiator On" switch opens it.
class ArpeggiatorScreenPage : public PanelScreenPageFieldEditWithTitleBarBase<PanelScreenPageFieldEdit>,
                              public ArpeggiatorPageInterface {
public:
    static constexpr int kFieldCount = 9;
    static constexpr int kArpeggiatorInput = 32;
    static constexpr int kPatternField = 2;
    static constexpr int kOctavesField = 5;

    ArpeggiatorScreenPage(PanelBase* panel, PanelObjectScreen* screen);

    // The "Arpeggiator On" switch opens the page.
    void AddedToManager() override;
    // The title with the layer's letter; with an object the fields bound to
    // its children (and the page drawn when shown), without one all
    // unbound. While the page is not shown, the binding waits until the page
    // is needed.
    void SetArpeggiator(Object* arpeggiator) override;

private:
    void BindArpeggiator(Object* arpeggiator);
};

} // namespace Quorvane::CommonPanel
