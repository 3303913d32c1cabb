#pragma once

#include <functional>
#include <string>
#include <tuple>
#include <utility>

#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageSource.h"
#include "UI/Panel/PageLocation.h"
#include "UI/Panel/PanelInputTypes.h"
#include "UI/Panel/WeakObjectReference.h"

namespace Quorvane {

class PanelBase;
class PanelObjectInput;
class PanelObjectScreen;
class PanelScreenFieldBase;

// A screen page. The page manager talks to pages only through these
// operations. A page is shown while it and every ancestor are active, and
// visible while, in addition, it and every ancestor are enabled; drawing
// goes to the screen under its lock and is skipped while the screen is
// suspended.
//
// Threads: the panel's thread under the object-tree write lock.
class PanelScreenPageBase {
public:
    PanelScreenPageBase(PanelBase* panel, PanelObjectScreen* screen);
    virtual ~PanelScreenPageBase() = default;
    PanelScreenPageBase(const PanelScreenPageBase&) = delete;
    PanelScreenPageBase& operator=(const PanelScreenPageBase&) = delete;

    // ----- In their order. -----
    // Active: drawn (when it and its parents are enabled and active), then
    // the panel's navigation indicator set to its button (when its parents
    // are active; a group sets it after its current sub-page).
    virtual void ActivatePage();
    virtual void DeactivatePage() { mActive = false; }
    virtual void HistoryCleared() {}
    virtual void Draw() = 0;
    virtual void Redraw() { Draw(); }
    virtual void UnbindObjects() {}
    virtual void AddedToManager() {}
    virtual void ChangeValue(const EncoderDelta& delta) {}
    virtual bool SelectPreviousField() { return false; }
    virtual bool SelectNextField() { return false; }
    virtual void SelectPreviousSubPage() {}
    virtual void SelectNextSubPage() {}
    virtual bool HandleSwitch(PanelObjectInput* input, bool pressed) { return false; }
    virtual bool HandleAnalog(PanelObjectInput* input, float value) { return false; }
    virtual bool HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta) { return false; }
    virtual bool HandleXY(PanelObjectInput* input, const XYPosition& position) { return false; }
    // The fourth kind of panel-input notification; no page of the product
    // takes it.
    virtual bool HandleOtherInput(PanelObjectInput* input, int value) { return false; }
    virtual bool HandleEnter() { return false; }
    virtual bool HandleMidi(MidiMessageSource source, const MidiMessage& message) { return false; }
    virtual void SetSubPage(int subPage) {}
    virtual int GetSubPage() const { return 0; }
    virtual PanelScreenPageBase* GetPage(int index) const { return nullptr; }
    virtual PanelScreenPageBase* FindPage(int index) const { return nullptr; }
    // The same as GetPage.
    virtual PanelScreenPageBase* GetPageAt(int index) const { return GetPage(index); }
    virtual int GetFieldCount() const { return 0; }
    virtual void SetCurrentField(int index) {}
    virtual bool IsFieldVisible(int index) const { return false; }
    virtual void SelectFirstField() {}
    virtual void SelectLastField() {}
    virtual int GetCurrentFieldIndex() const { return -1; }
    virtual PanelScreenFieldBase* GetField(int index) const { return nullptr; }
    // Pressing the button of the shown page: back to its first sub-page.
    virtual void AdjustButtonTarget(PageLocation& location) { location.subPage = 0; }
    virtual void DrawTitleBar();
    virtual void DrawBackground();

    // ----- The names the service pages use. -----
    void RegisterPageButtons() { AddedToManager(); }
    void PageHistoryCleared() { HistoryCleared(); }
    bool HandleAnalogInput(PanelObjectInput* input, float value) { return HandleAnalog(input, value); }
    void AdjustPageButtonTarget(PageLocation& location) { AdjustButtonTarget(location); }

    // ----- A binding that waits until the page is needed. -----
    // Not shown, on a screen whose page manager lets bindings wait, and
    // handed out by what holds it only once bound: a page in the manager's
    // table (PanelScreenPageManager::GetPage), or a sub-page of a group that
    // binds its sub-pages as it hands them out (BindsSubPagesWhenNeeded).
    bool CanBindLater() const;
    // Whether GetPage(index) makes a sub-page's waiting binding first.
    virtual bool BindsSubPagesWhenNeeded() const { return false; }
    // Replaces the waiting binding, if any.
    void SetWaitingBinding(std::function<void()> bind) { mWaitingBinding = std::move(bind); }
    // A binding made now supersedes the one waiting.
    void DropWaitingBinding() { mWaitingBinding = nullptr; }
    bool HasWaitingBinding() const { return static_cast<bool>(mWaitingBinding); }
    // Makes the waiting binding (none waits while it runs).
    void BindWaiting();
    // `bind(objects...)` now; or, when the binding can wait (CanBindLater,
    // and every object can be followed: WeakObjectReference), as the waiting
    // binding, called with the objects as they are then (null for one gone).
    // Binding now drops the binding that waited.
    template <class Bind, class... Objects>
    void BindNowOrWhenNeeded(Bind bind, Objects*... objects)
    {
        if (CanBindLater()) {
            auto weak = std::make_tuple(WeakObjectReference(objects)...);
            const bool canWait = std::apply([](const auto&... each) { return WeakObjectReference::AllCanWait(each...); },
                                            weak);
            if (canWait) {
                SetWaitingBinding([bind = std::move(bind), weak] {
                    std::apply([&bind](const auto&... each) { bind(each.Get()...); }, weak);
                });
                return;
            }
        }
        DropWaitingBinding();
        bind(objects...);
    }

    void SetPageEnabled(bool enabled);
    bool IsActive() const { return mActive; }
    bool IsEnabled() const { return mEnabled; }
    // This page and every ancestor active.
    bool IsShown() const;
    // Shown, and this page and every ancestor enabled.
    bool IsVisible() const;
    // Every ancestor (not this page) active and enabled.
    bool AreAncestorsActiveAndEnabled() const;

    PanelBase* GetPanel() const { return mPanel; }
    PanelObjectScreen* GetScreen() const { return mScreen; }
    PanelScreenPageBase* GetParent() const { return mParent; }
    void SetParent(PanelScreenPageBase* parent) { mParent = parent; }
    int GetPageIndex() const { return mPageIndex; }
    void SetPageIndex(int index) { mPageIndex = index; }
    int GetButtonId() const { return mButtonId; }
    void SetButtonId(int id) { mButtonId = id; }
    // The button id of this page or the nearest ancestor that has one.
    int FindButtonId() const;
    const std::string& GetTitle() const { return mTitle; }
    void SetTitle(const std::string& title) { mTitle = title; }
    void SetTitleBar(int height, int font, int alignment)
    {
        mTitleBarHeight = height;
        mTitleFont = font;
        mTitleAlignment = alignment;
    }
    int GetTitleBarHeight() const { return mTitleBarHeight; }
    int GetTitleFont() const { return mTitleFont; }
    int GetTitleAlignment() const { return mTitleAlignment; }

protected:
    // Draws the title in `title` (the group's sub-page title).
    void DrawTitleText(const std::string& title);

private:
    bool mActive = false;
    bool mEnabled = true;
    PanelBase* const mPanel;
    PanelObjectScreen* const mScreen;
    PanelScreenPageBase* mParent = nullptr;
    std::function<void()> mWaitingBinding;
    int mPageIndex = -1;
    int mButtonId = -1;
    std::string mTitle;
    int mTitleFont = 0;
    int mTitleBarHeight = 0;
    int mTitleAlignment = 0;
};

// Every page up from `page`'s parent is active (true at the top; true for a
// page without parent). Pages test their own active flag and then this
// before they draw.
bool IsShownWithParents(const PanelScreenPageBase* page);

} // namespace Quorvane
