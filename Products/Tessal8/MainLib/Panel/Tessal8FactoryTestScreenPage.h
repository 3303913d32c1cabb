#pragma once

#include <array>

#include "Products/Common/MainLib/Panel/CalibrationPage.h"
#include "Products/Common/MainLib/Panel/ControlTestPages.h"
#include "Products/Common/MainLib/Panel/FactoryTestScreenPage.h"
#include "Products/Common/MainLib/Panel/LightTestPages.h"
#include "Products/Tessal8/MainLib/Panel/JoystickGraph.h"

namespace Quorvane::Tessal8Panel {

// The tessaloom's factory test screen (page 8 in the test modes): the
// common page with the product's test pages for its panel mode, its tables
// of knobs, switches and LEDs and colour LEDs, and its joystick pages.
//
// Mode 1 (factory test): entry "Factory Test", all LEDs, switches/LEDs,
// knobs, rotary encoder, calibration (joystick first), screen, pedal,
// keyboard, end. Mode 2 (inspection): the inspection pages. Mode 3
// (validation): entry "Validation", MIDI loopback, all LEDs,
// switches/LEDs, knobs, rotary encoder, joystick, wheels, screen, pedal,
// keyboard, aftertouch (with aftertouch only), audio, LED lab, and round
// again. Any other mode: no pages.
class Tessal8FactoryTestScreenPage : public CommonPanel::FactoryTestScreenPage {
public:
    using JoystickGraph = Tessal8Panel::JoystickGraph;

    static constexpr int kKnobSteps = 24;
    static constexpr int kSwitchLedSteps = 83;
    static constexpr int kLedLabEntries = 6;

    static const std::array<CommonPanel::KnobTestPage::KnobTestStep, kKnobSteps>& GetKnobTable();
    static const std::array<CommonPanel::SwitchLedTestStep, kSwitchLedSteps>& GetSwitchLedTable();
    static const std::array<CommonPanel::LedLabPage::LedLabEntry, kLedLabEntries>& GetLedLabTable();

    class Tessal8SwitchLedTestPage : public CommonPanel::SwitchLedTestPage {
    public:
        Tessal8SwitchLedTestPage(PanelBase* panel, PanelObjectScreen* screen);
    };

    class Tessal8KnobTestPage : public CommonPanel::KnobTestPage {
    public:
        Tessal8KnobTestPage(PanelBase* panel, PanelObjectScreen* screen);
    };

    class Tessal8LedLabPage : public CommonPanel::LedLabPage {
    public:
        Tessal8LedLabPage(PanelBase* panel, PanelObjectScreen* screen);
    };

    // The calibration with the vector joystick first.
    class Tessal8CalibrationPage : public CommonPanel::CalibrationPage {
    public:
        Tessal8CalibrationPage(PanelBase* panel, PanelObjectScreen* screen);
    };

    // The joystick to its four extremes and its centre, each exactly.
    class JoystickTestPage : public CommonPanel::FactoryTestPageBase {
    public:
        struct Step {
            int target;
            const char* name;
            float x;
            float y;
        };
        static constexpr int kStepCount = 5;
        static const std::array<Step, kStepCount>& GetSteps();

        JoystickTestPage(PanelBase* panel, PanelObjectScreen* screen);

        void ActivatePage() override;
        void DeactivatePage() override;
        void Draw() override;
        bool HandleSwitch(PanelObjectInput* input, bool pressed) override;
        bool HandleAnalog(PanelObjectInput* input, float value) override;
        void StartJoystick();
        void NextJoystick();
        void DrawStepPrompt();

        int GetStep() const { return mStep; }
        JoystickGraph& GetGraph() { return mGraph; }
        CommonPanel::FactoryTestScreenPage::PopupMessageConfirmError& GetErrorPopup() { return mErrorPopup; }

    private:
        bool AtTarget() const;
        void GoToStep(int step);

        int mJoystick = 0;
        int mStep = 0;
        JoystickGraph mGraph;
        CommonPanel::FactoryTestScreenPage::PopupMessageConfirmError mErrorPopup;
    };

    Tessal8FactoryTestScreenPage(PanelBase* panel, PanelObjectScreen* screen);
};

} // namespace Quorvane::Tessal8Panel
