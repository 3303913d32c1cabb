#include "Products/Common/MainLib/Panel/ModKnobsSection.h"

#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/UtilityPageInterface.h"
#include "Storage/ServerObject.h"

namespace Quorvane::CommonPanel {

ModKnobsSection::ModKnobsSection(FrontPanel* panel, int count, int firstInput, int performanceOffset)
    : PanelSectionBase(panel)
    , mFrontPanel(*panel)
    , mCount(count)
    , mFirstInput(firstInput)
    , mPerformanceOffset(performanceOffset)
{
}

void ModKnobsSection::Refresh()
{
    ClearBindings();
    if (mFrontPanel.GetPerformanceObject() != nullptr)
        BindAllKnobs();
}

void ModKnobsSection::BindAllKnobs()
{
    for (int i = 0; i < mCount; ++i)
        BindKnob(i);
}

Object* ModKnobsSection::GetKnobObject(int index)
{
    if (mPerformanceMode) {
        Object* performance = mFrontPanel.GetPerformanceObject();
        Object* macros = performance != nullptr ? performance->FindChildByName("Macro Modifiers") : nullptr;
        return macros != nullptr ? macros->GetChildObject(index + mPerformanceOffset) : nullptr;
    }
    ServerObject* bound = GetServerObject();
    return bound != nullptr ? bound->GetChildObject(index) : nullptr;
}

void ModKnobsSection::BindKnob(int index)
{
    if (GetServerObject() == nullptr)
        return;
    const int input = mFirstInput + index;
    std::pair<int, int> assignment{-1, -1};
    if (auto* utility = mFrontPanel.FindPage<UtilityPageInterface>(kUtilityPage))
        assignment = utility->GetControllerAssignment(input);
    RemoveBinding(input, 0);
    AddSliderBinding(input, 0, GetKnobObject(index), "Value", true, assignment.first, assignment.second);
}

void ModKnobsSection::SetPerformanceKnobMode(bool performance)
{
    mPerformanceMode = performance;
    ShowKnobMode();
    ClearBindings();
    if (mFrontPanel.GetPerformanceObject() != nullptr && mCount > 0)
        BindAllKnobs();
}

} // namespace Quorvane::CommonPanel
