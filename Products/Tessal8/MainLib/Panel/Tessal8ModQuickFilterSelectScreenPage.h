#pragma once

#include "Products/Common/MainLib/Panel/ModQuickFilterSelectScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8CategoryValuePageBase.h"

namespace Quorvane::Tessal8Panel {

// The tessaloom's "Show In Mod List" page (page 7): the product's target
// groups (lanes, filter, pitch, amp, effects, EQ, arpeggiator), controller
// sources, mod knobs and generators, with the panel's buttons and knobs
// mapped to them. The kinds are the modulation list's group numbers (44 of
// them) and the filter kinds 0, 11 and 12.
class Tessal8ModQuickFilterSelectScreenPage final
    : public Tessal8CategoryValuePageBase<CommonPanel::ModQuickFilterSelectScreenPage> {
public:
    static constexpr int kGroupCount = 44;

    Tessal8ModQuickFilterSelectScreenPage(CommonPanel::FrontPanel* panel, PanelObjectScreen* screen);

    int GetGroupCount() override { return kGroupCount; }
    // The other name of the group count.
    int GetFilterKindCount() { return GetGroupCount(); }
};

} // namespace Quorvane::Tessal8Panel
