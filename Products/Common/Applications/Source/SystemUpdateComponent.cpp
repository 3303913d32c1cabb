/*
 * Updates the connected instrument from a page with a worker thread. The page is a state machine:
 * buttons, connection events, the timer and the thread only ask for a state, and handleAsyncUpdate
 * enters it on the message thread, where the widgets change. The thread checks the package, sends
 * its entries in chunks and starts the installation, asking for TRANSFERRING and INSTALLING on its
 * way and looking at the cancel flag between steps. From INSTALLING, a new connection or the timer
 * leads to FINISHED, which compares the instrument's version with the program's.
 */
#include "Products/Common/Applications/Source/SystemUpdateComponent.h"

#include "Products/Common/Applications/Source/ApplicationBase.h"
#include "Products/Common/Applications/Source/ApplicationContext.h"
#include "Products/Common/Applications/Source/UpdatePackage.h"
#include "Products/Common/Applications/Source/UpdateTarget.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace Quorvane::Common {

namespace {

constexpr const char* kFailureTitle = "System Update Failed";
// Four ticks a second; the factor 4 in EnterInstalling depends on this value.
constexpr int kAnimationIntervalMs = 250;
// Added to the time estimate before the page stops waiting for the instrument to come back.
constexpr int kPageTimerExtraSeconds = 12;
// Chunked writes count in signed 32-bit offsets.
constexpr std::int64_t kMaxTransferSize = std::numeric_limits<std::int32_t>::max();

void SetUpLabel(juce::Label& label, const char* name, const char* text)
{
    label.setName(name);
    label.setText(text, juce::dontSendNotification);
    label.setJustificationType(juce::Justification::centred);
}

} // namespace

// ---- the thread ------------------------------------------------------------

SystemUpdateComponent::SystemUpdateThread::SystemUpdateThread(ApplicationContext& context, SystemUpdateComponent& page)
    : juce::Thread("SystemUpdate")
    , mContext(context)
    , mPage(page)
{
}

void SystemUpdateComponent::SystemUpdateThread::SetProgress(float fraction)
{
    mPage.mProgress.SetProgress(fraction);
}

// Sends one entry in pieces of at most kUpdateChunkSize. It also returns true after a cancel, with
// the file incomplete, so the caller must look at the cancel flag before it goes on. A size of 0
// writes nothing and succeeds.
bool SystemUpdateComponent::SystemUpdateThread::TransferFile(juce::InputStream& stream, std::int64_t size,
                                                             const std::string& destination, UpdateTarget& target)
{
    if (size > kMaxTransferSize)
        return false;
    std::int64_t offset = 0;
    std::int64_t remaining = size;
    while (remaining > 0 && !IsCancelRequested()) {
        // The last piece is what remains: a size of two and a half chunks goes as two full ones
        // and a half.
        const int n = static_cast<int>(std::min<std::int64_t>(remaining, kUpdateChunkSize));
        // Read straight into the one buffer, which the target lends to its
        // request: no chunk is allocated or copied again on its way.
        mChunk.resize(static_cast<std::size_t>(n));
        // A short read means that the entry yields less than its stated size; the chunk is not
        // sent and the transfer fails.
        if (stream.read(mChunk.data(), n) != n)
            return false;
        if (!target.WriteFile(destination, static_cast<std::uint64_t>(offset), mChunk))
            return false;
        offset += n;
        remaining -= n;
        // Counted only after the write succeeded, so a failed chunk never adds to the progress.
        AddDone(static_cast<std::uint64_t>(n));
    }
    return true;
}

void SystemUpdateComponent::SystemUpdateThread::run()
{
    SystemUpdateComponent& page = mPage;
    // Declared before package, so that the embedded source outlives the package opened from it.
    std::unique_ptr<UpdatePackageSource> embedded;
    UpdatePackageSource* source = page.mPackage.get();
    if (source == nullptr) {
        embedded = std::make_unique<EmbeddedUpdatePackage>(
            UpdatePackageResourceName(mContext.GetProductName(), mContext.GetVersion()));
        source = embedded.get();
    }
    OpenUpdatePackage package = OpenPackage(*source);
    if (package.CountEntries() < 2) {
        page.ReportFailure("Unable to read file");
        return;
    }
    juce::ZipFile& archive = *package.archive;

    std::string version;
    std::int32_t timeEstimate = 0;
    const std::uint64_t total = ReadInstallInfo(archive, version, timeEstimate, *this, page.mHashPause.load());
    // Cancel is looked at before the total, so a run cancelled during the check ends without a
    // failure box, whatever the total is.
    if (IsCancelRequested())
        return;
    if (total == 0) {
        page.ReportFailure("Invalid updater files");
        return;
    }
    page.SetNewVersionText("New version: " + juce::String::fromUTF8(version.c_str()));
    page.mTimeEstimateSeconds = timeEstimate;
    // The cancel flag stays as it is: a Cancel since VALIDATING began stops
    // this run.
    totalBytes = total;
    doneBytes = 0;
    // The transfer's bar starts empty.
    SetProgress(0.0f);

    UpdateTarget* target = page.GetTarget();
    // The old folder goes first, with the deadline of a transfer: a deletion
    // still running on the instrument would remove the new files. A folder
    // that was not there is no failure.
    if (target == nullptr || (!target->DeleteFolder(kUpdateFolder) && target->FolderExists(kUpdateFolder))) {
        page.ReportFailure("File transfer failed");
        return;
    }
    if (IsCancelRequested())
        return;
    std::uint64_t freeBytes = 0;
    // Twice the total must be free: for 300 MB, 500 MB are too few (250 < 300) and 600 MB are
    // enough. Halving the free space avoids an overflow that doubling the total could cause. When
    // the instrument gives no figure, the test is skipped.
    if (target->GetAvailableUserStorageSpace(freeBytes) && freeBytes / 2 < total) {
        page.ReportFailure("Not enough available storage space. For tips to free space, see manual.");
        return;
    }
    // The current state is what the message thread has entered so far, not what was last asked
    // for.
    if (page.GetCurrentState() != kTransferring)
        page.RequestState(kTransferring);

    for (int i = 0; i < archive.getNumEntries() && !IsCancelRequested(); ++i) {
        const juce::ZipFile::ZipEntry* entry = archive.getEntry(i);
        const std::string destination = UpdateEntryDestination(entry->filename);
        std::unique_ptr<juce::InputStream> stream(archive.createStreamForEntry(i));
        if (stream == nullptr || !TransferFile(*stream, entry->uncompressedSize, destination, *target)) {
            page.ReportFailure("File transfer failed");
            return;
        }
    }
    // A cancel leaves the loop just as the last entry does, so this test keeps an incomplete
    // package from being installed.
    if (IsCancelRequested())
        return;
    if (page.GetCurrentState() != kTransferring)
        page.RequestState(kTransferring);

    std::string answer = "Updater started";
    // Until the answer, or its absence, has asked for the next state, a
    // connection that goes does not cancel the update: the instrument may be
    // installing (InstrumentDisconnected).
    page.mStartInFlight = true;
    const UpdateTarget::StartAnswer started = target->StartSystemUpdate(answer);
    if (started == UpdateTarget::StartAnswer::kRefused) {
        // The instrument said no: nothing installs, so nothing to wait for.
        page.ReportFailure(juce::String::fromUTF8(answer.c_str()));
    } else if (page.GetCurrentState() != kInstalling) {
        // Accepted, or no answer (it may be restarting already: the version
        // comparison decides).
        page.RequestState(kInstalling);
    }
    page.mStartInFlight = false;
}

// ---- the page ----------------------------------------------------------------

SystemUpdateComponent::SystemUpdateComponent(ApplicationContext& context, std::unique_ptr<UpdatePackageSource> package)
    : mContext(context)
    , mPackage(std::move(package))
    , mThread(context, *this)
{
    setName("SystemUpdate");
    SetUpLabel(mTitle, "title", "System Update");
    mTitle.setFont(juce::Font(32.0f, juce::Font::plain));
    SetUpLabel(mDevice, "ConnectedHost", "Device: ");
    SetUpLabel(mCurrentVersion, "CurrentVersion", "Current version: ");
    SetUpLabel(mNewVersion, "NewVersion", "New version: ");
    SetUpLabel(mMessage, "Message", "Please select updater file");
    mStart.setButtonText("Select...");
    mCancel.setButtonText("Cancel");
    mProgress.setName("Progress Bar");

    addAndMakeVisible(mTitle);
    addAndMakeVisible(mDevice);
    addAndMakeVisible(mCurrentVersion);
    // Added hidden, like the progress bar below: IDLE shows this label, VALIDATING the bar.
    addChildComponent(mNewVersion);
    addAndMakeVisible(mMessage);
    addAndMakeVisible(mStart);
    addAndMakeVisible(mCancel);
    addChildComponent(mProgress);
    mStart.addListener(this);
    mCancel.addListener(this);
}

SystemUpdateComponent::~SystemUpdateComponent()
{
    // The thread uses the page: it ends before the page goes.
    mThread.cancelRequested = true;
    // The wait has no time limit, so a request to the instrument that is under way is waited out.
    mThread.signalThreadShouldExit();
    mThread.waitForThreadToExit(-1);
    stopTimer();
    // Comes after the thread's end, since until then the thread could ask for a state and queue
    // another update.
    cancelPendingUpdate();
}

// The thread works with a plain pointer to the package, which this call destroys, so the caller
// must wait until no thread runs; the assertion checks that in debug builds only. A null package
// makes run use the embedded one.
void SystemUpdateComponent::SetPackageSource(std::unique_ptr<UpdatePackageSource> package)
{
    jassert(!mThread.isThreadRunning());
    mPackage = std::move(package);
}

// Null stands for no client as well as for a client without a target, so callers test one pointer
// for both.
UpdateTarget* SystemUpdateComponent::GetTarget() const
{
    InstrumentClient* client = mContext.GetClient();
    return client == nullptr ? nullptr : client->GetUpdateTarget();
}

// Follows each SetBusy call, so that the commands' states are asked for again under the new busy
// flag.
void SystemUpdateComponent::CommandStatesChanged()
{
    if (auto* commands = mContext.GetCommandManager())
        commands->commandStatusChanged();
}

// Tries up to kVersionReadAttempts times. On failure version keeps the caller's text, which
// EnterFinished relies on for its "Unknown".
bool SystemUpdateComponent::ReadInstrumentVersion(juce::String& version)
{
    for (int attempt = 0; attempt < kVersionReadAttempts; ++attempt) {
        InstrumentClient* client = mContext.GetClient();
        UpdateTarget* target = GetTarget();
        // The first try is made whatever IsConnected says; later ones need a connection. GetTarget
        // gives null without a client, so client is not null where it is used here.
        if (target == nullptr || (attempt > 0 && !client->IsConnected()))
            return false;
        std::string text;
        if (target->GetVersionText(text)) {
            version = juce::String::fromUTF8(text.c_str());
            return true;
        }
    }
    return false;
}

// Works from both threads. Requests are not queued: the last one before the message thread gets to
// it wins, so TRANSFERRING followed quickly by INSTALLING may enter INSTALLING alone.
void SystemUpdateComponent::RequestState(int state)
{
    mRequestedState = state;
    triggerAsyncUpdate();
}

void SystemUpdateComponent::ResetToIdle()
{
    RequestState(kIdle);
}

// The flag stops the thread at its next check, while the page goes to IDLE without waiting for it.
void SystemUpdateComponent::CancelUpdate()
{
    const int state = GetCurrentState();
    if (state == kIdle || state == kFinished)
        return;
    mThread.cancelRequested = true;
    RequestState(kIdle);
}

// The update thread calls this, so the box is left to the message thread. The lambda holds only a
// copy of the message and can run after the page has gone.
void SystemUpdateComponent::ReportFailure(const juce::String& message)
{
    juce::MessageManager::callAsync([message] {
        if (auto* application = dynamic_cast<ApplicationBase*>(juce::JUCEApplicationBase::getInstance()))
            application->ShowWarningBox(kFailureTitle, message);
        else
            juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, kFailureTitle, message);
    });
    // IDLE clears the busy flag and brings back the Start button.
    if (GetCurrentState() != kIdle)
        RequestState(kIdle);
}

// Called from the update thread, hence the asynchronous setter.
void SystemUpdateComponent::SetNewVersionText(const juce::String& text)
{
    mNewVersion.SetTextAsync(text);
}

// A connection during INSTALLING is taken as the instrument's return after its restart, and
// FINISHED then checks the version. In other states IDLE reads the device and version anew.
void SystemUpdateComponent::InstrumentConnected()
{
    RequestState(GetCurrentState() == kInstalling ? kFinished : kIdle);
}

// The requested state counts beside the current one, since INSTALLING may have been asked for but
// not yet entered.
void SystemUpdateComponent::InstrumentDisconnected()
{
    // An update whose start has gone waits for the instrument, which may be
    // installing. The flag is read first: the thread asks for INSTALLING
    // before it clears it.
    if (mStartInFlight.load() || GetRequestedState() == kInstalling || GetCurrentState() == kInstalling)
        return;
    CancelUpdate();
}

// Fires once, when the instrument has not come back in time. IDLE does not stop this timer, so the
// state is tested before FINISHED is asked for.
void SystemUpdateComponent::timerCallback()
{
    stopTimer();
    if (GetCurrentState() == kInstalling)
        RequestState(kFinished);
}

void SystemUpdateComponent::buttonClicked(juce::Button* button)
{
    const int state = GetCurrentState();
    if (button == &mStart) {
        // In FINISHED this button reads "Retry" and leads back to IDLE, from where a further click
        // starts the next run.
        if (state == kIdle)
            RequestState(kValidating);
        else if (state == kFinished)
            RequestState(kIdle);
    } else if (button == &mCancel) {
        // The same button cancels a run or, as "Quit" in FINISHED, ends the program. During
        // INSTALLING it does nothing.
        if (state == kValidating || state == kTransferring)
            CancelUpdate();
        else if (state == kFinished)
            if (auto* application = juce::JUCEApplicationBase::getInstance())
                application->systemRequestedQuit();
    }
}

void SystemUpdateComponent::handleAsyncUpdate()
{
    // Read once, so that the state stored, the state entered and the one the observer gets agree,
    // even if the thread asks for another meanwhile.
    const int state = mRequestedState.load();
    mCurrentState = state;
    switch (state) {
    case kIdle:
        EnterIdle();
        break;
    case kValidating:
        EnterValidating();
        break;
    case kTransferring:
        EnterTransferring();
        break;
    case kInstalling:
        EnterInstalling();
        break;
    case kFinished:
        EnterFinished();
        break;
    default:
        break;
    }
    // Told last, when the widgets already show the new state.
    if (mStateObserver)
        mStateObserver(state);
}

// Can follow any state, so it sets again what the others change: busy flag, buttons, bar and
// texts.
void SystemUpdateComponent::EnterIdle()
{
    mContext.SetBusy(false);
    CommandStatesChanged();
    mMessage.setText("Press start to begin update", juce::dontSendNotification);
    // The program's own version stands here until the thread has read the package's.
    mNewVersion.setText("New version: " + juce::String::fromUTF8(mContext.GetVersion().c_str()),
                        juce::dontSendNotification);
    mNewVersion.setVisible(true);
    mStart.setButtonText("Start");
    mCancel.setVisible(false);
    mDevice.setText("Device: " + juce::String::fromUTF8(mContext.GetConnectedDeviceLabel().c_str()),
                    juce::dontSendNotification);
    mProgress.setVisible(false);
    mStart.setVisible(true);
    mProgress.stopTimer();
    mProgress.SetProgress(1.0);
    mCancel.setButtonText("Cancel");
    resized();
    juce::String version;
    // The version is kept because EnterFinished may need it when the instrument no longer answers.
    // If the read fails, the earlier version and label stay.
    if (ReadInstrumentVersion(version)) {
        mVersionBeforeUpdate = version;
        mCurrentVersion.setText("Current version: " + version, juce::dontSendNotification);
    }
}

void SystemUpdateComponent::EnterValidating()
{
    mContext.SetBusy(true);
    CommandStatesChanged();
    mMessage.setText("Validating updater files...", juce::dontSendNotification);
    // The bar starts the check empty (IDLE left it full).
    mProgress.SetProgress(0.0);
    mProgress.setVisible(true);
    mStart.setVisible(false);
    mCancel.setVisible(true);
    resized();
    // Cleared before the start, or the last Cancel would end the new run at its first check.
    mThread.cancelRequested = false;
    // A thread still running (cancelled, not yet at its next check) carries
    // on: no second run.
    mThread.startThread();
}

// The bar is left alone, as the thread sets it during the transfer.
void SystemUpdateComponent::EnterTransferring()
{
    mNewVersion.setVisible(true);
    mMessage.setText("Transferring files...", juce::dontSendNotification);
}

void SystemUpdateComponent::EnterInstalling()
{
    mMessage.setText("Installing update. Do not power off. Screen may go black for a few seconds.",
                     juce::dontSendNotification);
    // From here on the installation runs on the instrument, and the page offers no way to stop it.
    mCancel.setVisible(false);
    const std::int32_t seconds = GetTimeEstimateSeconds();
    // With 60 seconds a step is 1/240, and 240 ticks of 250 ms make up the 60 seconds.
    mProgress.SetStep(1.0f / (4.0f * static_cast<float>(seconds)));
    mProgress.SetProgress(0.0);
    mProgress.startTimer(kAnimationIntervalMs);
    // With 60 seconds this gives (60 + 12) * 1000 = 72000 ms. The sum is done in 64 bits, since a
    // large estimate times 1000 overflows an int; the clamp then fits it to the timer.
    const std::int64_t waitMs = (static_cast<std::int64_t>(seconds) + kPageTimerExtraSeconds) * 1000;
    startTimer(static_cast<int>(std::clamp<std::int64_t>(waitMs, 1, std::numeric_limits<int>::max())));
}

// Reached by a new connection or by the timer, so the instrument may still be away.
void SystemUpdateComponent::EnterFinished()
{
    stopTimer();
    mContext.SetBusy(false);
    CommandStatesChanged();
    mProgress.stopTimer();
    mProgress.SetProgress(1.0);
    // Stays when the instrument is not connected or gives no version, and selects the driver
    // messages below.
    juce::String version = "Unknown";
    InstrumentClient* client = mContext.GetClient();
    if (client != nullptr && client->IsConnected())
        ReadInstrumentVersion(version);
    mCurrentVersion.setText("Current version: " + version, juce::dontSendNotification);
    const juce::String expected = juce::String::fromUTF8(mContext.GetVersion().c_str());
    // Only an exact match of the two texts counts as success.
    if (version == expected) {
        mMessage.setText("Update complete!", juce::dontSendNotification);
        mCancel.setButtonText("Quit");
        mCancel.setVisible(true);
    } else if (version != "Unknown") {
        // The instrument answers with another version, so a retry is offered. Cancel is hidden
        // because both buttons have the same place.
        mMessage.setText("Version mismatch after installation.  Retry?", juce::dontSendNotification);
        mStart.setButtonText("Retry");
        mStart.setVisible(true);
        mCancel.setVisible(false);
    } else if (mContext.GetProductName() == "tessaloom" && mVersionBeforeUpdate == "1.0.2") {
        // The instrument gives no version now, so the one last read in IDLE decides which message
        // fits.
        mMessage.setText("Updating from 1.0.2 requires additional steps. After the synth has restarted,\n"
                         "please follow the instructions in the manual to reinstall the RNDIS driver",
                         juce::dontSendNotification);
        mProgress.setVisible(false);
        mCancel.setButtonText("Quit");
        mCancel.setVisible(true);
    } else {
        mMessage.setText("Updating requires additional steps. After the synth has restarted,\n"
                         "please follow the instructions in the manual to reinstall the necessary driver",
                         juce::dontSendNotification);
        mCancel.setButtonText("Quit");
        mCancel.setVisible(true);
    }
    mNewVersion.setVisible(false);
}

// Stacks the rows from a third of the height down. For a height of 600 the title is at 198 to 228,
// the device at 248 to 263, the bar at 371 to 377 and the buttons at 397 to 417.
void SystemUpdateComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    int y = std::min(static_cast<int>(static_cast<float>(h) * 0.33f), h);
    // Each cut takes its height, or what is left.
    const auto cut = [&](int height) {
        // With a height of 100, y starts at 33 and reaches 100 in the gap after the device; later
        // rows get height 0 there, not a negative one.
        const int taken = std::max(0, std::min(height, h - y));
        const juce::Rectangle<int> row(0, y, w, taken);
        y += taken;
        return row;
    };
    mTitle.setBounds(cut(30));
    cut(20);
    mDevice.setBounds(cut(15));
    cut(4);
    mCurrentVersion.setBounds(cut(15));
    cut(4);
    mNewVersion.setBounds(cut(15));
    cut(20);
    mMessage.setBounds(cut(30));
    cut(20);
    const juce::Rectangle<int> barRow = cut(6);
    const int barWidth = static_cast<int>(w * 0.5);
    // Half the width, centred: for 800 the bar is 400 wide and starts at 200. The vertical term is
    // 0 unless the row was cut short.
    mProgress.setBounds((w - barWidth) / 2, barRow.getY() + (barRow.getHeight() - 6) / 2, barWidth, 6);
    cut(20);
    const juce::Rectangle<int> buttonRow = cut(20);
    const juce::Rectangle<int> buttons((w - 100) / 2, buttonRow.getY() + (buttonRow.getHeight() - 20) / 2, 100, 20);
    // Both buttons share one place, so the state methods show at most one at a time.
    mStart.setBounds(buttons);
    mCancel.setBounds(buttons);
}

// Draws only the line along the top edge and fills no background.
void SystemUpdateComponent::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(kTopLineColour));
    g.drawHorizontalLine(0, 0.0f, static_cast<float>(getWidth()));
}

} // namespace Quorvane::Common
