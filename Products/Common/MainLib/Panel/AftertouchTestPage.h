/*
 * Keeps the latest key and pressure state beside the test's position, so that either kind of event
 * can complete a step.
 */
#pragma once

#include <array>

#include "Products/Common/MainLib/Panel/FactoryTestPageBase.h"
#include "UI/Panel/ValueDisplayBar.h"

namespace Quorvane::CommonPanel {

// The aftertouch test: full pressure (the calibrated 1.0) and release
// (exactly 0.0) on each of two keys, the key held down.
class AftertouchTestPage : public FactoryTestPageBase {
public:
    static constexpr int kAftertouchInput = 54;
    // Tested in this order; mKeyIndex points into it.
    static constexpr std::array<int, 2> kKeys{60, 61};

    AftertouchTestPage(PanelBase* panel, PanelObjectScreen* screen);
    ~AftertouchTestPage() override;

    void ActivatePage() override;
    void DeactivatePage() override;
    void Draw() override;
    bool HandleAnalog(PanelObjectInput* input, float value) override;
    void HandleKeyEvent(bool down, int note, int velocity) override;
    void DrawPrompt();
    // Checks the stored state against the current phase; does nothing while it does not fit.
    void Advance();

    int GetKeyIndex() const { return mKeyIndex; }
    int GetPhase() const { return mPhase; }
    const std::string& GetPrompt() const { return mPrompt; }
    KeyListener& GetKeyListener() { return mKeyListener; }

private:
    // Back to phase 0 for the current key; the caller sets mKeyIndex beforehand.
    void Restart();

    KeyListener mKeyListener{*this};
    int mKeyIndex = 0;
    // 0 waits for full pressure, 1 for release.
    int mPhase = 0;
    bool mKeyHeld = false;
    float mValue = 0.0f;
    ValueDisplayBar mBar;
    std::string mPrompt;
};

} // namespace Quorvane::CommonPanel
