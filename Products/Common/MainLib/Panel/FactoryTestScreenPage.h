#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "MIDI/MidiMessage.h"
#include "Products/Common/MainLib/Panel/FactoryTestPageBase.h"
#include "Products/Common/MainLib/Panel/FactoryTestPageInterface.h"
#include "Storage/ServerObject.h"
#include "System/SharedThreadTimer.h"
#include "UI/Panel/PanelScreenPageGroupWithTitleBar.h"
#include "UI/Panel/PopupMessageBase.h"
#include "platform/Microcontroller/PanelFirmwareVersionChecker.h"

namespace Quorvane::CommonPanel {

// The screen page of the test modes (page 8): a group of test pages that
// the technician works through one after another (the product fills it per
// panel mode: 1 factory test, 2 inspection, 3 validation), the start-up
// check results its entry page shows, the end page that powers the
// instrument off, the error popup of the control tests, the MIDI loopback
// test and the system-exclusive protocol of a test station.
//
// The title bar shows the current test page's title and "n/m": its place
// among the visible test pages and their number.
//
// System exclusive (HandleSysExMessage) reaches the page on the panel's
// thread, handed over by the panel (PanelBase::HandleFactoryTestSysEx):
// in the inspection mode the station's commands (F0 M 22 22 ...) are the
// page's, in every test mode the echo of its loopback message.
//
// Threads: the panel's thread under the object-tree write lock; the
// loopback's timer and the pages' timers post tasks (owner tokens) that run
// on "Edit Transaction" under the same lock.
class FactoryTestScreenPage : public PanelScreenPageGroupWithTitleBar, public FactoryTestPageInterface {
public:
    static constexpr int kTitleBarHeight = 11;
    static constexpr int kTitleFont = 1;
    static constexpr int kEnterInput = 9;
    static constexpr int kShiftInput = 8;
    // Loopback results.
    static constexpr int kLoopbackOk = 0;
    static constexpr int kLoopbackTimeout = 1;
    static constexpr int kLoopbackVerifyError = 2;
    static constexpr int kEchoTimeoutMs = 200;

    using MessageSender = std::function<void(const MidiMessage&)>;

    // The entry page: the start-up checks ("App", "RAM", "EMMC", "KBD",
    // the micro-controllers) and, when all passed, ENTER moves on.
    class EntryPage : public FactoryTestPageBase {
    public:
        EntryPage(PanelBase* panel, PanelObjectScreen* screen, const std::string& title);
        void Draw() override;
        bool HandleSwitch(PanelObjectInput* input, bool pressed) override;
    };

    // The end page: ENTER powers the instrument off.
    class EndPage : public PanelScreenPageBase {
    public:
        EndPage(PanelBase* panel, PanelObjectScreen* screen, const std::string& title);
        void Draw() override;
        bool HandleSwitch(PanelObjectInput* input, bool pressed) override;
    };

    // The control tests' error: a title and a detail until ENTER closes it;
    // SHIFT keeps working, every other switch is swallowed while it shows.
    class PopupMessageConfirmError : public PopupMessageBase {
    public:
        static constexpr PanelRect kRect{2, 13, 124, 43};

        PopupMessageConfirmError(PanelBase* panel, PanelObjectScreen* screen);
        void ShowError(const std::string& title, const std::string& detail);
        // True when the switch was consumed.
        bool HandleSwitch(PanelObjectInput* input, bool pressed);
        void DrawContents(const PanelRect& inner) override;
        const std::string& GetTitleText() const { return mTitle; }
        const std::string& GetDetailText() const { return mDetail; }

    private:
        PanelBase* const mPanel;
        std::string mTitle;
        std::string mDetail;
    };

    // The MIDI loopback test: the loopback message goes out of the external
    // MIDI outputs (after a delay, when one is given) and must come back
    // within 200 ms: 0 "OK", 1 "Timeout error", 2 "Verify error".
    class MidiLoopbackProcessor : public SharedThreadTimer {
    public:
        enum State : int { kIdle = 0, kDelaying = 1, kWaitingForEcho = 2, kFinished = 3 };

        class Listener {
        public:
            virtual ~Listener() = default;
            virtual void LoopbackFinished(int result) = 0;
        };

        explicit MidiLoopbackProcessor(FactoryTestScreenPage& page);
        ~MidiLoopbackProcessor() override;

        void Start(int delayMs);
        void Cancel();
        void Finish(int result);
        void SendLoopbackMessage();
        void SetListener(Listener* listener) { mListener = listener; }
        Listener* GetListener() const { return mListener; }
        int GetState() const { return mState.load(std::memory_order_acquire); }
        ServerObject& GetToken() { return mToken; }

    protected:
        void TimerCallback() override;

    private:
        // The timer's work (a posted task).
        void Tick();

        FactoryTestScreenPage& mPage;
        ServerObject mToken{""};
        Listener* mListener = nullptr;  // under the object-tree lock
        std::atomic<int> mState{kIdle};
    };

    FactoryTestScreenPage(PanelBase* panel, PanelObjectScreen* screen);
    ~FactoryTestScreenPage() override;

    // ----- The page's protocol. -----
    // True when the message was one of the page's (see the class comment).
    bool HandleSysExMessage(const MidiMessage& message) override;
    // The four inspection pages at sub-pages first .. first + 3 (items 1
    // to 3 for the last three); returns first + 4.
    int AddInspectionPages(int first);
    // Shows the sub-page of inspection item `item` and hands it the
    // parameter; nothing for an item not listed.
    void SelectInspectionItem(int item, int parameter);

    // ----- Start-up results (the main application, before the panel runs). -----
    void SetStartupResults(bool ramPassed, bool storagePassed, const TovikPi::McuCheckResults& mcuResults);
    bool IsRamTestPassed() const { return mRamTestPassed; }
    bool IsStorageTestPassed() const { return mStorageTestPassed; }
    const TovikPi::McuCheckResults& GetMcuResults() const { return mMcuResults; }
    bool AnyMcuFailed() const;
    bool AllChecksPassed() const { return mRamTestPassed && mStorageTestPassed && !AnyMcuFailed(); }

    // ----- What the test pages use. -----
    // Out of the engine's external MIDI outputs (or the sender set).
    void SendInspectionMessage(const MidiMessage& message);
    void SetMessageSender(MessageSender sender) { mSender = std::move(sender); }
    // The model identifier of the page's messages (the product's MIDI
    // family code unless set).
    std::int64_t GetModelId() const { return mModelId; }
    void SetModelId(std::int64_t id) { mModelId = id; }
    MidiLoopbackProcessor& GetLoopback() { return mLoopback; }
    ServerObject& GetTaskOwner() { return mTaskOwner; }
    const std::map<int, int>& GetInspectionItems() const { return mInspectionItems; }
    // The product's software version ("2.1.0"), its three numbers and name.
    std::string GetVersionText() const;
    void GetVersionNumbers(int& major, int& minor, int& patch) const;
    std::string GetProductName() const;
    // The keyboard line of the entry page: "SK" or "BA", then "37" or "61",
    // then " + AT" with aftertouch.
    std::string GetKeyboardText() const;
    // The keyboard's size code (0 37 keys, 1 61 keys) and flags (bit 0
    // aftertouch, bit 1 the "SK" keybed); the product's unless set.
    void SetKeyboard(int sizeCode, int flags);
    static const char* LoopbackResultText(int result);
    // The current test page's place among the visible ones (from 1) and
    // their number.
    int GetVisiblePosition() const;

    // ----- Group operations. -----
    bool SelectPreviousField() override;
    bool SelectNextField() override;
    void DrawTitleBar() override;

private:
    ServerObject mTaskOwner{""};
    bool mRamTestPassed = false;
    bool mStorageTestPassed = false;
    TovikPi::McuCheckResults mMcuResults;
    std::map<int, int> mInspectionItems;
    MidiLoopbackProcessor mLoopback;
    std::int64_t mModelId = 0;
    MessageSender mSender;
    int mKeyboardSizeCode = -1;
    int mKeyboardFlags = -1;
};

// The MIDI loopback test page of the validation: ENTER starts the test
// (again after a failure); after a pass ENTER moves on.
class MidiLoopbackPage : public FactoryTestPageBase, public FactoryTestScreenPage::MidiLoopbackProcessor::Listener {
public:
    MidiLoopbackPage(PanelBase* panel, PanelObjectScreen* screen);

    void ActivatePage() override;
    void DeactivatePage() override;
    void Draw() override;
    bool HandleSwitch(PanelObjectInput* input, bool pressed) override;
    void LoopbackFinished(int result) override;
    int GetLastResult() const { return mLastResult; }

private:
    FactoryTestScreenPage* GetScreenPage() const;

    int mLastResult = 0;
};

} // namespace Quorvane::CommonPanel
