/*
 * Runs a list of controller calibrators one at a time and passes the panel's input to the current
 * one. mIndex selects it, with -1 for none; SelectCalibrator ends the old calibrator before it
 * begins the new one. Wheel, pressure and key events feed the current calibrator, while
 * HandleSwitch moves through the list or commits, and the outcome of the commit decides the
 * message and the next step. MakeRecord connects a calibrator to the live rule and range in the
 * controllers section.
 */
#include "Products/Common/MainLib/Panel/CalibrationPage.h"

#include "Engine/Context/Context.h"
#include "Engine/Product/ProductBaseWithBonjour.h"
#include "Products/Common/MainLib/Panel/ControllersSection.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "UI/Panel/PanelObjectInput.h"

namespace Quorvane::CommonPanel {

namespace {

constexpr const char* kCalibrationOk = "Calibration OK";
constexpr const char* kCalibrationFailed = "ERROR: Calibration failed";
constexpr const char* kCalibrationComplete = "Calibration complete";
constexpr const char* kIncorrectInput = "ERROR: Incorrect input";

} // namespace

CalibrationPage::CalibrationPage(PanelBase* panel, PanelObjectScreen* screen) : FactoryTestPageBase(panel, screen)
{
    SetTitle("Calibration");
}

CalibrationPage::~CalibrationPage()
{
    // The listener holds a reference to this page, so it is uninstalled before the calibrators and
    // the page go away.
    mKeyListener.Uninstall();
    if (ControllerCalibrator* current = GetCurrentCalibrator())
        current->Stop();
}

bool CalibrationPage::SaveCalibration(PanelBase* panel)
{
    if (panel == nullptr)
        return false;
    ProductBaseWithBonjour* product = ProductBaseWithBonjour::Find(panel->GetEngineContext());
    return product != nullptr && product->SaveCalibration();
}

// The record points straight at the rule and range inside the controllers section, so that section
// must outlive the calibrator that uses the record.
CalibrationRecord CalibrationPage::MakeRecord(PanelBase* panel, int input)
{
    CalibrationRecord record;
    auto* frontPanel = dynamic_cast<FrontPanel*>(panel);
    ControllersSection* controllers = frontPanel != nullptr ? frontPanel->GetControllersSection() : nullptr;
    if (controllers == nullptr)
        return record;
    switch (input) {
    case ControllersSection::kPitchWheelInput:
        record.rule = &controllers->GetPitchWheelRule();
        record.range = &controllers->GetPitchBendSender().GetRange();
        break;
    case ControllersSection::kModWheelInput:
        record.rule = &controllers->GetModWheelRule();
        record.range = &controllers->GetModWheelSender().GetRange();
        break;
    case ControllersSection::kAftertouchInput:
        record.rule = &controllers->GetAftertouchRule();
        record.range = &controllers->GetAftertouchSender().GetRange();
        break;
    default:
        // Leaves before `save` is set, so an unknown input yields a record with no rule, range or
        // save function assigned here.
        return record;
    }
    // Captures the bare panel pointer: the panel must still exist when the calibrator saves.
    record.save = [panel] { return SaveCalibration(panel); };
    return record;
}

void CalibrationPage::AddCalibrator(std::unique_ptr<ControllerCalibrator> calibrator)
{
    // Null is dropped, so an index within the count leads to a real calibrator.
    if (calibrator != nullptr)
        mCalibrators.push_back(std::move(calibrator));
}

// The order of the calls is the order in which the page steps through the controllers.
void CalibrationPage::AddControllerCalibrators()
{
    PanelBase* panel = GetPanel();
    AddCalibrator(std::make_unique<PitchWheelCalibrator>(panel, GetScreen(), 0, kArea,
                                                         MakeRecord(panel, ControllersSection::kPitchWheelInput)));
    AddCalibrator(std::make_unique<ModWheelCalibrator>(panel, GetScreen(), 0, kArea,
                                                       MakeRecord(panel, ControllersSection::kModWheelInput)));
    ProductBaseWithBonjour* product = panel != nullptr ? ProductBaseWithBonjour::Find(panel->GetEngineContext()) : nullptr;
    if (product != nullptr && product->HasAftertouch())
        AddCalibrator(std::make_unique<AftertouchCalibrator>(panel, GetScreen(), 0, kArea, "AFTERTOUCH", true,
                                                             MakeRecord(panel, ControllersSection::kAftertouchInput)));
}

ControllerCalibrator* CalibrationPage::GetCalibrator(int index) const
{
    // An index out of range gives null, which is how an mIndex of -1 comes to mean that no
    // calibrator is current.
    return index >= 0 && index < GetCalibratorCount() ? mCalibrators[static_cast<std::size_t>(index)].get() : nullptr;
}

void CalibrationPage::SelectCalibrator(int index)
{
    // End belongs to the old index, so it is called before mIndex moves.
    if (ControllerCalibrator* current = GetCurrentCalibrator())
        current->End();
    mIndex = index;
    if (ControllerCalibrator* next = GetCurrentCalibrator())
        next->Begin();
}

void CalibrationPage::SelectNextCalibrator()
{
    if (mCalibrators.empty())
        return;
    // Wraps round: with three calibrators, 2 goes to 0, and -1 starts at 0.
    SelectCalibrator(mIndex < 0 || mIndex + 1 >= GetCalibratorCount() ? 0 : mIndex + 1);
}

void CalibrationPage::SelectPreviousCalibrator()
{
    if (mCalibrators.empty())
        return;
    // With three calibrators, both 0 and -1 go to 2.
    SelectCalibrator(mIndex <= 0 ? GetCalibratorCount() - 1 : mIndex - 1);
}

void CalibrationPage::ActivatePage()
{
    // Reset first, so that SelectNextCalibrator begins with calibrator 0 and has no old one to
    // end.
    mIndex = -1;
    FactoryTestPageBase::ActivatePage();
    mKeyListener.Install();
    SelectNextCalibrator();
}

void CalibrationPage::DeactivatePage()
{
    if (ControllerCalibrator* current = GetCurrentCalibrator())
        current->End();
    // From here a key event finds no current calibrator and is ignored.
    mIndex = -1;
    mKeyListener.Uninstall();
    FactoryTestPageBase::DeactivatePage();
}

void CalibrationPage::ReportIncorrectInput()
{
    // A message already on screen, such as the result of a commit, is not replaced by further
    // wrong input.
    if (!IsMessageShown())
        ShowMessage(kIncorrectInput);
}

bool CalibrationPage::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    ControllerCalibrator* current = GetCurrentCalibrator();
    PanelBase* panel = GetPanel();
    // Releases and shifted presses are left to others.
    if (current == nullptr || !pressed || input == nullptr || (panel != nullptr && panel->IsShifted()))
        return false;
    switch (input->GetIndex()) {
    case kIncrementInput:
        SelectNextCalibrator();
        return true;
    case kDecrementInput:
        SelectPreviousCalibrator();
        return true;
    case kEnterInput:
        break;
    default:
        return false;
    }
    // Read before the commit is handled, because SelectNextCalibrator changes mIndex and would
    // wrap from the last one to 0.
    const bool last = mIndex == GetCalibratorCount() - 1;
    switch (current->TryCommit()) {
    case ControllerCalibrator::kCommitted:
        if (last) {
            Finish(kCalibrationComplete);
        } else {
            ShowMessage(kCalibrationOk);
            SelectNextCalibrator();
        }
        break;
    // mIndex stays, so ENTER can try the same calibrator again.
    case ControllerCalibrator::kCommitFailed:
        ShowMessage(kCalibrationFailed);
        break;
    // The calibrator has a second stage: the page stays on it until a later ENTER returns
    // kFollowUpDone.
    case ControllerCalibrator::kFollowUpStarted:
        ShowMessage(kCalibrationOk);
        break;
    // No message here when another calibrator follows, since "Calibration OK" was shown when the
    // follow-up started.
    case ControllerCalibrator::kFollowUpDone:
        if (last)
            Finish(kCalibrationComplete);
        else
            SelectNextCalibrator();
        break;
    default:
        break;
    }
    return true;
}

bool CalibrationPage::HandleAnalog(PanelObjectInput* input, float value)
{
    ControllerCalibrator* current = GetCurrentCalibrator();
    if (current == nullptr)
        return false;
    if (current->ProcessAnalogInput(input, value) == ControllerCalibrator::kWrongInput)
        ReportIncorrectInput();
    // While a calibrator is current the input counts as handled, even when it was the wrong
    // control.
    return true;
}

void CalibrationPage::HandleKeyEvent(bool down, int note, int velocity)
{
    ControllerCalibrator* current = GetCurrentCalibrator();
    if (current == nullptr)
        return;
    if (current->ProcessKeyInput(down, note, velocity) == ControllerCalibrator::kWrongInput)
        ReportIncorrectInput();
}

} // namespace Quorvane::CommonPanel
