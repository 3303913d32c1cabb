#pragma once

#include <array>
#include <string>

#include "Engine/Preferences/TestSignalGenerator.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"

namespace Quorvane::CommonPanel {

// The validation's audio page: nine measurement presets of the test signal
// generator on the step buttons (Step 16, Step 1 to Step 8; the preset's
// LED lit), and four fields that show and edit the generator directly, so
// the ninth preset, "Custom", keeps what the operator dials in. The
// generator plays the selected preset while the page is shown and is off
// otherwise.
class ServiceAudioTestPage : public PanelScreenPageFieldEdit {
public:
    static constexpr int kPresetCount = 9;
    static constexpr int kCustomPreset = 8;
    static constexpr int kFirstStepInput = 36;
    static constexpr int kLastStepInput = 51;

    struct Preset {
        std::string name;
        TestSignalGenerator::Settings settings;
    };

    ServiceAudioTestPage(PanelBase* panel, PanelObjectScreen* screen, bool stepSectionFlag);

    void ActivatePage() override;
    void DeactivatePage() override;
    void Draw() override;
    bool HandleSwitch(PanelObjectInput* input, bool pressed) override;
    void SelectPreset(int selection);
    void ApplyPreset();
    void UpdatePresetLeds();
    void DrawPresetName();

    // The fixed presets 0 to 7 (selection 8 is the page's custom preset).
    static const std::array<Preset, kCustomPreset>& GetPresets();
    // The selection of a step button (-1 for none), the LED of a selection.
    static int SelectionOfInput(int input);
    static int LedOfSelection(int selection);

    int GetSelection() const { return mSelection; }
    const Preset& GetCustomPreset() const { return mCustom; }
    const Preset& GetCurrentPreset() const;

private:
    TestSignalGenerator* GetGenerator() const;
    void TakeCustomFromGenerator();

    const bool mStepSectionFlag;
    int mSelection = 0;
    Preset mCustom;
};

} // namespace Quorvane::CommonPanel
