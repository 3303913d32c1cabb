// Times one emulated USB boot run with the program's own pauses, stage by
// stage: the boot ROM's stage, the second stage, the search for the boot
// volume and the update's writes (the recovery image and the boot
// configuration at their resources' sizes) to a folder.
//
// usage: UsbBootStageTimes

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "Products/Common/Applications/Source/UsbBoot/UsbBootFlags.h"
#include "Products/Common/Applications/Source/UsbBoot/UsbBootInstall.h"
#include "Products/Common/Applications/Source/UsbBoot/UsbBootReporter.h"
#include "TestSupport/Updater/UsbBoot/EmulatedBootRom.h"
#include "TestSupport/Updater/UsbBoot/FakeBootVolume.h"
#include "TestSupport/Updater/UsbBoot/ListedArchiveExtractor.h"
#include "TestSupport/Updater/UsbBoot/RecordingConsole.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stamps each report of the run with its time and prints the stamps as a table afterwards. A stage
// has no end report of its own: it lasts until the next mark.
class TimedPage final : public Quorvane::Common::UsbBootReporter {
public:
    void SetStatusText(const std::string& text) override { Mark(text); }
    void ReportError(const std::string& text) override { Mark("error: " + text); }
    void ReportFinished(const std::string&) override { Mark("final box"); }
    void ReportAborted() override { Mark("aborted"); }

    // Takes no lock, so it must not overlap a Mark from another thread; main calls it after Run
    // has returned.
    void Print() const
    {
        std::printf("%-55s %8s %8s\n", "status", "at ms", "stage ms");
        for (std::size_t i = 0; i < mMarks.size(); ++i) {
            const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(mMarks[i].second - mStart).count();
            // The time to the following mark. The last mark has none after it and prints 0: marks
            // at 0, 120 and 500 ms give stages of 120, 380 and 0.
            const auto stage = i + 1 < mMarks.size()
                                   ? std::chrono::duration_cast<std::chrono::milliseconds>(mMarks[i + 1].second -
                                                                                           mMarks[i].second)
                                         .count()
                                   : 0;
            std::printf("%-55s %8lld %8lld\n", mMarks[i].first.c_str(), static_cast<long long>(at),
                        static_cast<long long>(stage));
        }
    }

private:
    void Mark(const std::string& text)
    {
        std::lock_guard lock(mMutex);
        // The clock is read under the lock, so marks from different threads are stored in the
        // order of their times and no stage comes out negative.
        mMarks.emplace_back(text, Clock::now());
    }

    // Taken when the page is constructed, so the "at ms" column also counts the time main spends
    // constructing the install.
    const Clock::time_point mStart = Clock::now();
    std::mutex mMutex;
    std::vector<std::pair<std::string, Clock::time_point>> mMarks;
};

} // namespace

int main()
{
    using namespace Quorvane;
    TestSupport::EmulatedBootRom::Settings settings;
    settings.requests = TestSupport::EmulatedBootRom::LoadFirmware("start.elf");
    TestSupport::EmulatedBootRom rom(settings);
    TestSupport::FakeBootVolume volume;
    TestSupport::ListedArchiveExtractor extractor({});
    // Records the server's lines instead of printing them, which keeps them out of the table.
    TestSupport::RecordingConsole console;
    TestSupport::TemporaryFolder temporary("usb-boot-times");
    // The content is filler; the length is what makes the writes take their time.
    const std::string image(28732595, 'i');
    const std::string config(38584, 'c');

    Common::UsbBootInstall::Environment environment;
    environment.usb = &rom;
    environment.volumes = &volume;
    environment.extractor = &extractor;
    // The views point into image and config, so both strings must outlive the install. A name
    // other than these two gives nullopt.
    environment.resources = [&](const char* name) -> std::optional<std::string_view> {
        if (std::string(name) == "scriptexecute_img")
            return std::string_view(image);
        if (std::string(name) == "config_txt")
            return std::string_view(config);
        return std::nullopt;
    };
    environment.server.temporaryFolder = temporary.GetPath();
    environment.server.console = &console;

    Common::UsbBootFlags flags;
    TimedPage page;
    Common::UsbBootInstall install(environment, flags, page);
    const Common::UsbBootInstall::Outcome outcome = install.Run(Common::UsbBootInstall::kUpdate, "tessaloom");
    page.Print();
    // The table is printed whatever the outcome; the exit status tells a finished run from the
    // others.
    return outcome == Common::UsbBootInstall::Outcome::kFinished ? 0 : 1;
}
