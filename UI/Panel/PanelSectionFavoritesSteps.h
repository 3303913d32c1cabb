#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Storage/ServerObject.h"
#include "System/SharedThreadTimer.h"
#include "UI/Panel/PanelObjectLed.h"
#include "UI/Panel/PanelSectionBase.h"
#include "UI/Panel/PanelThread.h"

namespace Quorvane {

class PerformanceSelect;

// The row of numbered buttons that either recalls favourites (mode 0) or
// selects steps (mode 1), chosen by two mode buttons. The favourites are
// organised in banks: while a mode button is held, the first buttons of the
// row pick a bank, and the row blinks until a button is chosen. Item i of a
// mode is bank * stepCount + position. The subclass gives the counts, the
// list and the step actions.
//
// Threads: the panel's thread under the object-tree write lock. The
// blinker's timer only raises a signal; PostSelectItem may be called from an
// audio thread (it keeps the item in an atomic).
class PanelSectionFavoritesSteps : public PanelSectionBase {
public:
    static constexpr int kBlinkIntervalMs = 541;
    static constexpr float kDimStep = 0.3f;

    // Where the section's controls are.
    struct Layout {
        int modeInputFirst = -1;  // the mode 0 button, then the mode 1 button
        int modeLedFirst = -1;
        int extraInput = -1;      // an input that does not end a bank selection
        int bankCount = 0;
        int bankLedFirst = -1;
        int stepCount = 0;
        int stepInputFirst = -1;
        int stepLedFirst = -1;
        int gateMode = 0;
    };

    // The blink of the row while a bank is chosen: its timer raises a signal
    // whose work flips the phase on the panel's thread.
    class Blinker : public SharedThreadTimer {
    public:
        explicit Blinker(PanelSectionFavoritesSteps& section);
        ~Blinker() override;
        void TimerCallback() override { mSignal->Raise(); }
        // The timer's work (tests call it directly).
        void Tick();

        bool blinking = false;
        bool phase = false;

    private:
        PanelSectionFavoritesSteps& mSection;
        std::unique_ptr<PanelThread::Signal> mSignal;
    };

    PanelSectionFavoritesSteps(PanelBase* panel, const Layout& layout);
    ~PanelSectionFavoritesSteps() override;

    // The parameter that holds the current favourite (-1: none), and the
    // object that lists the favourites (its child n holds the sound-database
    // row id of favourite n). `defaultRowId` is selected for none.
    void SetSelection(ServerObject* selection);
    void SetList(Object* list) { mList = list; }
    void SetDefaultItem(std::int64_t rowId) { mDefaultRowId = rowId; }
    void SetModeColour(int mode, const LedColour& colour);

    void ObjectValueChanged(Object* object) override;
    void ObjectDeleted(Object* object) override;
    void AttachInputs() override;
    void SwitchChanged(PanelObjectInput* input, bool pressed) override { HandleRowSwitch(input, pressed); }

    virtual void HandleRowSwitch(PanelObjectInput* input, bool pressed);
    virtual void OtherInputUsed(PanelObjectInput* input);
    virtual void UpdateLeds();
    virtual int GetSelectedItem();
    virtual void ItemSelected(int item) {}
    virtual void StepSelected(int item) {}
    virtual void ModeChanged(int mode) {}
    virtual bool ModeChanging() { return false; }
    virtual int GetItemCount() { return 0; }
    virtual bool IsStepAvailable(int item) { return mCurrentMode == 1 && item < GetItemCount(); }
    // The row id of item `item` of the list; the default for none.
    virtual std::int64_t GetItemRowId(int item);

    void SetMode(int mode, bool force);
    // The name the service pages use.
    void SetSelectedIndex(int mode, bool force) { SetMode(mode, force); }
    void SelectStep(int position);
    void ActivateFavorite(int position);
    bool SelectItem(int item);
    // From the router's thread (an audio thread): the item is kept and
    // selected on the panel's thread.
    void PostSelectItem(int item);
    void StartBankSelect(int bank);
    void ExitBankSelect();
    void CancelBankSelect();
    void SetBankAndPosition(int item, int mode);
    void ShowItem(int item);
    void ShowModeLeds(int mode);
    void ShowBankLeds();
    void ShowStepLeds(int position, int bank);
    void DrawBlinkPhase(bool on);
    void ClearStepLeds();
    void ClearSelection();

    int GetCurrentMode() const { return mCurrentMode; }
    int GetBank(int mode) const { return mBank[mode & 1]; }
    int GetPosition(int mode) const { return mPosition[mode & 1]; }
    bool IsBankSelectActive() const { return mBankSelectActive; }
    int GetPendingBank() const { return mPendingBank; }
    bool IsModeButtonHeld() const { return mModeButtonHeld; }
    Blinker& GetBlinker() { return mBlinker; }
    const Layout& GetLayout() const { return mLayout; }
    ServerObject* GetSelection() const { return mSelection; }

private:
    void SetLed(int index, const LedColour& colour);
    void TakeBankAndPosition(int item, int mode);
    void StopBlinker();
    PerformanceSelect* FindSelector() const;
    void RunPostedItem();

    ServerObject* mSelection = nullptr;
    Object* mList = nullptr;
    const Layout mLayout;
    LedColour mModeColour[2] = {LedColour::On(), LedColour::On()};
    int mBank[2] = {0, -1};
    int mPosition[2] = {-1, -1};
    std::int64_t mDefaultRowId = -1;
    int mCurrentMode = 0;
    bool mModeButtonHeld = false;
    bool mBankSelectActive = false;
    int mPendingBank = 0;
    Blinker mBlinker;
    ServerObject mTaskOwner{""};
    std::atomic<int> mPostedItem{-1};
    std::unique_ptr<PanelThread::Signal> mPostSignal;
};

} // namespace Quorvane
