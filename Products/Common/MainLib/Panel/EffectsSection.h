#pragma once

#include <array>

#include "UI/Panel/PanelSectionSelectableObjectGroup.h"
#include "UI/Panel/PanelServerObjectListener.h"

namespace Quorvane::CommonPanel {

class FrontPanel;

// The four effect switches (11 "Pre FX" to 14 "Reverb", LEDs 6 to 9)
// choose which effect the effect knobs edit: effects 0 to 2 are the current
// layer's program insert effects (the bound container, "Program|Effect
// Rack|Insert Effects"), effect 3 the performance's master effect (the
// product's). The selected-effect listener binds the knobs.
class EffectsSection : public PanelSectionSelectableObjectGroup {
public:
    static constexpr int kEffectCount = 4;
    static constexpr int kMasterEffect = 3;
    static constexpr int kEditInput = 16;
    static constexpr int kWetDryInput = 17;

    // Bound to the selected effect slot: knob 16 edits its first macro,
    // Shift + 16 its second, Shift + 17 its third.
    class SelectedEffectListener : public PanelServerObjectListener {
    public:
        SelectedEffectListener(EffectsSection& section, FrontPanel& panel);
        void Refresh() override;

        int effectIndex = 0;

    protected:
        EffectsSection& mSection;
        FrontPanel& mPanel;
    };

    explicit EffectsSection(FrontPanel* panel);

    void Refresh() override;
    Object* GetChildObject(int index) override;
    int GetChildCount() override;
    virtual Object* GetMasterEffectObject() = 0;

    void SetSelectedEffectListener(SelectedEffectListener* listener) { mSelectedListener = listener; }
    SelectedEffectListener* GetSelectedEffectListener() const { return mSelectedListener; }
    FrontPanel& GetFrontPanel() const { return mFrontPanel; }

protected:
    FrontPanel& mFrontPanel;

private:
    SelectedEffectListener* mSelectedListener = nullptr;
};

// The three edit macros of effect `index` (null where missing): for the
// master effect the performance's "Macro Modifiers" 0, 1, 2; for insert
// effect i the program's assignable macros 16 + 3i, 17 + 3i, 18 + 3i.
std::array<Object*, 3> GetEffectMacroModifiers(EffectsSection& section, int index);

} // namespace Quorvane::CommonPanel
