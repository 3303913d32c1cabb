/*
 * Ties a row of hardware knobs to the "Value" of macro modifier objects, taken from the section's
 * own bound object or from the current performance. Refresh and the mode switch clear the bindings
 * and rebuild them through BindAllKnobs, which does the shared lookups once and hands the results
 * to the private BindKnob. The public BindKnob repeats those lookups for one knob, so that a
 * single knob can be rebound alone.
 */
#include "Products/Common/MainLib/Panel/ModKnobsSection.h"

#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/UtilityPageInterface.h"
#include "Storage/ServerObject.h"
#include "UI/Panel/RememberedPathLookup.h"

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
    // Without a performance object the knobs stay cleared, in program mode too.
    if (mFrontPanel.GetPerformanceObject() != nullptr)
        BindAllKnobs();
}

void ModKnobsSection::BindAllKnobs()
{
    if (GetServerObject() == nullptr)
        return;
    // What every knob's binding looks up, looked up once.
    auto* utility = mFrontPanel.FindPage<UtilityPageInterface>(kUtilityPage);
    Object* macros = mPerformanceMode ? GetPerformanceMacros() : nullptr;
    // With an offset of 8, knob 0 edits child 8 of the performance's macros; in program mode the
    // offset is not added.
    for (int i = 0; i < mCount; ++i)
        BindKnob(i, utility, mPerformanceMode ? ChildAt(macros, i + mPerformanceOffset) : GetKnobObject(i));
}

Object* ModKnobsSection::GetPerformanceMacros() const
{
    Object* performance = mFrontPanel.GetPerformanceObject();
    return FindObjectByPathRemembered(performance, "Macro Modifiers");
}

Object* ModKnobsSection::ChildAt(Object* parent, int index)
{
    return parent != nullptr ? parent->GetChildObject(index) : nullptr;
}

Object* ModKnobsSection::GetKnobObject(int index)
{
    if (mPerformanceMode)
        return ChildAt(GetPerformanceMacros(), index + mPerformanceOffset);
    return ChildAt(GetServerObject(), index);
}

void ModKnobsSection::BindKnob(int index)
{
    if (GetServerObject() == nullptr)
        return;
    BindKnob(index, mFrontPanel.FindPage<UtilityPageInterface>(kUtilityPage), GetKnobObject(index));
}

void ModKnobsSection::BindKnob(int index, UtilityPageInterface* utility, Object* knob)
{
    if (GetServerObject() == nullptr)
        return;
    const int input = mFirstInput + index;
    // The pair stays at -1, -1 when there is no Utility page to ask.
    std::pair<int, int> assignment{-1, -1};
    if (utility != nullptr)
        assignment = utility->GetControllerAssignment(input);
    // A rebind of one knob comes without ClearBindings, so the old binding is removed here.
    RemoveBinding(input, 0);
    AddSliderBinding(input, 0, knob, "Value", true, assignment.first, assignment.second);
}

void ModKnobsSection::SetPerformanceKnobMode(bool performance)
{
    // Stored before the rebind, because BindAllKnobs reads the mode to choose where the knob
    // objects come from.
    mPerformanceMode = performance;
    ShowKnobMode();
    ClearBindings();
    if (mFrontPanel.GetPerformanceObject() != nullptr && mCount > 0)
        BindAllKnobs();
}

} // namespace Quorvane::CommonPanel
