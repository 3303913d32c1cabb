#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "SubRate/VoiceModels/PatchStepState.h"
#include "System/SharedThreadTimer.h"
#include "UI/Panel/DoubleTapDetector.h"
#include "UI/Panel/PanelSectionFavoritesSteps.h"
#include "UI/Panel/PanelThread.h"

namespace Quorvane::CommonPanel {

class FrontPanel;

// The sixteen step buttons (36 to 51, LEDs 28 to 43) with "Set List" (34,
// LED 19) and "Seq Steps" (35, LED 20): in favourites mode they recall the
// 64 favourites of the set list (4 banks, LEDs 24 to 27); in steps mode they
// show and select the steps of the lane the sequencer section selected,
// follow the playing step, and let the user choose a lane preset for a step
// (Enter + step), shown by a blinking lane LED. Shift + a step button, or a
// double press of it, chooses a bank.
//
// The lane blinker's timer only raises a signal; its work runs on the
// panel's thread, so stopping it never waits on work that needs the
// object-tree lock.
class FavoritesSection : public PanelSectionFavoritesSteps {
public:
    static constexpr int kSetListInput = 34;
    static constexpr int kSeqStepsInput = 35;
    static constexpr int kWriteInput = 5;
    static constexpr int kFirstStepInput = 36;
    static constexpr int kStepCount = 16;
    static constexpr int kBankCount = 4;
    static constexpr int kFavoriteCount = 64;
    static constexpr int kLaneBlinkIntervalMs = 270;

    // Blinks the lane LED (and the step LED) of a pending lane-preset
    // selection.
    class LaneBlinker : public SharedThreadTimer {
    public:
        LaneBlinker(FavoritesSection& section, int firstLaneLed);
        ~LaneBlinker() override;
        void TimerCallback() override { mSignal->Raise(); }
        // The tick's work (the panel's thread; tests call it).
        void Tick();
        bool IsBlinking() const { return IsRunning(); }

        int lane = 0;
        int step = 0;
        bool phase = false;
        const int firstLaneLed;

    private:
        FavoritesSection& mSection;
        std::unique_ptr<PanelThread::Signal> mSignal;
    };

    FavoritesSection(FrontPanel* panel, ServerObject* selection, Object* list, std::int64_t defaultItem,
                     int firstLaneLed);
    ~FavoritesSection() override;

    void HandleRowSwitch(PanelObjectInput* input, bool pressed) override;
    void UpdateLeds() override;
    int GetSelectedItem() override;
    void ItemSelected(int item) override;
    void StepSelected(int item) override;
    void ModeChanged(int mode) override;
    bool ModeChanging() override;
    int GetItemCount() override;

    virtual void SelectBankIfAvailable(int bank);
    virtual bool IsLanePresetKind(int kind) = 0;
    virtual bool CanFollowPlayingStep();

    void LayerChanged();
    void CancelLanePresetSelection(bool refresh);
    void StartLanePresetSelection(int step);
    void StepChosenOnLanePage(int step);
    void SoundChosen(int kind);
    void UpdateSequenceSteps(const PatchStepState& stepState, bool changed);
    void StopLaneBlink();

    bool IsLanePresetPending() const { return mLanePresetPending; }
    int GetPendingLane() const { return mPendingLane; }
    bool AreStepsPlaying() const { return mStepsPlaying; }
    LaneBlinker& GetLaneBlinker() { return mLaneBlinker; }
    FrontPanel& GetFrontPanel() const { return mFrontPanel; }

protected:
    FrontPanel& mFrontPanel;

private:
    void LanePresetRule(int step, bool fromLanePage);
    int GetSelectedLane() const;
    bool IsWriteHeld() const;

    LaneBlinker mLaneBlinker;
    bool mStepsPlaying = false;
    bool mLanePresetPending = false;
    int mPendingLane = 0;
    std::array<DoubleTapDetector, kStepCount> mDoubleTaps;
};

} // namespace Quorvane::CommonPanel
