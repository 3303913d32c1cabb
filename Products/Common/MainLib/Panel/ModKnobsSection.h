#pragma once

#include "UI/Panel/PanelSectionBase.h"

namespace Quorvane::CommonPanel {

class FrontPanel;
class UtilityPageInterface;

// The mod knobs: in program mode each edits the "Value" of one of the
// program's assignable macro modifiers (the bound "Macro Modifiers|
// Assignable"), in performance mode one of the current performance's macro
// modifiers (from the performance offset on). Each knob's binding also
// sends the controller the Utility page assigns to it.
class ModKnobsSection : public PanelSectionBase {
public:
    ModKnobsSection(FrontPanel* panel, int count, int firstInput, int performanceOffset);

    void Refresh() override;
    bool IsPerformanceKnobMode() const { return mPerformanceMode; }
    // Stores the mode, shows it, and rebinds every knob.
    virtual void SetPerformanceKnobMode(bool performance);
    Object* GetKnobObject(int index);
    void BindKnob(int index);
    void BindAllKnobs();

    int GetCount() const { return mCount; }
    int GetFirstInput() const { return mFirstInput; }
    int GetPerformanceOffset() const { return mPerformanceOffset; }

protected:
    virtual void ShowKnobMode() {}

    FrontPanel& mFrontPanel;

private:
    // The knob's binding with what it looks up given (the Utility page, the
    // knob's object).
    void BindKnob(int index, UtilityPageInterface* utility, Object* knob);
    Object* GetPerformanceMacros() const;
    static Object* ChildAt(Object* parent, int index);

    const int mCount;
    const int mFirstInput;
    const int mPerformanceOffset;
    bool mPerformanceMode = false;
};

} // namespace Quorvane::CommonPanel
