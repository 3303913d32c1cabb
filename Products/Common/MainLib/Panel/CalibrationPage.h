#pragma once

#include <memory>
#include <vector>

#include "Products/Common/MainLib/Panel/ControllerCalibrator.h"
#include "Products/Common/MainLib/Panel/FactoryTestPageBase.h"

namespace Quorvane::CommonPanel {

// The factory test page that calibrates the analog controllers one after
// another: Increment and Decrement move between the calibrators (dropping
// the range collected), ENTER commits the current one ("Calibration OK", or
// "ERROR: Calibration failed" when the range is too narrow or the
// calibration could not be stored), and the last one's commit ends the page
// ("Calibration complete"). Other analog controls and keys report
// "ERROR: Incorrect input".
class CalibrationPage : public FactoryTestPageBase {
public:
    static constexpr int kDecrementInput = 6;
    static constexpr int kIncrementInput = 7;
    static constexpr int kEnterInput = 9;
    // Every calibrator of the page draws in this area, on layer 0.
    static constexpr PanelRect kArea{1, 13, 126, 55};

    CalibrationPage(PanelBase* panel, PanelObjectScreen* screen);
    ~CalibrationPage() override;

    // Appends the pitch wheel's, the mod wheel's and, with aftertouch, the
    // aftertouch's calibrator (in key mode).
    void AddControllerCalibrators();
    // Takes ownership.
    void AddCalibrator(std::unique_ptr<ControllerCalibrator> calibrator);

    void SelectCalibrator(int index);
    void SelectNextCalibrator();
    void SelectPreviousCalibrator();

    void ActivatePage() override;
    void DeactivatePage() override;
    // The current calibrator draws the page's area.
    void Draw() override {}
    bool HandleSwitch(PanelObjectInput* input, bool pressed) override;
    bool HandleAnalog(PanelObjectInput* input, float value) override;
    void HandleKeyEvent(bool down, int note, int velocity) override;

    int GetCalibratorIndex() const { return mIndex; }
    int GetCalibratorCount() const { return static_cast<int>(mCalibrators.size()); }
    ControllerCalibrator* GetCalibrator(int index) const;
    ControllerCalibrator* GetCurrentCalibrator() const { return GetCalibrator(mIndex); }
    KeyListener& GetKeyListener() { return mKeyListener; }

    // The record of the controller at `input` (52 pitch wheel, 53 mod wheel,
    // 54 aftertouch) in the front panel's controllers section, stored
    // through the product; empty without them.
    static CalibrationRecord MakeRecord(PanelBase* panel, int input);
    // Stores the whole front panel's calibration through the product.
    static bool SaveCalibration(PanelBase* panel);

private:
    void ReportIncorrectInput();

    KeyListener mKeyListener{*this};
    std::vector<std::unique_ptr<ControllerCalibrator>> mCalibrators;
    int mIndex = -1;
};

} // namespace Quorvane::CommonPanel
