#pragma once

#include "Products/Common/MainLib/Panel/ControllersSection.h"

namespace Quorvane::CommonPanel {
class FrontPanel;
}

namespace Quorvane::Tessal8Panel {



// The common controllers and the vector joystick's two axes (analog inputs
// 91 "Joystick X" and 92 "Joystick Y"), each with its calibrated range and
// sent as a control change (X 16, Y 17) unless the vector envelope page
// edits with the joystick. The X axis comes from its board reversed and is
// read the right way round here.
class Tessal8ControllersSection : public CommonPanel::ControllersSection {
public:
    static constexpr int kJoystickXInput = 91;
    static constexpr int kJoystickYInput = 92;
    static constexpr int kJoystickXController = 16;
    static constexpr int kJoystickYController = 17;

    explicit Tessal8ControllersSection(CommonPanel::FrontPanel* panel);

    void AttachInputs() override;
    void HandleControllerInput(int input, float value) override;
    float TransformInput(int input, float raw) override;
    float UntransformInput(int input, float value) override;
    // The stored calibration of an axis (min and max; centre unused).
    void ApplyCalibration(int input, const ZarnProtocolMessage::ControllerCalibration& calibration);

    PanelMidiControlChangeController& GetJoystickSender(int input)
    {
        return input == kJoystickXInput ? mJoystickX : mJoystickY;
    }
    const CommonPanel::ControllerRangeRule& GetJoystickRule(int input) const
    {
        return input == kJoystickXInput ? mJoystickXRule : mJoystickYRule;
    }

protected:
    void WriteJoystickCalibration(ZarnProtocolMessage::Tessal8::ControllersSectionCalibration& calibration) override;
    void ReadJoystickCalibration(const ZarnProtocolMessage::Tessal8::ControllersSectionCalibration& calibration) override;

private:
    CommonPanel::FrontPanel& mFrontPanel;
    PanelMidiControlChangeController mJoystickX;
    PanelMidiControlChangeController mJoystickY;
    const CommonPanel::ControllerRangeRule mJoystickXRule;
    const CommonPanel::ControllerRangeRule mJoystickYRule;
};

} // namespace Quorvane::Tessal8Panel
