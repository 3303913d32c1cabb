#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Products/Common/MainLib/Panel/MovableField.h"
#include "Products/Common/MainLib/Panel/RandomizePageInterface.h"
#include "Products/Common/MainLib/Randomizer.h"
#include "System/SharedThreadTimer.h"
#include "UI/Panel/LocalListBoxField.h"
#include "UI/Panel/LocalStringListNameValueField.h"
#include "UI/Panel/PanelScreenPageFieldEditWithTitleBarBase.h"
#include "UI/Panel/PanelSettlingDelays.h"
#include "UI/Panel/PanelThread.h"
#include "UI/Panel/PopupMessageBase.h"
#include "UI/Panel/TimedPopupMessage.h"

namespace Quorvane::CommonPanel {

// The randomize page (page 2): Random tapped on the page asks to confirm the
// current scope, ENTER confirms and the product's randomizer does the work;
// "Randomizing..." shows until the randomizer reports, then "Randomized" or
// an "ERROR: " line. Random held with a section button picks that scope at
// once, with a filter knob 50 ms after it first moves. The amount fields give
// the knob and modulation amounts and whether the effect switches are drawn
// too. The product's page supplies the scope list (field 0) and a speed.
//
// Threads: the panel's thread under the object-tree write lock. The
// randomizer's completion may run on a loading thread or the shared timer
// thread: it only stores the outcome and raises a signal, whose work (the
// result popup and the pages' rebinding) runs on the panel's thread. The
// pending-scope timer likewise only raises a signal.
class RandomizeScreenPage : public PanelScreenPageFieldEditWithTitleBarBase<PanelScreenPageFieldEdit>,
                            public RandomizePageInterface,
                            public SharedThreadTimer {
public:
    static constexpr int kPerformInput = 2;
    static constexpr int kShiftInput = 8;
    static constexpr int kEnterInput = 9;
    static constexpr int kRandomInput = 10;
    static constexpr int kNavigationIndex = 4;
    static constexpr int kPendingScopeMs = 50;
    static constexpr int kResultTimeoutMs = 1500;
    static constexpr PanelRect kConfirmRect{2, 7, 124, 54};

    // Field 0: the scopes by name, with their numbers alongside.
    class RandomizeScopeField : public LocalListBoxField {
    public:
        RandomizeScopeField(PanelScreenPageFieldEdit* page, const char* name, int y, int valueX, int valueWidth)
            : LocalListBoxField(page, name, y, valueX, valueWidth)
        {
        }
        virtual void RebuildEntries() = 0;
        // The scope of the current entry; 0 outside the list.
        int GetCurrentScope() const;
        const std::vector<int>& GetScopes() const { return mScopes; }
        void ClearEntries();
        void AddEntry(const std::string& name, int scope);

    private:
        std::vector<int> mScopes;
    };

    // A percentage (0 to 100, coarse steps of 10), not bound to an object.
    class RandomizeAmountField : public MovableField<LocalNumberNameValueField> {
    public:
        RandomizeAmountField(PanelScreenPageFieldEdit* page, const char* name, const PanelRect& nameRect,
                             const PanelRect& valueRect, int initial);
        // (value - minimum) / (maximum - minimum).
        float GetAmount();
    };

    using FxEnablesField = MovableField<LocalOnOffNameValueField>;

    class PopupMessageConfirm : public PopupMessageBase {
    public:
        using PopupMessageBase::PopupMessageBase;
        void DrawContents(const PanelRect& inner) override;
        std::string scopeText;
    };

    // What the page last asked the randomizer for.
    struct Request {
        int scope = -1;
        int layer = -1;
        float knobAmount = 0.0f;
        float modulationAmount = 0.0f;
        bool effectEnables = false;
        float speed = 0.0f;
    };

    RandomizeScreenPage(PanelBase* panel, PanelObjectScreen* screen, int fieldCount);
    ~RandomizeScreenPage() override;

    // ----- Page operations. -----
    void Draw() override;
    bool HandleSwitch(PanelObjectInput* input, bool pressed) override;
    bool HandleAnalog(PanelObjectInput* input, float value) override;
    bool HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta) override;
    bool HandleEnter() override;

    // ----- In their order. -----
    virtual void UpdateForScope();
    virtual void RandomizeScope(int scope);
    virtual float GetSpeed() { return 0.0f; }
    virtual void SelectScopeForButton(int input);
    virtual void PendingScopeForControl(int input);

    // ----- The front panel's calls. -----
    void Refresh() override { RefreshScopes(); }
    void HidePopups() override;

    void RefreshScopes();
    void SelectScope(int scope);
    void StartRandomize();
    // The randomizer's report (any thread): the result shows on the panel's
    // thread.
    void RandomizeDone(CommonProduct::Randomizer::Outcome outcome);
    // What the result popup says of an outcome.
    static const char* OutcomeText(CommonProduct::Randomizer::Outcome outcome);

    RandomizeScopeField* GetScopeField() const;
    int GetCurrentScope() const;
    TimedPopupMessage& GetStatusPopup() { return mStatus; }
    PopupMessageConfirm& GetConfirmPopup() { return mConfirm; }
    bool IsRandomHeld() const { return mRandomHeld; }
    int GetPendingScope() const { return mPendingScope.load(std::memory_order_acquire); }
    CommonProduct::Randomizer* GetRandomizer() const;
    // Set by tests (null: the product's).
    void SetRandomizer(CommonProduct::Randomizer* randomizer) { mRandomizer = randomizer; }
    const Request& GetLastRequest() const { return mLastRequest; }

protected:
    void TimerCallback() override;
    // The first layer scope and the layer count of the randomizer and panel.
    int FirstLayerScope() const;
    int LayerCount() const;
    int SelectedLayer() const;
    bool IsRandomizerIdle() const;
    void TapReleased();
    void ShowResult(CommonProduct::Randomizer::Outcome outcome);
    float AmountOf(int field);

    TimedPopupMessage mStatus;
    PopupMessageConfirm mConfirm;
    bool mRandomHeld = false;
    bool mPendingTap = false;
    std::atomic<int> mPendingScope{-1};
    CommonProduct::Randomizer* mRandomizer = nullptr;
    std::atomic<int> mOutcome{-1};
    std::string mRandomizingScopeText;
    Request mLastRequest;
    std::unique_ptr<PanelThread::Signal> mPendingSignal;
    std::unique_ptr<PanelThread::Signal> mDoneSignal;
    // `sync` waits for the scope chosen after a tap.
    PanelSettlingDelays::Entry mSettling;
};

} // namespace Quorvane::CommonPanel
