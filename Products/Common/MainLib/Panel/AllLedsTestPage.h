#pragma once

#include <cstdint>
#include <memory>

#include "Products/Common/MainLib/Panel/FactoryTestPageBase.h"
#include "System/SharedThreadTimer.h"

namespace Quorvane::CommonPanel {

// The all-LED test: every LED on, then (Step 16) every LED off, then,
// with a table of colour LEDs, each of them in green and then in blue, one
// after another, until Step 16 ends the page after a whole pass.
class AllLedsTestPage : public FactoryTestPageBase {
public:
    static constexpr int kStep16Input = 51;
    static constexpr int kLongStepMs = 500;
    static constexpr int kShortStepMs = 150;
    static constexpr int kOffFadeMs = 250;

    enum State : std::uint8_t { kIdle = 0, kAllOn = 1, kAllOff = 3, kCycle = 4 };

    struct RgbLedTestStep {
        int ledIndex;
        std::uint8_t longStep;
    };

    AllLedsTestPage(PanelBase* panel, PanelObjectScreen* screen, const RgbLedTestStep* steps, unsigned count);
    ~AllLedsTestPage() override;

    void ActivatePage() override;
    void DeactivatePage() override;
    void Draw() override;
    bool HandleSwitch(PanelObjectInput* input, bool pressed) override;
    void StartCycle();
    void CycleTick();
    void LightStep();

    State GetState() const { return mState; }
    bool IsCompleted() const { return mCompleted; }
    int GetPhase() const { return mPhase; }
    unsigned GetStepIndex() const { return mStepIndex; }
    // The time of the step shown now.
    int StepTimeMs() const;

private:
    State mState = kIdle;
    const RgbLedTestStep* const mSteps;
    const unsigned mCount;
    bool mCompleted = false;
    int mPhase = 0;  // 0 green, 1 blue
    unsigned mStepIndex = 0;
    ServerObject mToken{""};
    std::unique_ptr<SharedThreadTimer> mTimer;
};

} // namespace Quorvane::CommonPanel
