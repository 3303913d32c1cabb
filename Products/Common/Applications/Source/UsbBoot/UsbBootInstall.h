#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Products/Common/Applications/Source/UsbBoot/UsbBootServer.h"

namespace Quorvane::Common {

class ArchiveExtractor;
class BootVolumes;
class UsbBootConsole;
class UsbBootReporter;
struct UsbBootFlags;

// The USB boot worker's body: boots the module over USB, waits for its boot
// volume and then either writes the recovery image and the boot
// configuration to it (the update) or rewrites the boot partition from its
// archive (the restore); the volume is flushed and unmounted, and the page
// is told how the run ended.
class UsbBootInstall {
public:
    enum Task : int {
        kUpdate = 0,
        kRestore = 1,
    };

    enum class Outcome {
        kAborted,
        kError,
        kFinished,
    };

    // The compiled-in resources, by name; none when missing.
    using ResourceLookup = std::function<std::optional<std::string_view>(const char* name)>;

    // What a run works with.
    struct Environment {
        UsbInterface* usb = nullptr;
        BootVolumes* volumes = nullptr;
        ArchiveExtractor* extractor = nullptr;
        ResourceLookup resources;
        // The boot server's settings; their timing is the run's too.
        UsbBootServer::Settings server;
    };

    // The instructions of the final box, before the task's own sentence.
    static std::string Instructions(const std::string& productName);

    UsbBootInstall(const Environment& environment, UsbBootFlags& flags, UsbBootReporter& page);

    // One run of `task` for the product `productName`. Every pause ends
    // early when the abort flag is set.
    Outcome Run(int task, const std::string& productName);

private:
    Outcome Fail(const std::string& text);
    // Writes `bytes` to `target` through a hidden temporary file beside it
    // that then replaces it, tried as often as the timing says.
    bool Replace(const std::filesystem::path& target, std::string_view bytes);

    const Environment& mEnvironment;
    UsbBootFlags& mFlags;
    UsbBootReporter& mPage;
    UsbBootConsole& mConsole;
};

} // namespace Quorvane::Common
