#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Products/Common/MainLib/Panel/FactoryTestPageBase.h"
#include "Products/Common/MainLib/Panel/FactoryTestScreenPage.h"
#include "System/SharedThreadTimer.h"
#include "UI/Panel/PanelSettlingDelays.h"
#include "UI/Panel/ValueDisplayBar.h"

namespace Quorvane::CommonPanel {

// What the control tests share: a task owner for the work their timers
// hand on (run on "Edit Transaction" while the page is shown), a number
// redrawn at most every 20 ms, and the error popup of a wrong control.
class ControlTestPageBase : public FactoryTestPageBase {
public:
    static constexpr int kNumberRedrawMs = 20;
    static constexpr const char* kIncorrectInput = "ERROR: Incorrect input";

    ControlTestPageBase(PanelBase* panel, PanelObjectScreen* screen);
    ~ControlTestPageBase() override;

    // The number's redraw, 20 ms from the first change after the last one.
    void StartNumberTimer();
    void StopNumberTimer();
    virtual void DrawNumber() {}

    FactoryTestScreenPage::PopupMessageConfirmError& GetErrorPopup() { return mErrorPopup; }
    // The error popup's title and detail, unless it shows already.
    void ShowError(const std::string& title, const std::string& detail);
    // The name of input `index` in the panel's input table.
    std::string InputName(int index) const;

protected:
    // Posts `work` with the page's token; it runs only while the page is
    // shown.
    void Post(std::function<void()> work);
    void HideErrorPopup();

    ServerObject mTaskOwner{""};
    FactoryTestScreenPage::PopupMessageConfirmError mErrorPopup;
    std::unique_ptr<SharedThreadTimer> mNumberTimer;
    // `sync` waits for the number's redraw.
    std::unique_ptr<PanelSettlingDelays::Entry> mNumberSettling;
};

// The knob test: each knob of the table turned fully clockwise, then fully
// counterclockwise; a value that jumps by more than 20 is an error.
class KnobTestPage : public ControlTestPageBase {
public:
    struct KnobTestStep {
        int input;
        const char* name;
    };
    static constexpr int kJumpLimit = 20;

    KnobTestPage(PanelBase* panel, PanelObjectScreen* screen, const KnobTestStep* steps, int count);
    ~KnobTestPage() override;

    void ActivatePage() override;
    void DeactivatePage() override;
    void Draw() override;
    bool HandleSwitch(PanelObjectInput* input, bool pressed) override;
    bool HandleAnalog(PanelObjectInput* input, float value) override;
    void DrawNumber() override;

    // 0 at or below 0, 100 at or above 1, else floor(x * 99) + 1 within 1 to 99.
    static int KnobValue(float position);
    int GetStep() const { return mStep; }
    int GetPhase() const { return mPhase; }
    int GetValue() const { return mValue; }

private:
    void SetFromPosition(float position);
    void DrawPrompt();

    const KnobTestStep* const mSteps;
    const int mCount;
    int mStep = 0;
    int mValue = 0;
    bool mSeen = false;
    int mPhase = 0;
    ValueDisplayBar mBar;
};

// The value encoder turned 24 steps clockwise, then 24 counterclockwise.
class RotaryEncoderTestPage : public ControlTestPageBase {
public:
    static constexpr int kSteps = 24;
    static constexpr int kValueEncoderInput = 1;
    static constexpr int kResetInput = 2;

    RotaryEncoderTestPage(PanelBase* panel, PanelObjectScreen* screen);

    void ActivatePage() override;
    void DeactivatePage() override;
    void Draw() override;
    bool HandleSwitch(PanelObjectInput* input, bool pressed) override;
    bool HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta) override;
    void DrawNumber() override;

    int GetPhase() const { return mPhase; }
    int GetCount() const { return mCount; }

private:
    int Target() const { return mPhase == 1 ? kSteps : -kSteps; }

    int mPhase = 0;
    int mCount = 0;
};

// One row of the switch and LED test.
struct SwitchLedTestStep {
    int switchIndex;
    int ledIndex;  // -1: every LED
    const char* switchName;
    const char* ledName;
};

// Each switch of the table pressed alone and released, while the row's LED
// lights; a wrong switch makes the row repeat.
class SwitchLedTestPage : public ControlTestPageBase {
public:
    SwitchLedTestPage(PanelBase* panel, PanelObjectScreen* screen, const SwitchLedTestStep* steps, int count);

    void ActivatePage() override;
    void DeactivatePage() override;
    void Draw() override;
    bool HandleSwitch(PanelObjectInput* input, bool pressed) override;
    // (level, level, level) on every LED, colour or not.
    void SetAllLeds(int fadeMs, float level);

    int GetRow() const { return mRow; }
    bool IsAwaitingRelease() const { return mAwaitingRelease; }

private:
    void SetRowLed(float level);
    bool Error(bool pressed, int index);

    const SwitchLedTestStep* const mSteps;
    const int mCount;
    int mRow = 0;
    bool mAwaitingRelease = false;
    bool mShiftHeld = false;
    bool mAdvance = true;
    std::vector<int> mHeld;
};

// The pitch wheel to its maximum, its minimum and back to its centre
// (exactly 0.5 for 200 ms), then the mod wheel to its maximum and minimum.
class WheelTestPage : public ControlTestPageBase {
public:
    static constexpr int kWheels[2] = {52, 53};
    static constexpr int kCentreMs = 200;
    static constexpr double kErrorQuietMs = 1000.0;

    WheelTestPage(PanelBase* panel, PanelObjectScreen* screen);
    ~WheelTestPage() override;

    void ActivatePage() override;
    void DeactivatePage() override;
    void Draw() override;
    bool HandleSwitch(PanelObjectInput* input, bool pressed) override;
    bool HandleAnalog(PanelObjectInput* input, float value) override;

    int GetWheel() const { return mWheel; }
    int GetPhase() const { return mPhase; }
    SharedThreadTimer& GetCentreTimer() { return *mCentreTimer; }

private:
    void SetUpWheel();
    void NextWheel();
    void DrawPrompt();

    int mWheel = 0;
    float mValue = 0.0f;
    double mStepTime = 0.0;
    int mPhase = 0;
    ValueDisplayBar mBar;
    std::unique_ptr<SharedThreadTimer> mCentreTimer;
};

// The damper pedal: plugged in, pressed and released (its value shown), and
// unplugged.
class PedalTestPage : public ControlTestPageBase {
public:
    static constexpr int kOnValue = 80;
    static constexpr double kDetectWindowMs = 100.0;

    // The key-scanner board's pedal reports, handed to the page as tasks.
    class PedalListener : public KeyListener {
    public:
        explicit PedalListener(PedalTestPage& page) : KeyListener(page), mPage(page) {}
        void HandleDamperPedal(float position) override;
        void HandleDamperPedalDetect(bool connected, zarnPiBoard::PedalPolarity polarity) override;

    private:
        PedalTestPage& mPage;
    };

    PedalTestPage(PanelBase* panel, PanelObjectScreen* screen);
    ~PedalTestPage() override;

    void ActivatePage() override;
    void DeactivatePage() override;
    void Draw() override;
    bool HandleSwitch(PanelObjectInput* input, bool pressed) override;
    void DrawNumber() override;

    // The pedal reports (on the panel's side).
    void PedalDetected(bool connected, int polarity);
    void PedalMoved(float position);
    // The 7-bit pedal value of a position.
    static int PedalValue(float position);

    int GetState() const { return mState; }
    PedalListener& GetPedalListener() { return mListener; }

private:
    PedalListener mListener{*this};
    int mState = 0;
    bool mConnected = false;
    int mPolarity = 0;
    bool mSeen = false;
    int mLastValue = 0;
    double mActivationTime = 0.0;
    ValueDisplayBar mBar;
};

} // namespace Quorvane::CommonPanel
