#pragma once

#include <set>
#include <string>

#include "Products/Common/MainLib/Panel/FactoryTestPageBase.h"
#include "UI/Panel/ValueDisplayBar.h"

namespace Quorvane {
class TestSignalGenerator;
}

namespace Quorvane::CommonPanel {

// The keyboard test: every key once, from the highest down, each with a
// velocity from 20 to 100 and sounding the test tone at its pitch (-24 dB)
// while it is held; up to three keys may be held together.
class KeyboardTestPage : public FactoryTestPageBase {
public:
    static constexpr int kLowestVelocity = 20;
    static constexpr int kHighestVelocity = 100;
    static constexpr int kMaxHeldBeforeNext = 2;
    static constexpr int kKeyScannerProgram = 3;
    static constexpr float kToneLevelDb = -24.0f;

    KeyboardTestPage(PanelBase* panel, PanelObjectScreen* screen);
    ~KeyboardTestPage() override;

    void ActivatePage() override;
    void DeactivatePage() override;
    void Draw() override;
    void HandleKeyEvent(bool down, int note, int velocity) override;
    void DrawPrompt();
    void DrawKeyInfo(int note, int velocity);
    void ClearKeyInfo();
    void StartTone(int note);
    void StopTone();

    // 440 x 2^((note - 69) / 12), to the nearest hertz.
    static int ToneFrequency(int note);
    int GetLowestNote() const { return mLowestNote; }
    int GetKeyCount() const { return mKeyCount; }
    int GetExpectedNote() const { return mExpectedNote; }
    int GetSoundingNote() const { return mSoundingNote; }
    const std::set<int>& GetHeldNotes() const { return mHeld; }
    const std::string& GetPrompt() const { return mPrompt; }
    KeyListener& GetKeyListener() { return mKeyListener; }

private:
    TestSignalGenerator* GetGenerator() const;
    bool IsDone() const { return mExpectedNote < mLowestNote; }

    KeyListener mKeyListener{*this};
    int mLowestNote = 36;
    int mKeyCount = 61;
    int mExpectedNote = 96;
    std::set<int> mHeld;
    int mSoundingNote = -1;
    ValueDisplayBar mBar;
    std::string mPrompt;
};

} // namespace Quorvane::CommonPanel
