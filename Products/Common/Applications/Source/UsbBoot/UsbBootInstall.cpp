/*
 * Runs one USB boot job from start to end on the caller's thread. Run first lets the boot server
 * bring the device up, then polls for its boot volume, writes the files the task calls for,
 * flushes the volume and reports the outcome. The flags and the page are updated along the way,
 * and each way out of Run makes exactly one final report: aborted, error or finished.
 */
#include "Products/Common/Applications/Source/UsbBoot/UsbBootInstall.h"

#include "Products/Common/Applications/Source/UsbBoot/ArchiveExtractor.h"
#include "Products/Common/Applications/Source/UsbBoot/BootVolumes.h"
#include "Products/Common/Applications/Source/UsbBoot/UsbBootConsole.h"
#include "Products/Common/Applications/Source/UsbBoot/UsbBootFlags.h"
#include "Products/Common/Applications/Source/UsbBoot/UsbBootReporter.h"
#include "Products/Common/Applications/Source/UsbBoot/UsbBootStatusSink.h"
#include "System/AtomicFileWriter.h"

namespace Quorvane::Common {

namespace {

// The server's status goes to the page as its status text; its state is
// kept in the flags for the page to read.
class ServerStatus final : public UsbBootStatusSink {
public:
    ServerStatus(UsbBootFlags& flags, UsbBootReporter& page)
        : mFlags(flags)
        , mPage(page)
    {
    }

    void SetBootStatus(const std::string& text, int state) override
    {
        // The state is stored before the text goes out, so a page reacting to the text already
        // finds the matching state.
        mFlags.bootState.store(state);
        mPage.SetStatusText(text);
    }

private:
    UsbBootFlags& mFlags;
    UsbBootReporter& mPage;
};

} // namespace

std::string UsbBootInstall::Instructions(const std::string& productName)
{
    const std::string& p = productName;
    return "IMPORTANT: Physically disconnect the " + p +
           " power cable.\nYou may see a system message about a disk not being ejected properly. You can safely "
           "ignore this message.\nRe-connect the " +
           p + " power cable, and then turn on the " + p + ".";
}

// The environment is kept by reference, so it must outlive this object, as must the flags, the
// page and the console.
UsbBootInstall::UsbBootInstall(const Environment& environment, UsbBootFlags& flags, UsbBootReporter& page)
    : mEnvironment(environment)
    , mFlags(flags)
    , mPage(page)
    , mConsole(environment.server.console != nullptr ? *environment.server.console : UsbBootConsole::Standard())
{
}

// Sets the finished flag before reporting, as the reporter's contract demands, and returns the
// outcome so that callers can leave with one statement.
UsbBootInstall::Outcome UsbBootInstall::Fail(const std::string& text)
{
    mFlags.finished.store(true);
    mPage.ReportError(text);
    return Outcome::kError;
}

// With three attempts the sequence is write, pause, write, pause, write. An abort shortens the
// pauses but does not cancel the remaining attempts; zero attempts give false without writing.
bool UsbBootInstall::Replace(const std::filesystem::path& target, std::string_view bytes)
{
    const UsbBootTiming& timing = mEnvironment.server.timing;
    for (int attempt = 0; attempt < timing.replaceAttempts; ++attempt) {
        if (attempt > 0)
            mFlags.abort.Wait(timing.replaceRetryMs);
        if (AtomicFileWriter::Write(target, bytes))
            return true;
    }
    return false;
}

UsbBootInstall::Outcome UsbBootInstall::Run(int task, const std::string& productName)
{
    const std::string& p = productName;
    const UsbBootTiming& timing = mEnvironment.server.timing;

    // The block ends the server's lifetime before the volume search starts, and with it that of
    // the status adapter the server reports to.
    int result = UsbBootServer::kFailed;
    {
        ServerStatus status(mFlags, mPage);
        UsbBootServer server(*mEnvironment.usb, mFlags.abort, mEnvironment.server);
        result = server.RunUsbBootServer(status);
    }
    // An abort is no result the user is told about, so the finished flag stays clear.
    if (result == UsbBootServer::kAborted) {
        mPage.ReportAborted();
        return Outcome::kAborted;
    }
    // A failed USB initialisation ends here as well, with the same text as other failures.
    if (result != UsbBootServer::kCompleted)
        return Fail("Internal Error. USB Boot Mode Failure.");

    mPage.SetStatusText("Target Device Connected, looking for mount point...");
    std::optional<std::filesystem::path> root;
    // The pause comes before each look, giving the device time to appear as a disk. Ten searches
    // at 500 ms would wait about five seconds in all. Wait returns the flag, so an abort is
    // noticed even when the pause is zero.
    for (int attempt = 0; attempt < timing.volumeSearchCount && !root; ++attempt) {
        if (mFlags.abort.Wait(timing.volumeSearchIntervalMs)) {
            mPage.ReportAborted();
            return Outcome::kAborted;
        }
        root = mEnvironment.volumes->FindBootVolume();
    }
    if (!root)
        return Fail("Internal Error. Target device mount path not found.");
    mConsole.Out("mount disk is " + root->string() + "\n");

    mFlags.mountFound.store(true);
    mPage.SetStatusText("Mount point found...");
    std::string instructions = Instructions(p);

    bool unmounted = false;
    if (task == kRestore) {
        const std::optional<std::string_view> archive = mEnvironment.resources("bootRestore_zip");
        if (!archive)
            return Fail("Internal Error. Boot partition replacement data not found.");
        mPage.SetStatusText("Re-writing Boot Partition. Please wait...");
        std::string failedEntry;
        if (!mEnvironment.extractor->ExtractAll(*archive, *root, failedEntry)) {
            // What was written is flushed before the user is told.
            mEnvironment.volumes->FlushBootVolume(*root);
            // An empty entry name means the archive itself could not be read; otherwise the name
            // tells the user which entry failed.
            if (failedEntry.empty())
                return Fail("Internal Error. Boot partition replacement data cannot be read.");
            return Fail("Internal Error. Re-writing the boot partition failed at \"" + failedEntry + "\".");
        }
        mPage.SetStatusText("Completed Re-writing the boot partition.");
        // The flag is set before the flush, and so ahead of ReportFinished, which promises it is
        // already set.
        mFlags.finished.store(true);
        unmounted = mEnvironment.volumes->FlushBootVolume(*root);
    } else if (task == kUpdate) {
        // Both resources are fetched before anything is written, so a missing one leaves the
        // volume unchanged.
        const std::optional<std::string_view> image = mEnvironment.resources("scriptexecute_img");
        const std::optional<std::string_view> config = mEnvironment.resources("config_txt");
        if (!image || !config)
            return Fail("Internal Error. " + p + " updater resources not found.");
        mPage.SetStatusText("Writing " + p + " updater file. Please wait...");
        // The image goes first and the configuration second; a failed image write returns before
        // config.txt is touched. The volume is flushed before the error is shown.
        for (const auto& [name, bytes] : {std::pair{"scriptexecute.img", *image}, std::pair{"config.txt", *config}}) {
            if (!Replace(*root / name, bytes)) {
                mEnvironment.volumes->FlushBootVolume(*root);
                return Fail(std::string("Internal Error. Cannot write ") + name + " to the boot volume.");
            }
        }
        mPage.SetStatusText("Completed writing " + p + " updater file.");
        mFlags.finished.store(true);
        unmounted = mEnvironment.volumes->FlushBootVolume(*root);
        instructions += "\nThe " + p +
                        " will start the software update process.\nWhen the update is complete, the screen may go "
                        "dark for about 12 seconds. The system will then restart automatically, ready to play.";
    } else {
        // An unknown task is noticed just here, after the device has booted and its volume was
        // found, and nothing has been written.
        return Fail("Internal Error. Unspecified or unrecognized task.");
    }

    // The eject sentence goes in front because it must be done before the power cable is pulled,
    // the first step of the instructions.
    if (!unmounted)
        instructions = "First eject the " + p + " boot volume on this computer: it is still mounted.\n" + instructions;
    mPage.ReportFinished(instructions);
    return Outcome::kFinished;
}

} // namespace Quorvane::Common
