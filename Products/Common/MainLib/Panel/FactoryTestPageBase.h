#pragma once

#include <atomic>
#include <string>

#include "Storage/ServerObject.h"
#include "UI/Panel/PanelScreenPageBase.h"
#include "platform/Microcontroller/KeyScannerLink.h"

namespace Quorvane::CommonPanel {

class FrontPanel;
class TimedPopupMessage;

// The base of every page of the factory test screen: key events of the key
// scanner delivered to the page (HandleKeyEvent, through a KeyListener),
// every panel LED set to one level, and the way a test page ends (an
// optional message, then the next test page).
//
// Threads: the panel's thread under the object-tree write lock; key events
// through posted tasks on "Edit Transaction", under the same lock.
class FactoryTestPageBase : public PanelScreenPageBase {
public:
    static constexpr int kMessageAlignment = 6;
    static constexpr int kMessageFont = 0;
    static constexpr int kMessageTimeoutMs = 1000;
    static constexpr int kFinishMessageTimeoutMs = 1500;

    // Takes the key-scanner board's key events away from the instrument
    // while its page is shown: each key is copied into a task posted with
    // the listener's token, which runs on "Edit Transaction" and calls the
    // page's HandleKeyEvent while the page is shown. Damper-pedal events are
    // dropped (a page that wants them overrides those handlers) and
    // aftertouch still reaches the listener it replaced.
    class KeyListener : public zarnPiBoard::Listener {
    public:
        explicit KeyListener(FactoryTestPageBase& page);
        virtual ~KeyListener();
        KeyListener(const KeyListener&) = delete;
        KeyListener& operator=(const KeyListener&) = delete;

        // Becomes the board's listener and remembers the one it replaced.
        void Install();
        // Puts the remembered listener back (when this one is still
        // installed) and forgets it.
        void Uninstall();
        bool IsInstalled() const { return mInstalled; }

        void HandleKey(const MidiMessage& message) override;
        void HandleAftertouch(float pressure) override;

        // A key message as (down, note, velocity): a note-on with velocity 0
        // is a release with velocity 64, a note-off a release with its
        // velocity, any other status a release with velocity 0.
        static void Decode(const MidiMessage& message, bool& down, int& note, int& velocity);

        ServerObject& GetToken() { return mToken; }
        FactoryTestPageBase& GetPage() { return mPage; }

    protected:
        // Posts `work` with the token; it runs only while the page is shown.
        void PostToPage(std::function<void()> work);

    private:
        FactoryTestPageBase& mPage;
        ServerObject mToken{""};
        std::atomic<zarnPiBoard::Listener*> mPrevious{nullptr};
        bool mInstalled = false;
    };

    FactoryTestPageBase(PanelBase* panel, PanelObjectScreen* screen);

    // A key went down or up (a posted task, only while the page is shown).
    virtual void HandleKeyEvent(bool down, int note, int velocity) {}

    // Every LED: (level, level, level) on a one-colour LED, (level, 0, 0)
    // on a colour LED.
    void SetAllLeds(int fadeMs, float level);
    // `text` (when not empty) in the panel's message popup for 1500 ms, then
    // the parent moves to its next sub-page.
    void Finish(const std::string& text = {});
    PanelScreenPageBase* GetParentPage() const { return GetParent(); }

    // The front panel (null for another panel) and its message popup.
    FrontPanel* GetFrontPanel() const;
    TimedPopupMessage* GetMessagePopup() const;
    // `text` as the message popup's only line (alignment 6, font 0).
    void ShowMessage(const std::string& text, int timeoutMs = kMessageTimeoutMs);
    bool IsMessageShown() const;
};

} // namespace Quorvane::CommonPanel
