/*
 * Runs the USB boot page, from the instructions box to the worker that does the install and the
 * boxes that end it. StartBootMode marks the program busy and asks the user; OK leads to
 * StartWorker, whose body runs UsbBootInstall on the worker thread with this page as its reporter.
 * Results come back by two routes: functions posted to the message thread, and the shared status
 * text and flags, which handleAsyncUpdate reads. The abort flag has to be cleared before a worker
 * starts and set before one is stopped.
 */
#include "Products/Common/Applications/Source/RpiBootComponent.h"

#include "Products/Common/Applications/Source/ApplicationContext.h"
#include "Products/Common/Applications/Source/NamedResources.h"
#include "Products/Common/Applications/Source/UsbBoot/LibUsbInterface.h"
#include "Products/Common/Applications/Source/UsbBoot/MountedBootVolumes.h"
#include "Products/Common/Applications/Source/ZipArchiveExtractor.h"

namespace Quorvane::Common {

namespace {

// Juce::String's plain char constructor expects ASCII, so product names and messages with other
// characters have to be decoded as UTF-8.
juce::String FromUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str(), static_cast<int>(text.size()));
}

std::optional<std::string_view> FindCompiledResource(const char* name)
{
    int size = 0;
    const char* bytes = GetNamedResource(name, size);
    // A missing resource gives nullopt, which keeps it apart from one that exists with size 0.
    if (bytes == nullptr)
        return std::nullopt;
    return std::string_view(bytes, static_cast<std::size_t>(size));
}

} // namespace

// Owns the objects that mEnvironment points to with raw pointers, so it has to outlive a run that
// uses them.
struct RpiBootComponent::ProgramEnvironment {
    LibUsbInterface usb;
    MountedBootVolumes volumes;
    ZipArchiveExtractor extractor;
};

RpiBootComponent::RpiBootComponent(ApplicationContext& context)
    : mTitleLabel("Title", "Zarn Boot Installer")
    , mStatusLabel("Boot Progress", "USB Boot Idle...")
    , mCancelButton("Cancel")
    , mContext(context)
    , mStatusText(std::make_shared<const std::string>("USB Boot Idle..."))
    , mFlags(UsbBootFlags::Program())
    , mProgramEnvironment(std::make_unique<ProgramEnvironment>())
    , mWorker(mFlags.abort)
{
    setName("USB Boot");
    mEnvironment.usb = &mProgramEnvironment->usb;
    mEnvironment.volumes = &mProgramEnvironment->volumes;
    mEnvironment.extractor = &mProgramEnvironment->extractor;
    mEnvironment.resources = FindCompiledResource;

    mTitleLabel.setFont(juce::Font(25.0f));
    mTitleLabel.setJustificationType(juce::Justification::centred);
    mTitleLabel.setEditable(false);
    addAndMakeVisible(mTitleLabel);
    mStatusLabel.setJustificationType(juce::Justification::centred);
    mStatusLabel.setEditable(false);
    addChildComponent(mStatusLabel);
    mCancelButton.addListener(this);
    addChildComponent(mCancelButton);
}

RpiBootComponent::~RpiBootComponent()
{
    cancelPendingUpdate();
    // Raised before the wait, so that the worker can see the abort while Stop waits for it.
    mFlags.abort.Set();
    mWorker.Stop(InstallContentThread::kDefaultStopTimeoutMs);
    mCancelButton.removeListener(this);
}

void RpiBootComponent::SetTitle(const std::string& title)
{
    mTitleLabel.setText(FromUtf8(title), juce::dontSendNotification);
}

std::string RpiBootComponent::GetTitle() const
{
    return mTitleLabel.getText().toStdString();
}

std::string RpiBootComponent::InstructionsTitle(const std::string& product)
{
    return "Start " + product + " in USB Boot Mode";
}

// The text speaks of three buttons throughout, so `buttonNames` has to name three.
std::string RpiBootComponent::InstructionsMessage(const std::string& p, const std::string& buttonNames)
{
    return "Start with the " + p + " powered off.\n" + "Connect the " + p + " via a USB cable.\n" +
           "With three fingers on one hand, press and hold the following buttons simultaneously:\n" + buttonNames +
           "\n" + "While holding the three buttons, press and release the power button on the back of the " + p +
           ".\n" + "When the " + p +
           " display shows the text \"USB Boot Mode,\" release the three buttons on the front panel.\n\n" +
           "\t\tPress the OK button below to continue.\n\n" +
           "Note: After pressing OK in this dialog, you may see a system message about accessing files on a remote "
           "volume. If so, press OK to allow access.";
}

void RpiBootComponent::SetBusy(bool busy)
{
    mContext.SetBusy(busy);
    // The busy state affects which commands are offered, so the command manager, when there is
    // one, is told to refresh their status.
    if (juce::ApplicationCommandManager* commands = mContext.GetCommandManager())
        commands->commandStatusChanged();
}

void RpiBootComponent::ClearBusy()
{
    SetBusy(false);
}

// The busy state set here outlives this call: it ends in the box's Cancel branch or with a report
// from the run.
void RpiBootComponent::StartBootMode()
{
    SetBusy(true);
    // Left over from an earlier run, either of these values would make handleAsyncUpdate hide
    // Cancel at the first status of the new one.
    mFlags.mountFound.store(false);
    mFlags.bootState.store(0);

    const std::string product = mContext.GetProductName();
    // The box returns at once and its callback runs later, when the page may already be deleted;
    // the pointer is then null.
    juce::Component::SafePointer<RpiBootComponent> page(this);
    juce::AlertWindow::showOkCancelBox(
        juce::MessageBoxIconType::QuestionIcon, FromUtf8(InstructionsTitle(product)),
        FromUtf8(InstructionsMessage(product, mButtonNames)), {}, {}, this,
        juce::ModalCallbackFunction::create([page, product](int result) {
            if (page == nullptr)
                return;
            // JUCE passes 0 for Cancel and a nonzero result for OK.
            if (result != 0) {
                page->mStatusLabel.setVisible(true);
                page->mCancelButton.setVisible(true);
                page->SetStatusText("Waiting for " + product + " in USB Boot Mode...");
                // SetStatusText only schedules an update; setting the label here shows the text
                // without waiting for it.
                page->mStatusLabel.setText(FromUtf8(page->GetStatusText()), juce::sendNotification);
                // Both flags keep their values from the last run. An abort still set would end the
                // new run, and `finished` still set would hide the page at the update just
                // scheduled, so they are reset before the worker starts.
                page->mFlags.abort.Clear();
                page->mFlags.finished.store(false);
                page->StartWorker();
            } else {
                page->mStatusLabel.setVisible(false);
                page->mCancelButton.setVisible(false);
                page->setVisible(false);
                // No worker was started here; the abort stays set until a later OK clears it.
                page->mFlags.abort.Set();
                page->ClearBusy();
            }
        }));
}

void RpiBootComponent::StartWorker()
{
    // Product and task are copied on the message thread, so a later SetMode affects the next run,
    // not this one.
    const std::string product = mContext.GetProductName();
    const int task = mMode;
    const bool started = mWorker.StartBody([this, product, task] {
        UsbBootInstall install(mEnvironment, mFlags, *this);
        install.Run(task, product);
    });
    if (!started) {
        // With no worker to end the run, `finished` is set here; the update that ReportError
        // triggers then hides the page, and its last post clears the busy state.
        mFlags.finished.store(true);
        ReportError("Internal Error. USB Boot Mode Failure.");
    }
}

void RpiBootComponent::Post(std::function<void(RpiBootComponent&)> function)
{
    juce::Component::SafePointer<RpiBootComponent> page(this);
    juce::MessageManager::callAsync([page, function = std::move(function)] {
        // Checked when the function runs, not when it is posted, since the page can go in between.
        if (page != nullptr)
            function(*page);
    });
}

void RpiBootComponent::SetStatusText(const std::string& text)
{
    // The string is replaced, never edited, so a reader keeps the one it loaded. Updates coalesce:
    // of several texts set before the message thread gets to them, only the last is shown.
    mStatusText.store(std::make_shared<const std::string>(text));
    triggerAsyncUpdate();
}

std::string RpiBootComponent::GetStatusText() const
{
    return *mStatusText.load();
}

void RpiBootComponent::ReportError(const std::string& text)
{
    // The text is captured by value because the caller's string may be gone when the box opens.
    // The box does not block, so the busy state is cleared while it is still open.
    Post([text](RpiBootComponent& page) {
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, page.mTitleLabel.getText(),
                                               FromUtf8(text), "OK", &page);
    });
    triggerAsyncUpdate();
    Post([](RpiBootComponent& page) { page.ClearBusy(); });
}

void RpiBootComponent::ReportFinished(const std::string& instructions)
{
    Post([instructions](RpiBootComponent& page) {
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, kFinishedTitle,
                                               FromUtf8(instructions), "OK", &page);
    });
    // Makes the message thread look at the flags again, which hides the page once `finished` is
    // set.
    triggerAsyncUpdate();
    Post([](RpiBootComponent& page) { page.ClearBusy(); });
}

void RpiBootComponent::ReportAborted()
{
    // No box and no update: the user's Cancel has already hidden the page in buttonClicked.
    Post([](RpiBootComponent& page) { page.ClearBusy(); });
}

// Looks at all flags on each update, whatever triggered it. A found volume or a boot state above 0
// only withdraws Cancel; `finished` hides the whole page.
void RpiBootComponent::handleAsyncUpdate()
{
    mStatusLabel.setText(FromUtf8(GetStatusText()), juce::sendNotification);
    if (mFlags.mountFound.load())
        mCancelButton.setVisible(false);
    if (mFlags.finished.load()) {
        mCancelButton.setVisible(false);
        setVisible(false);
    }
    if (mFlags.bootState.load() > 0)
        mCancelButton.setVisible(false);
}

void RpiBootComponent::buttonClicked(juce::Button* button)
{
    if (button != &mCancelButton)
        return;
    mStatusLabel.setVisible(false);
    mCancelButton.setVisible(false);
    setVisible(false);
    // Set before Stop, which holds up the message thread until the worker ends or the timeout
    // passes. The busy state is not touched here; it is cleared by what the worker posts.
    mFlags.abort.Set();
    mWorker.Stop(InstallContentThread::kDefaultStopTimeoutMs);
}

void RpiBootComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff1c1c1c));
}

void RpiBootComponent::resized()
{
    const int w = getWidth();
    // Leaves a margin of 10 on each side and never goes negative. For a width of 400 it is 380,
    // which puts Cancel at 380 / 2 - 20 = 170; being 60 wide, it is centred on 200.
    const int inner = w >= 21 ? w - 20 : 0;
    mTitleLabel.setBounds(10, 10, inner, 30);
    mCancelButton.setBounds(inner / 2 - 20, 140, 60, 30);
    mStatusLabel.setBounds(10, 100, inner, 30);
}

} // namespace Quorvane::Common
