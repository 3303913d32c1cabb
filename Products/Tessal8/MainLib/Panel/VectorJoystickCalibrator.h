#pragma once

#include <string>

#include "Products/Common/MainLib/Panel/ControllerCalibrator.h"
#include "Products/Tessal8/MainLib/Panel/JoystickGraph.h"

namespace Quorvane::Tessal8Panel {

// Calibrates both axes of the vector joystick: circled through its four
// extremes (values at or beyond 0.2 and 0.8 on each axis are the ends), it
// is ready at once; the commit tests both axes' ranges before writing
// either and stores the calibration.
class VectorJoystickCalibrator final : public CommonPanel::ControllerCalibrator {
public:
    static constexpr int kXInput = 91;
    static constexpr int kYInput = 92;
    static constexpr float kLowThreshold = 0.2f;
    static constexpr float kHighThreshold = 0.8f;

    // `page` owns the calibrator (its graph draws while the page is shown).
    VectorJoystickCalibrator(PanelBase* panel, PanelScreenPageBase& page, const PanelRect& area,
                             CommonPanel::CalibrationRecord x, CommonPanel::CalibrationRecord y);

    bool Commit() override;
    void Stop() override { mGraph.Stop(true); }
    int CheckInput(PanelObjectInput* input) override;
    void SetRawInput(bool raw) override;
    void Start() override;
    bool HasRange() override { return mXMinSeen && mXMaxSeen && mYMinSeen && mYMaxSeen; }
    void PromptReturn() override {}
    bool IsAtRest() override { return true; }
    void PromptCommit() override { DrawPromptLines("Press ENTER to", "commit"); }
    void Sample(PanelObjectInput* input, float value) override;
    void SampleFollowUp(PanelObjectInput* input, float value) override;
    void DrawPromptLines(const std::string& first, const std::string& second);

    JoystickGraph& GetGraph() { return mGraph; }
    float GetXMinimum() const { return mXMin; }
    float GetXMaximum() const { return mXMax; }
    float GetYMinimum() const { return mYMin; }
    float GetYMaximum() const { return mYMax; }

    // The records of the joystick axes in the product's controllers section.
    static CommonPanel::CalibrationRecord MakeRecord(PanelBase* panel, int input);

private:
    const CommonPanel::CalibrationRecord mX;
    const CommonPanel::CalibrationRecord mY;
    JoystickGraph mGraph;
    float mXMin = 0.0f;
    float mXMax = 1.0f;
    bool mXMinSeen = false;
    bool mXMaxSeen = false;
    float mYMin = 0.0f;
    float mYMax = 1.0f;
    bool mYMinSeen = false;
    bool mYMaxSeen = false;
};

} // namespace Quorvane::Tessal8Panel
