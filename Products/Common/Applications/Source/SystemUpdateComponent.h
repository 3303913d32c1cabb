#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "API/Client/ProgressUpdater.h"
#include "Products/Common/Applications/Source/AsyncLabel.h"
#include "Products/Common/Applications/Source/ProgressBarComponent.h"

namespace Quorvane::Common {

class ApplicationContext;
class UpdatePackageSource;
class UpdateTarget;

// The network update page, shown while an instrument is connected: the
// instrument's version and the one the updater carries, and on Start a run
// of its thread that checks the update package, writes its entries into the
// instrument's update folder and asks the instrument to install them. The
// page then waits for the instrument to come back (a bar over the package's
// time estimate) and compares versions.
//
// Everything of the page runs on the message thread; the thread reaches it
// only through state requests (the page's asynchronous update applies the
// last one), ReportFailure, SetNewVersionText and the progress bar.
class SystemUpdateComponent : public juce::Component,
                              public juce::Button::Listener,
                              public juce::AsyncUpdater,
                              public juce::Timer {
public:
    enum State : int {
        kIdle = 0,
        kValidating = 1,
        kTransferring = 2,
        kInstalling = 3,
        kFinished = 4,
    };

    static constexpr const char* kVersionPath = "|System Preferences|Version|Version";
    // How often the instrument's version is asked for before it counts as
    // unreadable, while the instrument stays connected: as many times as the
    // connection tries to join (one slow answer past the request time-out,
    // on an instrument just started again, is no missing version).
    static constexpr int kVersionReadAttempts = 5;
    static constexpr const char* kUpdateFolder = "/Updater/CurrentUpdater";
    static constexpr juce::uint32 kTopLineColour = 0xffb3b3b3;

    // The page's worker: the whole update of one Start, and the progress
    // sink of its check and transfer.
    class SystemUpdateThread : public juce::Thread, public ProgressUpdater {
    public:
        SystemUpdateThread(ApplicationContext& context, SystemUpdateComponent& page);

        void run() override;
        void SetProgress(float fraction) override;
        // Writes `size` bytes of `stream` to `destination` in chunks; true
        // also when stopped by a cancel request.
        bool TransferFile(juce::InputStream& stream, std::int64_t size, const std::string& destination,
                          UpdateTarget& target);

    private:
        ApplicationContext& mContext;
        SystemUpdateComponent& mPage;
        // Every chunk of the transfer, read from the package and written.
        std::string mChunk;
    };

    // `package`: where the update package comes from (null: the embedded
    // package named after the context's product and version).
    explicit SystemUpdateComponent(ApplicationContext& context, std::unique_ptr<UpdatePackageSource> package = nullptr);
    // Cancels a running update and waits for its thread.
    ~SystemUpdateComponent() override;

    void handleAsyncUpdate() override;
    void timerCallback() override;
    void buttonClicked(juce::Button* button) override;
    void resized() override;
    void paint(juce::Graphics& g) override;

    // In VALIDATING or TRANSFERRING: stops the thread at its next check and
    // requests IDLE.
    void CancelUpdate();
    void ResetToIdle();
    // From the thread: the box "System Update Failed" with `message`, then
    // IDLE unless the page is there already.
    void ReportFailure(const juce::String& message);
    void SetNewVersionText(const juce::String& text);
    // Stores `state` for the next asynchronous update; the last request
    // before it runs wins.
    void RequestState(int state);

    // The main component's calls: the instrument (re)connected (INSTALLING
    // goes on to FINISHED, every other state to IDLE), or went (INSTALLING,
    // and a run whose start is in flight, wait; any other state is
    // cancelled).
    void InstrumentConnected();
    void InstrumentDisconnected();

    int GetCurrentState() const { return mCurrentState.load(); }
    int GetRequestedState() const { return mRequestedState.load(); }
    std::int32_t GetTimeEstimateSeconds() const { return mTimeEstimateSeconds.load(); }
    const juce::String& GetVersionBeforeUpdate() const { return mVersionBeforeUpdate; }
    SystemUpdateThread& GetThread() { return mThread; }

    juce::Label& GetTitleLabel() { return mTitle; }
    juce::Label& GetDeviceLabel() { return mDevice; }
    juce::Label& GetCurrentVersionLabel() { return mCurrentVersion; }
    AsyncLabel& GetNewVersionLabel() { return mNewVersion; }
    AsyncLabel& GetMessageLabel() { return mMessage; }
    juce::TextButton& GetStartButton() { return mStart; }
    juce::TextButton& GetCancelButton() { return mCancel; }
    ProgressBarComponent& GetProgressBar() { return mProgress; }

    // Where the next runs read the update package (null: the embedded one).
    // Only while no run is under way.
    void SetPackageSource(std::unique_ptr<UpdatePackageSource> package);

    // Whether the package check pauses after each digested chunk (so that
    // it shows for a while however fast the digests are); on by default.
    void SetHashPause(bool pause) { mHashPause = pause; }
    // Told on the message thread after each state's entry actions.
    void SetStateObserver(std::function<void(int)> observer) { mStateObserver = std::move(observer); }

private:
    friend class SystemUpdateThread;

    UpdateTarget* GetTarget() const;
    void CommandStatesChanged();
    // The instrument's version text, or false when it cannot be read: asked
    // up to kVersionReadAttempts times while the instrument stays connected.
    bool ReadInstrumentVersion(juce::String& version);
    void EnterIdle();
    void EnterValidating();
    void EnterTransferring();
    void EnterInstalling();
    void EnterFinished();

    ApplicationContext& mContext;
    std::unique_ptr<UpdatePackageSource> mPackage;

    juce::Label mTitle;
    juce::Label mDevice;
    juce::Label mCurrentVersion;
    AsyncLabel mNewVersion;
    AsyncLabel mMessage;
    juce::TextButton mStart;
    juce::TextButton mCancel;
    ProgressBarComponent mProgress;

    std::atomic<int> mCurrentState{kIdle};
    std::atomic<int> mRequestedState{kIdle};
    juce::String mVersionBeforeUpdate;
    std::atomic<std::int32_t> mTimeEstimateSeconds{0};
    std::atomic<bool> mHashPause{true};
    // Set by the thread while it waits for the start's answer.
    std::atomic<bool> mStartInFlight{false};
    std::function<void(int)> mStateObserver;

    // Last, so that it is made after and stopped before everything above.
    SystemUpdateThread mThread;

    JUCE_DECLARE_WEAK_REFERENCEABLE(SystemUpdateComponent)
};

} // namespace Quorvane::Common
