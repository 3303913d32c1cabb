/*
 * Handles the two vector joystick axes itself and passes other inputs on to the common controllers
 * section. A raw reading is turned the right way round when the input map flags its axis as
 * reversed, then mapped through the range kept in that axis's sender; the untransform takes the
 * two steps backwards. Those ranges are shared state: the fallbacks fill them at construction,
 * stored calibration rewrites them and saving reads them.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8ControllersSection.h"

#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PageInterfaces.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PanelCalibration.pb.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PanelInputMap.h"

namespace Quorvane::Tessal8Panel {

namespace {

constexpr CommonPanel::ControllerRangeRule kJoystickX{0.273f, 0.02f, 0.05f, false, 0.133f, 0.5f, 0.862f};
constexpr CommonPanel::ControllerRangeRule kJoystickY{0.273f, 0.02f, 0.05f, false, 0.126f, 0.5f, 0.885f};

bool IsJoystick(int input)
{
    return input == Tessal8ControllersSection::kJoystickXInput || input == Tessal8ControllersSection::kJoystickYInput;
}

// The reading as the axis gives it: a reversed axis the right way round.
float Oriented(int input, float raw)
{
    // 1 - raw undoes itself, so one helper serves both directions: a reversed 0.2 becomes 0.8, and
    // 0.8 becomes 0.2 again.
    return (GetInputFlag(input) & kReversedAxis) != 0 ? 1.0f - raw : raw;
}

} // namespace

Tessal8ControllersSection::Tessal8ControllersSection(CommonPanel::FrontPanel* panel)
    : ControllersSection(panel)
    , mFrontPanel(*panel)
    , mJoystickX(*panel, "Joystick X", kJoystickXController)
    , mJoystickY(*panel, "Joystick Y", kJoystickYController)
    , mJoystickXRule(kJoystickX)
    , mJoystickYRule(kJoystickY)
{
    mJoystickXRule.SetFallback(mJoystickX.GetRange());
    mJoystickYRule.SetFallback(mJoystickY.GetRange());
}

void Tessal8ControllersSection::AttachInputs()
{
    ControllersSection::AttachInputs();
    ListenToInput(kJoystickXInput);
    ListenToInput(kJoystickYInput);
}

void Tessal8ControllersSection::HandleControllerInput(int input, float value)
{
    if (!IsJoystick(input)) {
        ControllersSection::HandleControllerInput(input, value);
        return;
    }
    auto* vector = mFrontPanel.FindPage<VectorEnvelopePageInterface>(CommonPanel::kVectorEnvelopePage);
    // While the page edits with the joystick the movement is dropped here, so it does not also go
    // out as a control change; without such a page it is sent.
    if (vector != nullptr && vector->IsJoystickEditActive())
        return;
    GetJoystickSender(input).SetPosition(value);
}

float Tessal8ControllersSection::TransformInput(int input, float raw)
{
    if (!IsJoystick(input))
        return ControllersSection::TransformInput(input, raw);
    // The range lies on the turned-round scale, so the turn must come before the range mapping
    // here and after it in UntransformInput.
    return CommonPanel::ControllerRangeRule::Transform(GetJoystickSender(input).GetRange(), Oriented(input, raw));
}

float Tessal8ControllersSection::UntransformInput(int input, float value)
{
    if (!IsJoystick(input))
        return ControllersSection::UntransformInput(input, value);
    return Oriented(input, CommonPanel::ControllerRangeRule::Untransform(GetJoystickSender(input).GetRange(), value));
}

void Tessal8ControllersSection::ApplyCalibration(int input, const ZarnProtocolMessage::ControllerCalibration& calibration)
{
    // Inputs other than the joystick axes are ignored here, not passed to the base.
    if (IsJoystick(input))
        GetJoystickRule(input).Apply(GetJoystickSender(input).GetRange(), calibration.min(), 0.0f, calibration.max());
}

void Tessal8ControllersSection::WriteJoystickCalibration(
    ZarnProtocolMessage::Tessal8::ControllersSectionCalibration& calibration)
{
    WriteRange(mJoystickX.GetRange(), false, *calibration.mutable_joystick_x());
    WriteRange(mJoystickY.GetRange(), false, *calibration.mutable_joystick_y());
}

void Tessal8ControllersSection::ReadJoystickCalibration(
    const ZarnProtocolMessage::Tessal8::ControllersSectionCalibration& calibration)
{
    ApplyCalibration(kJoystickXInput, calibration.joystick_x());
    ApplyCalibration(kJoystickYInput, calibration.joystick_y());
}

} // namespace Quorvane::Tessal8Panel
