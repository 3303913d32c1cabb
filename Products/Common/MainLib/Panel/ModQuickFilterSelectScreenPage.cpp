/*
 * Builds the choices for filtering the modulation list and hands out the current one. The
 * constructor makes one list per category and fills just the CC list, taking names from the
 * panel's modulation sources. The modulation list page then reads the selected entry as a (kind,
 * value) pair.
 */
#include "Products/Common/MainLib/Panel/ModQuickFilterSelectScreenPage.h"

#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "UI/Panel/ModulationSources/ModulationSources.h"

namespace Quorvane::CommonPanel {

namespace {

constexpr int kFirstController = 1;
constexpr int kLastController = 119;
constexpr int kUnipolarOffset = 4;
constexpr int kBipolarOffset = 123;

} // namespace

ModQuickFilterSelectScreenPage::ModQuickFilterSelectScreenPage(FrontPanel* panel, PanelObjectScreen* screen)
    : CategoryValueSourceSelectScreenPageBase(panel, screen, "Show In Mod List")
{
    const char* names[kCategoryCount] = {"Synth & FX", "Controllers", "Mod Knobs", "Generators", "CCs"};
    for (int i = 0; i < kCategoryCount; ++i)
        mLists[static_cast<std::size_t>(i)] = std::make_unique<ValueListInterface>(*this, names[i]);
    const ModulationSources& sources = panel->GetModulationSources();
    // The entry stores the controller number; the source id serves just to look up the name.
    // Controller 1 reads id 5, controller 119 id 123 and controller 16 id 139.
    for (int controller = kFirstController; controller <= kLastController; ++controller) {
        // The joystick's controllers are named after their bipolar sources.
        const int id = controller == 16 || controller == 17 ? controller + kBipolarOffset : controller + kUnipolarOffset;
        std::string name = sources.GetName(id);
        const std::size_t suffix = name.find(" (+");
        if (suffix != std::string::npos)
            name.erase(suffix + 1);
        mLists[kCcCategory]->Add(kControllerKind, controller, name);
    }
}

CategoryValueSourceSelectScreenPageBase::ValueListInterface* ModQuickFilterSelectScreenPage::GetCategoryEntry(int index)
{
    return index >= 0 && index < kCategoryCount ? mLists[static_cast<std::size_t>(index)].get() : nullptr;
}

CategoryValueSourceSelectScreenPageBase::ValueEntry ModQuickFilterSelectScreenPage::GetShowEntry()
{
    // Returns a copy, so callers hold no pointer into the lists.
    const ValueEntry* entry = GetCurrentEntry();
    return entry != nullptr ? *entry : ValueEntry{};
}

} // namespace Quorvane::CommonPanel
