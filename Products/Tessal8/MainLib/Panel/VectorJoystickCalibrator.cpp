/*
 * Measures how far the vector joystick travels on both axes and turns that into their ranges.
 * Start clears the seen flags, Sample widens the ends as the stick is circled, and once HasRange
 * finds all four ends Commit may write. MakeRecord ties each axis to its rule, its live range and
 * the save call, so Commit changes the panel's own ranges through pointers and must put them back
 * if saving fails. SampleFollowUp only moves the graph.
 */
#include "Products/Tessal8/MainLib/Panel/VectorJoystickCalibrator.h"

#include "Products/Common/MainLib/Panel/CalibrationPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8FrontPanel.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelScreenPageBase.h"

namespace Quorvane::Tessal8Panel {

namespace {

// Extends the end seen on one axis.
void SampleAxis(float value, float& minimum, bool& minimumSeen, float& maximum, bool& maximumSeen)
{
    // The first value at or below 0.2 replaces whatever is stored, because the old number may come
    // from an earlier run; after that only a lower one counts. 0.18, 0.05, 0.11 leaves 0.05.
    if (value <= VectorJoystickCalibrator::kLowThreshold && (!minimumSeen || value < minimum)) {
        minimum = value;
        minimumSeen = true;
    }
    if (value >= VectorJoystickCalibrator::kHighThreshold && (!maximumSeen || value > maximum)) {
        maximum = value;
        maximumSeen = true;
    }
}

} // namespace

CommonPanel::CalibrationRecord VectorJoystickCalibrator::MakeRecord(PanelBase* panel, int input)
{
    CommonPanel::CalibrationRecord record;
    auto* frontPanel = dynamic_cast<FrontPanel*>(panel);
    // Another kind of panel or input gets a record with neither rule nor range filled in, which
    // Commit tests for before using them.
    if (frontPanel == nullptr || (input != kXInput && input != kYInput))
        return record;
    Tessal8ControllersSection& controllers = frontPanel->GetTessal8Controllers();
    record.rule = &controllers.GetJoystickRule(input);
    record.range = &controllers.GetJoystickSender(input).GetRange();
    record.save = [panel] { return CommonPanel::CalibrationPage::SaveCalibration(panel); };
    return record;
}

VectorJoystickCalibrator::VectorJoystickCalibrator(PanelBase* panel, PanelScreenPageBase& page, const PanelRect& area,
                                                   CommonPanel::CalibrationRecord x, CommonPanel::CalibrationRecord y)
    : ControllerCalibrator(panel, page.GetScreen(), 0, area, "VECTOR JOYSTICK")
    , mX(std::move(x))
    , mY(std::move(y))
    , mGraph(page, false, kLowThreshold, kHighThreshold, kLowThreshold, kHighThreshold)
{
}

int VectorJoystickCalibrator::CheckInput(PanelObjectInput* input)
{
    return input != nullptr && (input->GetIndex() == kXInput || input->GetIndex() == kYInput) ? kAccepted
                                                                                                : kWrongInput;
}

void VectorJoystickCalibrator::SetRawInput(bool raw)
{
    for (const int index : {kXInput, kYInput}) {
        if (PanelObjectInput* input = Input(index))
            input->SetTransformBypassed(raw);
    }
}

void VectorJoystickCalibrator::DrawPromptLines(const std::string& first, const std::string& second)
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    const int font = screen->GetFont();
    screen->SetFont(1);
    screen->DrawText(first, PanelRect{1, 24, 72, 10}, 0, true, false, false);
    screen->DrawText(second, PanelRect{1, 34, 72, 10}, 0, true, false, false);
    screen->SetFont(font);
}

void VectorJoystickCalibrator::Start()
{
    // Only the flags are reset; the old minima and maxima stay until the first end value
    // overwrites them.
    mXMinSeen = mXMaxSeen = mYMinSeen = mYMaxSeen = false;
    DrawHeader();
    mGraph.Redraw();
    if (PanelObjectInput* x = Input(kXInput))
        mGraph.SetX(x->GetValue());
    if (PanelObjectInput* y = Input(kYInput))
        mGraph.SetY(y->GetValue());
    DrawPromptLines("Circle through", "A-B-C-D-A");
}

void VectorJoystickCalibrator::Sample(PanelObjectInput* input, float value)
{
    // Anything that is not X is taken as Y, so call this only with inputs CheckInput has accepted.
    if (input->GetIndex() == kXInput) {
        mGraph.SetX(value);
        SampleAxis(value, mXMin, mXMinSeen, mXMax, mXMaxSeen);
    } else {
        mGraph.SetY(value);
        SampleAxis(value, mYMin, mYMinSeen, mYMax, mYMaxSeen);
    }
}

void VectorJoystickCalibrator::SampleFollowUp(PanelObjectInput* input, float value)
{
    if (input->GetIndex() == kXInput)
        mGraph.SetX(value);
    else
        mGraph.SetY(value);
}

bool VectorJoystickCalibrator::Commit()
{
    if (Input(kXInput) == nullptr || Input(kYInput) == nullptr || !HasRange())
        return false;
    if (mX.rule == nullptr || mX.range == nullptr || mY.rule == nullptr || mY.range == nullptr)
        return false;
    // The centre is the midpoint of the ends, not a measured rest position: 0.04 and 0.92 give
    // 0.48.
    const float xCentre = (mXMin + mXMax) / 2.0f;
    const float yCentre = (mYMin + mYMax) / 2.0f;
    // Both axes pass before either is written.
    if (!mX.rule->IsValid(mXMin, xCentre, mXMax) || !mY.rule->IsValid(mYMin, yCentre, mYMax))
        return false;
    const PanelControllerRange xBefore = *mX.range;
    const PanelControllerRange yBefore = *mY.range;
    mX.rule->SetRange(*mX.range, mXMin, xCentre, mXMax);
    mY.rule->SetRange(*mY.range, mYMin, yCentre, mYMax);
    // MakeRecord gives both axes the same save call, so running X's covers Y too. A missing or
    // failed save restores both ranges, so no unsaved calibration stays in use.
    if (mX.save && mX.save())
        return true;
    *mX.range = xBefore;
    *mY.range = yBefore;
    return false;
}

} // namespace Quorvane::Tessal8Panel
