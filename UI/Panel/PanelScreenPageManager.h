#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageSource.h"
#include "UI/Panel/PageLocation.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelScreenPageChangeTimer.h"

namespace Quorvane {

class PanelBase;
class PanelObjectScreen;
class PanelScreenPageBase;

// The pages of one screen: the table of pages (indexed by the product's page
// numbers), the page shown, the history of pages opened over others, and
// the inputs that work the pages: the value encoder edits the focused field,
// the previous and next buttons move between fields (with Shift: sub-pages),
// page buttons open their pages (200 ms debounce), and a touched knob opens
// the page that edits it.
//
// Threads: the panel's thread under the object-tree write lock (the inputs,
// and the debounce timer's work).
class PanelScreenPageManager : public PanelObjectInput::Listener, public PanelScreenPageChangeTimer {
public:
    PanelScreenPageManager(PanelBase* panel, PanelObjectScreen* screen, int pageCount);
    // Leaves every input it registered on, deletes the pages, stops the
    // timer.
    ~PanelScreenPageManager() override;

    // Stores `page` at `index` (the table grows as needed; a page there
    // before is not deleted), sets its index and calls its AddedToManager.
    void SetPage(int index, PanelScreenPageBase* page);
    // The page bound: a binding that waits (PanelScreenPageBase::
    // SetWaitingBinding) is made first.
    PanelScreenPageBase* GetPage(int index) const;
    // The page as it is, a binding that waits still waiting: for what does
    // not depend on the page's objects (whether it shows) and for handing it
    // a binding.
    PanelScreenPageBase* GetPageAsIs(int index) const;
    // Whether pages not shown may leave their bindings waiting (yes unless
    // told: off, every page binds at once, as the tests' reference).
    void SetBindingsWait(bool wait) { mBindingsWait = wait; }
    bool LetsBindingsWait() const { return mBindingsWait; }
    int GetPageCount() const { return static_cast<int>(mPages.size()); }

    void SetNavigationInputs(int valueEncoder, int previous, int next);
    void SetPageButtonTarget(int input, int page, int subPage, int field, int fallbackField, int showingPage,
                             int showingSubPage);
    void SetPageButtonAlternateTarget(int input, int page, int subPage, int field, int fallbackField, int showingPage,
                                      int showingSubPage);
    const PageButtonTarget* GetPageButtonTarget(int input) const;
    const PageButtonTarget* GetPageButtonAlternateTarget(int input) const;

    void ShowPage(const PageLocation& location, bool keepHistory);
    void PushPage(int page, const PageLocation& returnLocation);
    void PopPage(bool toPrevious, bool all);
    void ClearHistory();
    bool IsShowing(const PageButtonTarget& target) const;
    void OpenPageOfButton(int input);
    const std::vector<HistoryEntry>& GetHistory() const { return mHistory; }
    int GetCurrentPageIndex() const { return mCurrentPage; }
    PanelScreenPageBase* GetCurrentPage() const { return GetPage(mCurrentPage); }

    // Forwarders to the shown page (false without one).
    bool ForwardSwitch(PanelObjectInput* input, bool pressed);
    bool ForwardAnalog(PanelObjectInput* input, float value);
    bool ForwardRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta);
    bool ForwardXY(PanelObjectInput* input, const XYPosition& position);
    bool ForwardEnter();
    bool ForwardMidi(MidiMessageSource source, const MidiMessage& message);

    // The popups count themselves up and down here (under the screen lock;
    // read from any thread).
    void AdjustPopupCount(int delta) { mPopupCount.fetch_add(delta, std::memory_order_acq_rel); }
    int GetPopupCount() const { return mPopupCount.load(std::memory_order_acquire); }

    // PanelObjectInput::Listener.
    void SwitchChanged(PanelObjectInput* input, bool pressed) override;
    void AnalogChanged(PanelObjectInput* input, float value) override;
    void RotaryEncoderChanged(PanelObjectInput* input, const EncoderDelta& delta) override;
    void InputGone(PanelObjectInput* input) override;
    // With the debounce: opens the button's page now, or 200 ms after the
    // last change. True.
    virtual bool HandlePageButton(int input);

    // The debounce of the base, then the page of button `input` opened when
    // the request is not deferred (a deferred one opens when the timer
    // re-issues it). False when carried out now, true when deferred.
    bool RequestPageChange(int input) override;

    PanelBase* GetPanel() const { return mPanel; }
    PanelObjectScreen* GetScreen() const { return mScreen; }

private:
    void RegisterOn(int input);
    void SetTarget(std::vector<PageButtonTarget>& table, int input, const PageButtonTarget& target);

    PanelBase* const mPanel;
    PanelObjectScreen* const mScreen;
    int mValueEncoderInput = -1;
    int mPreviousInput = -1;
    int mNextInput = -1;
    int mCurrentPage = -1;
    bool mBindingsWait = true;
    std::atomic<int> mPopupCount{0};
    std::vector<std::unique_ptr<PanelScreenPageBase>> mPages;
    std::vector<std::unique_ptr<PanelScreenPageBase>> mRetiredPages;
    std::vector<HistoryEntry> mHistory;
    std::vector<PageButtonTarget> mButtonTargets;
    std::vector<PageButtonTarget> mAlternateTargets;
    // Inputs the manager listens to.
    std::vector<PanelObjectInput*> mListenedInputs;
};

} // namespace Quorvane
