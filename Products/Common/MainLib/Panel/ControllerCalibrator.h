#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Products/Common/MainLib/Panel/ControllerRangeRule.h"
#include "UI/Panel/PanelRect.h"
#include "UI/Panel/ValueDisplayBar.h"

namespace Quorvane {
class PanelBase;
class PanelObjectInput;
class PanelObjectScreen;
}

namespace Quorvane::CommonPanel {

// The calibration record of one analog controller as a calibrator writes
// it: the controller's rule (minimum span, edge and centre fractions) and
// the range in use, which its sender carries; and how the whole front
// panel's calibration is stored (the product's calibration file), answering
// whether it was written.
struct CalibrationRecord {
    const ControllerRangeRule* rule = nullptr;
    PanelControllerRange* range = nullptr;
    std::function<bool()> save;
};

// Calibrates one analog controller: the technician sweeps it through its
// whole range, brings it back to rest and confirms with ENTER, which checks
// the range and, when it is wide enough, stores it and the calibration of
// the whole panel.
//
// States: 0 idle, 1 sweep (waiting for both ends), 2 return (waiting for the
// rest position), 3 ready (ENTER commits), 4 follow-up (after a commit, for
// a calibrator that has one; none of the product's has).
//
// Threads: the panel's thread (controls, ENTER) and "Edit Transaction" (key
// events), both under the object-tree write lock; drawing under the screen
// lock.
class ControllerCalibrator {
public:
    enum State : std::uint8_t { kIdle = 0, kSweep = 1, kReturn = 2, kReady = 3, kFollowUp = 4 };
    // CheckInput's and the key handler's answers.
    static constexpr int kAccepted = 0;
    static constexpr int kIgnored = 1;
    static constexpr int kWrongInput = 2;
    // TryCommit's answers.
    static constexpr int kNotReady = 0;
    static constexpr int kCommitted = 1;
    static constexpr int kCommitFailed = 2;
    static constexpr int kFollowUpStarted = 3;
    static constexpr int kFollowUpDone = 4;

    ControllerCalibrator(PanelBase* panel, PanelObjectScreen* screen, int layer, const PanelRect& area, std::string name);
    virtual ~ControllerCalibrator() = default;
    ControllerCalibrator(const ControllerCalibrator&) = delete;
    ControllerCalibrator& operator=(const ControllerCalibrator&) = delete;

    // ----- In their order. -----
    // Checks the collected range and, when valid, writes and stores it.
    virtual bool Commit() = 0;
    virtual bool HasFollowUpStage() { return false; }
    virtual void Stop() {}
    virtual int CheckInput(PanelObjectInput* input) = 0;
    virtual void SetRawInput(bool raw) = 0;
    virtual void Start() = 0;
    virtual bool HasRange() = 0;
    virtual void PromptReturn() = 0;
    virtual bool IsAtRest() = 0;
    virtual void PromptCommit() = 0;
    virtual void OnFollowUpStage() {}
    virtual void Sample(PanelObjectInput* input, float value) = 0;
    virtual void SampleFollowUp(PanelObjectInput* input, float value) {}
    virtual int HandleKeyEvent(bool down, int note, int velocity) { return kIgnored; }

    // ----- Driving. -----
    // Raw input on, state 1, Start.
    void Begin();
    // Stop, raw input off, state 0.
    void End();
    int ProcessAnalogInput(PanelObjectInput* input, float value);
    int ProcessKeyInput(bool down, int note, int velocity);
    int TryCommit();
    // The state machine after a sample or key that the calibrator used.
    void Advance();

    // The name at the area's top left in font 1, over the cleared area.
    void DrawHeader();
    // `text` in the prompt row below the name, font 1.
    void DrawPrompt(const std::string& text);

    State GetState() const { return mState; }
    void SetState(State state) { mState = state; }
    const std::string& GetName() const { return mName; }
    const PanelRect& GetArea() const { return mArea; }
    int GetLayer() const { return mLayer; }
    PanelBase* GetPanel() const { return mPanel; }
    PanelObjectScreen* GetScreen() const { return mScreen; }
    // The prompt drawn last (tests).
    const std::string& GetPrompt() const { return mPrompt; }

protected:
    // The input of the panel at `index`; null when there is none.
    PanelObjectInput* Input(int index) const;

private:
    PanelBase* const mPanel;
    PanelObjectScreen* const mScreen;
    const int mLayer;
    const PanelRect mArea;
    const std::string mName;
    State mState = kIdle;
    std::string mPrompt;
};

// The end-points test and commit of a linear controller (the wheels and the
// aftertouch): the controller's current range is replaced by (minimum,
// centre, maximum) when the rule's minimum-span test passes and the whole
// panel's calibration is then stored; a failed store puts the range back.
// False when the test fails or the store does.
bool CommitCalibration(const CalibrationRecord& record, float minimum, float centre, float maximum);

// A calibrator of one analog control with a value bar: both ends of its
// range are seen when a value at or below the low threshold and one at or
// above the high threshold arrived; the ends keep the extremes seen.
class LinearCalibratorBase : public ControllerCalibrator {
public:
    LinearCalibratorBase(PanelBase* panel, PanelObjectScreen* screen, int layer, const PanelRect& area,
                         std::string name, int controlId, float lowThreshold, float highThreshold,
                         CalibrationRecord record);
    ~LinearCalibratorBase() override;

    void Stop() override;
    int CheckInput(PanelObjectInput* input) override;
    void SetRawInput(bool raw) override;
    void Start() override;
    bool HasRange() override { return mMinimumSeen && mMaximumSeen; }
    void PromptCommit() override { DrawPrompt("Press ENTER to commit"); }
    void Sample(PanelObjectInput* input, float value) override;
    virtual void ShowReturnMarkers() = 0;

    int GetControlId() const { return mControlId; }
    float GetLowThreshold() const { return mLowThreshold; }
    float GetHighThreshold() const { return mHighThreshold; }
    float GetMinimum() const { return mMinimum; }
    float GetMaximum() const { return mMaximum; }
    bool IsMinimumSeen() const { return mMinimumSeen; }
    bool IsMaximumSeen() const { return mMaximumSeen; }
    ValueDisplayBar& GetBar() { return mBar; }
    const CalibrationRecord& GetRecord() const { return mRecord; }

protected:
    // The control's current value; false when the control does not exist.
    bool CurrentValue(float& value) const;
    void ClearEnds() { mMinimumSeen = mMaximumSeen = false; }

private:
    const int mControlId;
    const float mLowThreshold;
    const float mHighThreshold;
    const CalibrationRecord mRecord;
    ValueDisplayBar mBar;
    float mMinimum = 0.0f;
    float mMaximum = 1.0f;
    bool mMinimumSeen = false;
    bool mMaximumSeen = false;
};

// The thresholds of the linear calibrators' controls.
namespace AnalogControllerValues {
struct PitchWheel {
    static constexpr float kLowThreshold = 0.4f;
    static constexpr float kHighThreshold = 0.6f;
};
struct ModWheel {
    static constexpr float kLowThreshold = 0.4f;
    static constexpr float kHighThreshold = 0.6f;
};
struct Aftertouch {
    static constexpr float kLowThreshold = 0.05f;
    static constexpr float kHighThreshold = 0.85f;
};
} // namespace AnalogControllerValues

template <class Traits, int ControlId>
class LinearCalibrator : public LinearCalibratorBase {
public:
    static constexpr int kControlId = ControlId;

    LinearCalibrator(PanelBase* panel, PanelObjectScreen* screen, int layer, const PanelRect& area, std::string name,
                     CalibrationRecord record)
        : LinearCalibratorBase(panel, screen, layer, area, std::move(name), ControlId, Traits::kLowThreshold,
                               Traits::kHighThreshold, std::move(record))
    {
    }
};

// The pitch wheel: it rests at its centre (the middle of the range seen, ±
// 2.5 % of it), which the commit takes as the centre.
class PitchWheelCalibrator final : public LinearCalibrator<AnalogControllerValues::PitchWheel, 52> {
public:
    static constexpr float kRestZone = 0.025f;

    PitchWheelCalibrator(PanelBase* panel, PanelObjectScreen* screen, int layer, const PanelRect& area,
                         CalibrationRecord record);

    bool Commit() override;
    void PromptReturn() override;
    bool IsAtRest() override;
    void ShowReturnMarkers() override;
    float GetCentre() const { return mCentre; }

private:
    float mCentre = 0.5f;
};

// The mod wheel: it rests at its minimum (at or below 0.4).
class ModWheelCalibrator final : public LinearCalibrator<AnalogControllerValues::ModWheel, 53> {
public:
    ModWheelCalibrator(PanelBase* panel, PanelObjectScreen* screen, int layer, const PanelRect& area,
                       CalibrationRecord record);

    bool Commit() override;
    void PromptReturn() override;
    bool IsAtRest() override;
    void ShowReturnMarkers() override;
};

// The keyboard's aftertouch: in key mode the pressure counts only while the
// key of note 60 is held (and another key is a wrong one); it rests when the
// pressure is back at or below 0.05 and, in key mode, every key is up.
class AftertouchCalibrator final : public LinearCalibrator<AnalogControllerValues::Aftertouch, 54> {
public:
    static constexpr int kKeyNote = 60;

    AftertouchCalibrator(PanelBase* panel, PanelObjectScreen* screen, int layer, const PanelRect& area,
                         std::string name, bool keyMode, CalibrationRecord record);

    bool Commit() override;
    int CheckInput(PanelObjectInput* input) override;
    void Start() override;
    bool HasRange() override;
    void PromptReturn() override;
    bool IsAtRest() override;
    void ShowReturnMarkers() override;
    int HandleKeyEvent(bool down, int note, int velocity) override;

    bool IsKeyMode() const { return mKeyMode; }
    bool IsKeyHeld() const { return mKeyHeld; }
    int GetOtherKeysHeld() const { return mOtherKeys; }

private:
    const bool mKeyMode;
    bool mKeyHeld = false;
    int mOtherKeys = 0;
};

} // namespace Quorvane::CommonPanel
