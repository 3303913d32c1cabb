#pragma once

#include "Products/Common/MainLib/Panel/EffectsSection.h"

namespace Quorvane::CommonPanel {
class FrontPanel;
}

namespace Quorvane::Tessal8Panel {

// The product's effect selection: entries 11 + i with LEDs 6 + i, without
// Shift; effect 3 is the performance's master effect ("Audio Outputs|Main|
// Pre-Fader Effects|Insert Effects|0"); a selection marks the panel state
// changed. Its listener adds the wet/dry knob.
class Tessal8EffectsSection : public CommonPanel::EffectsSection {
public:
    // The common knobs, and knob 17 (without Shift) on the selected
    // insert effect's "Wet/Dry".
    class Tessal8SelectedEffectListener : public SelectedEffectListener {
    public:
        using SelectedEffectListener::SelectedEffectListener;
        void Refresh() override;
    };

    explicit Tessal8EffectsSection(CommonPanel::FrontPanel* panel);

    void SelectionChanged() override;
    Object* GetMasterEffectObject() override;
    Tessal8SelectedEffectListener& GetListener() { return mListener; }

private:
    Tessal8SelectedEffectListener mListener;
};

} // namespace Quorvane::Tessal8Panel
