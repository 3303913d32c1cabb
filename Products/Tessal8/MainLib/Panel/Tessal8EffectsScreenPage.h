#pragma once

#include "Products/Common/MainLib/Panel/EffectsScreenPage.h"

namespace Quorvane::Tessal8Panel {

// The tessaloom's effects page: the common page with the master equalizer
// of the performance's main output and a main sub-page of seven fields;
// the Effect Wet/Dry knob opens it on "Wet/Dry".
class Tessal8EffectsScreenPage : public CommonPanel::EffectsScreenPage {
public:
    static constexpr const char* kEqPath = "Audio Outputs|Main|Pre-Fader Effects|Insert Effects|1|Object";
    static constexpr int kMainFieldCount = 7;
    static constexpr int kWetDryInput = 17;
    static constexpr int kWetDryField = 2;

    Tessal8EffectsScreenPage(PanelBase* panel, PanelObjectScreen* screen);
    void AddedToManager() override;
};

} // namespace Quorvane::Tessal8Panel
