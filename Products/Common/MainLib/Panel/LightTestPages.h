#pragma once

#include <map>
#include <memory>
#include <string>

#include "Products/Common/MainLib/Panel/FactoryTestPageBase.h"
#include "Products/Common/MainLib/Panel/LedBlinker.h"
#include "System/SharedThreadTimer.h"
#include "UI/Panel/AdjacentNameValueFieldBase.h"
#include "UI/Panel/LocalStringListNameValueField.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"

namespace Quorvane::CommonPanel {

class LedLabPage;

// The LED lab's LED choice: the table's LED names.
class LedSelectValueField : public LocalStringListNameValueField {
public:
    LedSelectValueField(LedLabPage& page, const PanelRect& nameRect, const PanelRect& valueRect);
    void ValueChanged() override;

private:
    LedLabPage& mLab;
};

// A colour level (0 to 100) or the trim (0 to 127) of the LED lab.
class ColorValueField : public LocalNumberNameValueField {
public:
    ColorValueField(LedLabPage& page, const char* name, const PanelRect& nameRect, const PanelRect& valueRect,
                    int maximum);
    void ValueChanged() override;

private:
    LedLabPage& mLab;
};

// The LED lab of the validation: one of the panel's colour LEDs chosen from
// a table, its red, green and blue levels and its trim set by hand.
class LedLabPage : public PanelScreenPageFieldEdit {
public:
    struct LedLabEntry {
        const char* name;
        int ledIndex;
    };
    static constexpr int kDefaultTrim = 127;

    LedLabPage(PanelBase* panel, PanelObjectScreen* screen, const LedLabEntry* entries, int count);

    void ActivatePage() override;
    void DeactivatePage() override;
    bool HandleSwitch(PanelObjectInput* input, bool pressed) override { return false; }
    bool HandleAnalog(PanelObjectInput* input, float value) override { return false; }

    // The hooks of the fields.
    void SelectLed(int row);
    void ApplyColor();

    int GetSelectedRow() const { return mRow; }
    // The trim the lab set last on an LED (the LED's maximum brightness
    // before that).
    int GetTrim(int ledIndex) const;
    LocalNumberNameValueField* GetLevelField(int index) const;

private:
    void AllLedsOff();

    const LedLabEntry* const mEntries;
    const int mCount;
    int mRow = 0;
    bool mLoading = false;
    std::map<int, int> mTrims;
};

// The screen test: stages of fixed patterns (all lit, all dark, an
// inverting checkerboard, a contrast sweep, a ruler), one per SHIFT press,
// while the SHIFT LED blinks to ask for it; a stage's first second (two for
// the sweep) takes no press.
class OledTestPage : public FactoryTestPageBase {
public:
    static constexpr int kShiftInput = 8;
    static constexpr int kShiftLed = 4;
    static constexpr int kBlinkMs = 250;
    static constexpr int kBusyMs = 1000;
    static constexpr int kSweepBusyMs = 2000;
    static constexpr int kCheckerMs = 600;
    static constexpr int kSweepStepMs = 200;
    static constexpr int kRulerContrast = 57;
    static constexpr int kNormalContrast = 127;

    OledTestPage(PanelBase* panel, PanelObjectScreen* screen);
    ~OledTestPage() override;

    void ActivatePage() override;
    void DeactivatePage() override;
    void Draw() override;
    bool HandleSwitch(PanelObjectInput* input, bool pressed) override;

    int GetStage() const { return mStage; }
    bool IsBusy() const { return mBusy; }
    int GetAnimationCount() const { return mCount; }
    LedBlinker& GetBlinker() { return mBlinker; }

private:
    void ArmBlinker();
    void Post(std::function<void()> work);
    void DrawRuler();

    int mStage = 0;
    bool mBusy = false;
    int mCount = 0;
    LedBlinker mBlinker;
    ServerObject mTaskOwner{""};
    std::unique_ptr<SharedThreadTimer> mStageTimer;
    std::unique_ptr<SharedThreadTimer> mAnimationTimer;
};

} // namespace Quorvane::CommonPanel
