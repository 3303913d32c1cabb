/*
 * Routes the readings of three analog controllers to their MIDI senders and converts between raw
 * readings and values using the range each sender holds. Those ranges are the shared state: the
 * constructor fills them with fallbacks, ReadCalibration replaces them, and WriteCalibration
 * copies them out. The transforms look the range up on each call, so a new calibration acts from
 * the next reading without any further update. The rules themselves stay constant and only decide
 * whether a calibration is accepted.
 */
#include "Products/Common/MainLib/Panel/ControllersSection.h"

#include "Engine/Product/ProductBaseWithBonjour.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PanelCalibration.pb.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectInput.h"

namespace Quorvane::CommonPanel {

namespace {

// The built-in calibrations. Three spans are single-precision floats that
// are not the short decimals they resemble.
constexpr ControllerRangeRule kPitchWheel{0.06801601f, 0.014f, 0.1f, true, 0.387f, 0.5f, 0.613f};
// With no centre band the whole span counts: the fallback's 0.226, less 1.4 % at each end, leaves
// about 0.2197, above the minimum of 0.1944.
constexpr ControllerRangeRule kModWheel{0.19440004f, 0.014f, 0.0f, false, 0.387f, 0.5f, 0.613f};
// The fallback 0 .. 1 leaves 0.02 .. 0.98, a span of 0.96 against the minimum of 0.768.
constexpr ControllerRangeRule kAftertouch{0.76800007f, 0.02f, 0.0f, false, 0.0f, 0.5f, 1.0f};

} // namespace

float ControllersSection::InputTransform::Transform(PanelObjectInput* input, float raw)
{
    return mSection.TransformInput(input->GetIndex(), raw);
}

float ControllersSection::InputTransform::InverseTransform(PanelObjectInput* input, float value)
{
    return mSection.UntransformInput(input->GetIndex(), value);
}

ControllersSection::ControllersSection(PanelBase* panel)
    : PanelSectionBase(panel)
    , mPitchBend(*panel, "Pitch Wheel")
    , mModWheel(*panel, "Mod Wheel", kModWheelController)
    , mAftertouch(*panel, "Aftertouch")
    , mPitchWheelRule(kPitchWheel)
    , mModWheelRule(kModWheel)
    , mAftertouchRule(kAftertouch)
{
    // Gives each sender edges and slopes before the first reading, as Transform needs them even
    // when no calibration is ever read.
    mPitchWheelRule.SetFallback(mPitchBend.GetRange());
    mModWheelRule.SetFallback(mModWheel.GetRange());
    mAftertouchRule.SetFallback(mAftertouch.GetRange());
}

void ControllersSection::AttachInputs()
{
    // Another controller needs an entry here and a case in each of the three switches below; their
    // default branches ignore the value or pass it on unscaled.
    ListenToInput(kModWheelInput);
    ListenToInput(kPitchWheelInput);
    ListenToInput(kAftertouchInput);
}

void ControllersSection::HandleControllerInput(int input, float value)
{
    switch (input) {
    case kPitchWheelInput:
        mPitchBend.SetPosition(value);
        break;
    case kModWheelInput:
        mModWheel.SetPosition(value);
        break;
    case kAftertouchInput:
        mAftertouch.SetPosition(value);
        break;
    default:
        break;
    }
}

float ControllersSection::TransformInput(int input, float raw)
{
    switch (input) {
    case kPitchWheelInput:
        return ControllerRangeRule::Transform(mPitchBend.GetRange(), raw);
    case kModWheelInput:
        return ControllerRangeRule::Transform(mModWheel.GetRange(), raw);
    case kAftertouchInput:
        return ControllerRangeRule::Transform(mAftertouch.GetRange(), raw);
    default:
        return raw;
    }
}

float ControllersSection::UntransformInput(int input, float value)
{
    switch (input) {
    case kPitchWheelInput:
        return ControllerRangeRule::Untransform(mPitchBend.GetRange(), value);
    case kModWheelInput:
        return ControllerRangeRule::Untransform(mModWheel.GetRange(), value);
    case kAftertouchInput:
        return ControllerRangeRule::Untransform(mAftertouch.GetRange(), value);
    default:
        return value;
    }
}

bool ControllersSection::HasAftertouch() const
{
    // An installed flag takes precedence over the engine's product; with neither, the answer is
    // false.
    if (mHasAftertouch)
        return mHasAftertouch();
    ProductBaseWithBonjour* product = ProductBaseWithBonjour::Find(GetPanel()->GetEngineContext());
    return product != nullptr && product->HasAftertouch();
}

void ControllersSection::WriteRange(const PanelControllerRange& range, bool withCentre,
                                    ZarnProtocolMessage::ControllerCalibration& out)
{
    // Only the ends and, on request, the centre are written; SetRange derives the edges and slopes
    // again on reading.
    out.set_min(range.minimum);
    out.set_max(range.maximum);
    if (withCentre)
        out.set_center(range.centre);
}

void ControllersSection::WriteCalibration(ZarnProtocolMessage::Tessal8::ControllersSectionCalibration& calibration)
{
    WriteRange(mPitchBend.GetRange(), true, *calibration.mutable_pitch_wheel());
    WriteRange(mModWheel.GetRange(), false, *calibration.mutable_mod_wheel());
    WriteJoystickCalibration(calibration);
    // Without aftertouch its part is neither created nor cleared, so the message keeps whatever it
    // already held there.
    if (HasAftertouch())
        WriteRange(mAftertouch.GetRange(), false, *calibration.mutable_aftertouch());
}

void ControllersSection::ReadCalibration(const ZarnProtocolMessage::Tessal8::ControllersSectionCalibration& calibration)
{
    const auto& pitch = calibration.pitch_wheel();
    // The result of Apply is not used: a rejected range has already become its fallback, and the
    // other controllers are still read.
    mPitchWheelRule.Apply(mPitchBend.GetRange(), pitch.min(), pitch.center(), pitch.max());
    const auto& mod = calibration.mod_wheel();
    // The 0.0f is only a placeholder, since a rule without its own centre takes the halfway point.
    // The same holds for aftertouch below.
    mModWheelRule.Apply(mModWheel.GetRange(), mod.min(), 0.0f, mod.max());
    ReadJoystickCalibration(calibration);
    const bool isDefault =
        &calibration == &ZarnProtocolMessage::Tessal8::ControllersSectionCalibration::default_instance();
    if (HasAftertouch() && !isDefault && calibration.has_aftertouch()) {
        const auto& aftertouch = calibration.aftertouch();
        mAftertouchRule.Apply(mAftertouch.GetRange(), aftertouch.min(), 0.0f, aftertouch.max());
    } else {
        // Resetting here, rather than leaving the range alone, keeps an earlier calibration from
        // surviving a message that carries no aftertouch.
        mAftertouchRule.SetFallback(mAftertouch.GetRange());
    }
}

} // namespace Quorvane::CommonPanel
