#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <memory>
#include <string>

#include "Products/Common/Applications/Source/UsbBoot/InstallContentThread.h"
#include "Products/Common/Applications/Source/UsbBoot/UsbBootFlags.h"
#include "Products/Common/Applications/Source/UsbBoot/UsbBootInstall.h"
#include "Products/Common/Applications/Source/UsbBoot/UsbBootReporter.h"

namespace Quorvane::Common {

class ApplicationContext;

// The USB boot page, shown inside the main window while a USB boot command
// runs: "Update Via USB Boot Mode" writes the recovery image and the boot
// configuration to the instrument's boot volume, "Restore Boot Partition"
// rewrites the boot partition from its archive.
//
// The page asks the user to start the instrument in USB boot mode, then its
// worker ("Rpi Boot thread") boots the instrument over USB, finds its boot
// volume and writes it. The worker reaches the page only through the shared
// status text, the run's flags and what it posts to the message thread (the
// boxes, the busy state); Cancel is offered while the worker waits for the
// device and stops it at once.
class RpiBootComponent : public juce::Component,
                         public juce::AsyncUpdater,
                         public juce::Button::Listener,
                         private UsbBootReporter {
public:
    enum Mode : int {
        kUpdate = UsbBootInstall::kUpdate,
        kRestore = UsbBootInstall::kRestore,
    };

    explicit RpiBootComponent(ApplicationContext& context);
    ~RpiBootComponent() override;

    // The panel buttons that the instructions name (the application's).
    void SetUsbBootButtonNames(const std::string& names) { mButtonNames = names; }
    const std::string& GetUsbBootButtonNames() const { return mButtonNames; }
    // The task of the next run: kUpdate or kRestore.
    void SetMode(int mode) { mMode = mode; }
    int GetMode() const { return mMode; }
    // The title: the command's name.
    void SetTitle(const std::string& title);
    std::string GetTitle() const;

    // Called once the command has set the task and the title and shown the
    // page: marks the program busy and asks the user to start the
    // instrument in USB boot mode; OK starts the worker, Cancel hides the
    // page.
    void StartBootMode();

    // From any thread: the latest status, shown on the message thread.
    void SetStatusText(const std::string& text) override;
    std::string GetStatusText() const;

    void handleAsyncUpdate() override;
    void buttonClicked(juce::Button* button) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // What the runs work with: the program's own (libusb, the mounted
    // volumes, the zip reader, the compiled-in resources, the program's
    // pauses) until a test gives others. Set while no run is going.
    void SetEnvironment(const UsbBootInstall::Environment& environment) { mEnvironment = environment; }
    const UsbBootInstall::Environment& GetEnvironment() const { return mEnvironment; }

    // The instructions box's title and message for the product `product`
    // and the panel buttons `buttonNames`.
    static std::string InstructionsTitle(const std::string& product);
    static std::string InstructionsMessage(const std::string& product, const std::string& buttonNames);
    // The final box's title.
    static constexpr const char* kFinishedTitle = "Files written successfully.";

    juce::Label& GetTitleLabel() { return mTitleLabel; }
    juce::Label& GetStatusLabel() { return mStatusLabel; }
    juce::TextButton& GetCancelButton() { return mCancelButton; }
    UsbBootFlags& GetFlags() { return mFlags; }
    InstallContentThread& GetWorker() { return mWorker; }

private:
    // UsbBootReporter: called on the worker.
    void ReportError(const std::string& text) override;
    void ReportFinished(const std::string& instructions) override;
    void ReportAborted() override;

    // On the message thread: the busy state cleared and the menus told.
    void ClearBusy();
    void SetBusy(bool busy);
    void StartWorker();
    // Posts `function` to the message thread, to run while the page lives.
    void Post(std::function<void(RpiBootComponent&)> function);

    juce::Label mTitleLabel;
    juce::Label mStatusLabel;
    juce::TextButton mCancelButton;
    ApplicationContext& mContext;
    int mMode = kUpdate;
    // Replaced whole by the worker, read on the message thread.
    std::atomic<std::shared_ptr<const std::string>> mStatusText;
    std::string mButtonNames;
    UsbBootFlags& mFlags;

    // The program's environment; mEnvironment points at it unless a test
    // set another.
    struct ProgramEnvironment;
    std::unique_ptr<ProgramEnvironment> mProgramEnvironment;
    UsbBootInstall::Environment mEnvironment;

    // Last: stopped (by its destructor) before anything it uses goes.
    InstallContentThread mWorker;
};

} // namespace Quorvane::Common
