#pragma once

#include <array>
#include <memory>

#include "Products/Common/MainLib/Panel/CategoryValueSourceSelectScreenPageBase.h"

namespace Quorvane::CommonPanel {

// The "Show In Mod List" page (page 7): which modulations the modulation
// list shows. Each entry is a (kind, value) pair with a name: kind 0 all
// modulations, 11 those of one MIDI controller (value: its number), 12
// those of one source (value: its id), any other kind one target group.
// Categories: "Synth & FX", "Controllers", "Mod Knobs", "Generators" (the
// product fills them) and "CCs" (controllers 1 to 119, filled here).
class ModQuickFilterSelectScreenPage : public CategoryValueSourceSelectScreenPageBase {
public:
    static constexpr int kCategoryCount = 5;
    static constexpr int kCcCategory = 4;
    static constexpr int kAllKind = 0;
    static constexpr int kControllerKind = 11;
    static constexpr int kSourceKind = 12;

    ModQuickFilterSelectScreenPage(FrontPanel* panel, PanelObjectScreen* screen);

    int GetCategoryCount() override { return kCategoryCount; }
    int GetFurtherCategoryIndex() override { return 2; }
    int GetValueSearchCategory() override { return 1; }
    int GetControllerCcCategory() override { return kCcCategory; }
    int GetOtherCcCategory() override { return kCcCategory; }
    bool HasYesNoValue() override { return true; }
    ValueListInterface* GetCategoryEntry(int index) override;
    // The number of target groups of the modulation list (the product's).
    virtual int GetGroupCount() = 0;

    // The Show setting: the current category's selected entry; (0, 0, "")
    // when there is none.
    ValueEntry GetShowEntry();
    // Back to the first category's first entry (Show all).
    void ShowAll() { SelectCategoryValue(0, 0); }

protected:
    std::array<std::unique_ptr<ValueListInterface>, kCategoryCount> mLists;
};

} // namespace Quorvane::CommonPanel
