/*
 * Checks how the front panel's controllers section takes, stores and applies calibrated ranges.
 * Ranges go in through ApplyCalibration and come back through ReadCalibration, so a range is
 * judged by what the panel reports; TransformInput and UntransformInput are then checked on the
 * built-in ones. The fixture answers the section's aftertouch question from a flag that tests flip
 * midway.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Products/Tessal8/MainLib/Panel/Tessal8PanelCalibration.pb.h"
#include "tests/Products/Tessal8/MainLib/Panel/Tessal8PanelRig.h"

namespace Quorvane::Testing::FrontPanelTesting {
namespace {

using Calibration = ZarnProtocolMessage::Tessal8::FrontPanelCalibration;
using Rule = CommonPanel::ControllerRangeRule;

// A centre of 0 leaves the centre field unset, so controllers without a centre send none. The
// field is not cleared either, so a reused message keeps a centre it was given before.
void SetRange(ZarnProtocolMessage::ControllerCalibration& calibration, float minimum, float maximum,
              float centre = 0.0f)
{
    calibration.set_min(minimum);
    calibration.set_max(maximum);
    if (centre != 0.0f)
        calibration.set_center(centre);
}

class CalibrationTest : public Tessal8PanelRig {
protected:
    void SetUp() override
    {
        Tessal8PanelRig::SetUp();
        BuildPanel();
        Start();
        // The panel must be built before this line, since Controllers() dereferences it. The
        // callback reads the member through this, so flipping the flag counts from the next query
        // without registering again.
        Controllers().SetHasAftertouch([this] { return aftertouch; });
    }
    Tessal8Panel::Tessal8ControllersSection& Controllers() { return panel->GetTessal8Controllers(); }
    Calibration Read()
    {
        Calibration calibration;
        panel->ReadCalibration(calibration);
        return calibration;
    }

    bool aftertouch = true;
};

TEST_F(CalibrationTest, TheBuiltInRangesAreWhatTheFrontPanelWritesAndAftertouchOnlyWithTheFlag)
{
    Calibration calibration = Read();
    const auto& section = calibration.controllers_section();
    EXPECT_FLOAT_EQ(section.pitch_wheel().min(), 0.387f);
    EXPECT_FLOAT_EQ(section.pitch_wheel().center(), 0.5f);
    EXPECT_FLOAT_EQ(section.pitch_wheel().max(), 0.613f);
    EXPECT_FLOAT_EQ(section.mod_wheel().min(), 0.387f);
    EXPECT_EQ(section.mod_wheel().center(), 0.0f);
    EXPECT_FLOAT_EQ(section.joystick_x().min(), 0.133f);
    EXPECT_FLOAT_EQ(section.joystick_y().max(), 0.885f);
    EXPECT_TRUE(section.has_aftertouch());
    aftertouch = false;
    EXPECT_FALSE(Read().controllers_section().has_aftertouch());
}

TEST_F(CalibrationTest, ACalibrationRoundTripsAndAFailingRangeKeepsItsBuiltInOne)
{
    Calibration in;
    auto& section = *in.mutable_controllers_section();
    SetRange(*section.mutable_pitch_wheel(), 0.30f, 0.70f, 0.52f);
    SetRange(*section.mutable_mod_wheel(), 0.10f, 0.90f);
    SetRange(*section.mutable_joystick_x(), 0.05f, 0.95f);
    // Too short between its dead zones: the Y axis keeps its range.
    SetRange(*section.mutable_joystick_y(), 0.40f, 0.60f);
    SetRange(*section.mutable_aftertouch(), 0.05f, 0.98f);
    panel->ApplyCalibration(in);
    // auto copies the section, so it outlives the temporary message that Read returns.
    const auto out = Read().controllers_section();
    EXPECT_FLOAT_EQ(out.pitch_wheel().min(), 0.30f);
    EXPECT_FLOAT_EQ(out.pitch_wheel().center(), 0.52f);
    EXPECT_FLOAT_EQ(out.mod_wheel().max(), 0.90f);
    EXPECT_FLOAT_EQ(out.joystick_x().max(), 0.95f);
    EXPECT_FLOAT_EQ(out.joystick_y().min(), 0.126f);
    EXPECT_FLOAT_EQ(out.joystick_y().max(), 0.885f);
    EXPECT_FLOAT_EQ(out.aftertouch().min(), 0.05f);

    // Without aftertouch its entry is ignored and its range goes back.
    aftertouch = false;
    panel->ApplyCalibration(in);
    // The flag goes back on before reading because the section leaves the aftertouch entry out
    // while it is off. The maximum would then read 0 instead of the restored 1.
    aftertouch = true;
    EXPECT_FLOAT_EQ(Read().controllers_section().aftertouch().min(), 0.0f);
    EXPECT_FLOAT_EQ(Read().controllers_section().aftertouch().max(), 1.0f);
    // NaN fails the rule.
    SetRange(*section.mutable_mod_wheel(), std::nanf(""), 0.9f);
    panel->ApplyCalibration(in);
    // The wheel held 0.10 from the earlier calls, so 0.387 shows that a failing range falls back
    // to the built-in one and not to the last accepted.
    EXPECT_FLOAT_EQ(Read().controllers_section().mod_wheel().min(), 0.387f);
}

TEST_F(CalibrationTest, AMessageWithoutItsControllersLeavesEveryControllerOnItsBuiltInRange)
{
    Calibration in;
    SetRange(*in.mutable_controllers_section()->mutable_mod_wheel(), 0.1f, 0.9f);
    // Moves the mod wheel off its default first; without this the empty message below could do
    // nothing and the test would still pass.
    panel->ApplyCalibration(in);
    panel->ApplyCalibration(Calibration());
    const auto out = Read().controllers_section();
    EXPECT_FLOAT_EQ(out.mod_wheel().min(), 0.387f);
    EXPECT_FLOAT_EQ(out.pitch_wheel().max(), 0.613f);
    EXPECT_FLOAT_EQ(out.joystick_x().min(), 0.133f);
    EXPECT_FLOAT_EQ(out.aftertouch().max(), 1.0f);
}

TEST_F(CalibrationTest, TheTransformsOnTheirExamples)
{
    auto& controllers = Controllers();
    struct Case {
        int input;
        float raw;
        float value;
    };
    // Upper edge of the low dead zone, 1.4 % of the span above the minimum: 0.387 + 0.003164 =
    // 0.390164. The mirrored edge is 0.613 - 0.003164 = 0.609836, so the 0.39016 and 0.60984 in
    // the table lie just outside the live part and clamp to 0 and 1.
    const float pitchLow = 0.387f + 0.226f * 0.014f;
    const Case cases[] = {
        {52, 0.5f, 0.5f},     {52, 0.4888f, 0.5f}, {52, 0.5112f, 0.5f},  {52, pitchLow, 0.0f}, {52, 0.2f, 0.0f},
        {52, 0.7f, 1.0f},     {53, 0.39016f, 0.0f}, {53, 0.60984f, 1.0f}, {53, 0.5f, 0.5f},    {54, 0.0f, 0.0f},
        {54, 1.0f, 1.0f},     {20, 0.3f, 0.3f},     {0, 0.77f, 0.77f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(controllers.TransformInput(c.input, c.raw), c.value, 1e-5f) << c.input << " " << c.raw;
    EXPECT_NEAR(controllers.UntransformInput(53, 0.5f), 0.5f, 1e-6f);
    EXPECT_NEAR(controllers.UntransformInput(52, 0.5f), 0.5f, 1e-6f);
    EXPECT_EQ(controllers.UntransformInput(20, 0.25f), 0.25f);
    // Back and forth off the dead zones.
    for (const float value : {0.1f, 0.3f, 0.7f, 0.9f})
        EXPECT_NEAR(controllers.TransformInput(53, controllers.UntransformInput(53, value)), value, 1e-5f);
    // The joystick: its centre band reads 0.5, beyond the end zones 0 and 1;
    // the X axis comes reversed.
    EXPECT_FLOAT_EQ(controllers.TransformInput(92, (0.126f + 0.885f) / 2.0f), 0.5f);
    EXPECT_FLOAT_EQ(controllers.TransformInput(92, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(controllers.TransformInput(92, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(controllers.TransformInput(91, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(controllers.TransformInput(91, 0.0f), 1.0f);
    EXPECT_NEAR(controllers.TransformInput(91, controllers.UntransformInput(91, 0.8f)), 0.8f, 1e-5f);
}

TEST_F(CalibrationTest, TheInputsReadThroughTheirTransforms)
{
    // 0.39 lies just under the dead zone's edge at 0.390164, so the value is 0 while the raw
    // reading stays.
    Move(53, 0.39f);
    EXPECT_FLOAT_EQ(Input(53)->GetValue(), 0.0f);
    EXPECT_FLOAT_EQ(Input(53)->GetRawValue(), 0.39f);
    Move(53, 0.5f);
    EXPECT_FLOAT_EQ(Input(53)->GetValue(), 0.5f);
}

} // namespace
} // namespace Quorvane::Testing::FrontPanelTesting
