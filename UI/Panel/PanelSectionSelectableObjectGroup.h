#pragma once

#include <vector>

#include "UI/Panel/PanelSectionBase.h"

namespace Quorvane {

// A row of buttons that selects one of the bound object's children, each
// button with its own LED and mode (as for bindings, without the Enter
// rule). Two entries may share a button with different modes.
class PanelSectionSelectableObjectGroup : public PanelSectionBase {
public:
    struct Entry {
        int input = -1;
        int led = -1;
        int mode = 0;
    };

    explicit PanelSectionSelectableObjectGroup(PanelBase* panel);

    void Refresh() override { ClearBindings(); }
    void AttachInputs() override;
    virtual Object* GetChildObject(int index);
    virtual int GetChildCount();
    virtual void SelectionChanged() {}
    virtual void HandleGroupSwitch(PanelObjectInput* input, bool pressed);
    void SwitchChanged(PanelObjectInput* input, bool pressed) override { HandleGroupSwitch(input, pressed); }

    void AddEntry(int input, int led, int mode) { mEntries.push_back({input, led, mode}); }
    void Select(int index, bool refresh);
    void AllLedsOff();
    void ShowSelectionLeds();
    int GetSelected() const { return mSelected; }
    const std::vector<Entry>& GetEntries() const { return mEntries; }

private:
    void SetLed(int index, bool lit);

    int mSelected = 0;
    std::vector<Entry> mEntries;
};

} // namespace Quorvane
