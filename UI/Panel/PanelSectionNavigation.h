#pragma once

#include <vector>

#include "UI/Panel/PanelSectionBase.h"

namespace Quorvane {

// Shows which page button is active: one LED lit, the others dark.
class PanelSectionNavigation : public PanelSectionBase {
public:
    struct Entry {
        int input = -1;
        int led = -1;
    };

    explicit PanelSectionNavigation(PanelBase* panel) : PanelSectionBase(panel) {}

    void AttachInputs() override;
    virtual void HandleNavigationSwitch(PanelObjectInput* input, bool pressed);
    void SwitchChanged(PanelObjectInput* input, bool pressed) override { HandleNavigationSwitch(input, pressed); }
    virtual int GetEntryCount() { return static_cast<int>(mEntries.size()); }

    void AddEntry(int input, int led) { mEntries.push_back({input, led}); }
    // Lights entry `index`'s LED and darkens the others; without `force`,
    // an LED already showing its colour is left as it is.
    void Select(int index, bool force);
    int GetSelected() const { return mSelected; }

private:
    std::vector<Entry> mEntries;
    int mSelected = 0;
};

} // namespace Quorvane
