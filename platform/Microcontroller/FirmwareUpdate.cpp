/*
 * Writes firmware images to the micro-controllers over a shared boot-loader UART and drives their
 * reset and boot lines. An update runs in three calls: BeginFirmwareUpdate holds every controller
 * in reset, FlashMicroControllers releases them one at a time to be written, and EndFirmwareUpdate
 * restarts them from their normal firmware. The FirmwareUpdate object carries the begun flag and
 * the result of each step between the calls. ResetMicroControllers is independent of that sequence
 * and restarts a chosen set.
 */
#include "platform/Microcontroller/FirmwareUpdate.h"

#include "System/SystemPaths.h"
#include "platform/Microcontroller/Stm32BootLoaderClient.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace Quorvane::TovikPi {

namespace {

// Falls back to the installed set when no controllers are given. The result can still be null, so
// callers test it.
MicroControllers* Resolve(MicroControllers* controllers)
{
    return controllers != nullptr ? controllers : MicroControllers::GetInstalled();
}

// Reads a whole firmware file, refusing one larger than `limit` before
// reading it.
bool ReadFirmwareFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& out, std::string& error)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        error = std::string("cannot read the firmware file: ") + std::strerror(errno);
        return false;
    }
    // A directory or pipe has no meaningful size for the checks below, and opening a pipe could
    // block. A symbolic link to a regular file passes, because stat follows it.
    if (!S_ISREG(status.st_mode)) {
        error = "the firmware file is not a regular file";
        return false;
    }
    if (status.st_size == 0) {
        error = "the firmware file is empty";
        return false;
    }
    // The limit is tested before the buffer is sized, so an oversized file costs no memory.
    if (static_cast<std::uint64_t>(status.st_size) > limit) {
        error = "the firmware file (" + std::to_string(status.st_size) + " bytes) is larger than the flash (" + std::to_string(limit) + " bytes)";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    out.resize(static_cast<std::size_t>(status.st_size));
    // A file that has shrunk since stat gives a short read, which fails here instead of leaving
    // zeros at the end of the image.
    if (!in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()))) {
        error = "cannot read the firmware file";
        return false;
    }
    return true;
}

} // namespace

bool BeginFirmwareUpdate(FirmwareUpdate& update)
{
    // Cleared first so that a failed begin, even on an object used before, makes
    // FlashMicroControllers refuse to run.
    update.begun = false;
    MicroControllers* controllers = Resolve(update.controllers);
    if (controllers == nullptr || controllers->GetGpio() == nullptr) {
        std::fprintf(stderr, "ERROR: firmware update: no micro-controllers\n");
        return false;
    }
    if (controllers->GetUart() == nullptr) {
        std::fprintf(stderr, "ERROR: firmware update: the boot-loader UART is not available\n");
        return false;
    }
    McuGpio& gpio = *controllers->GetGpio();
    bool ok = true;
    for (int m = 0; m < kMcuCount; ++m) {
        // The call stands before "&& ok" so that it is made even after an earlier failure. With
        // the operands swapped, one failed line would leave the remaining controllers untouched.
        ok = gpio.SetReset(static_cast<McuId>(m), true) && ok;
        ok = gpio.SetBootLoader(static_cast<McuId>(m), true) && ok;
    }
    if (!ok) {
        std::fprintf(stderr, "ERROR: firmware update: cannot set the reset and boot lines\n");
        return false;
    }
    controllers->Wait(controllers->GetTiming().resetPulseMs);
    update.begun = true;
    return true;
}

bool FlashMicroControllers(FirmwareUpdate& update, const std::string& prefix)
{
    MicroControllers* controllers = Resolve(update.controllers);
    if (!update.begun || controllers == nullptr || controllers->GetUart() == nullptr) {
        std::fprintf(stderr, "ERROR: firmware update: not begun\n");
        return false;
    }
    std::string folder = update.folder.empty() ? SystemPaths::Map(SystemPaths::kFirmwareFolder) : update.folder;
    // The separator is added only where it is missing: folder "/fw" and prefix "A" give
    // "/fw/A_Panel1Firmware.bin".
    if (!folder.empty() && folder.back() != '/')
        folder.push_back('/');

    struct Target {
        McuId id;
        const char* suffix;
    };
    static constexpr Target kOrder[] = {
        {McuId::kPanel1, "_Panel1Firmware.bin"},
        {McuId::kPanel0, "_Panel0Firmware.bin"},
        {McuId::kKeyScanner, "_KeyScannerFirmware.bin"},
    };
    McuGpio& gpio = *controllers->GetGpio();
    const McuTiming& timing = controllers->GetTiming();
    bool allWritten = true;
    for (const Target& target : kOrder) {
        FirmwareUpdate::Step step{target.id, folder + prefix + target.suffix, false, {}};
        const char* name = GetMcuName(target.id);
        std::vector<std::uint8_t> image;
        // The file is read before any line is touched, so a missing or oversized image leaves that
        // controller in reset with its flash unchanged.
        if (ReadFirmwareFile(step.path, controllers->GetFlashBytes(), image, step.error)) {
            std::printf("Flashing %s from \"%s\" (%zu bytes)\n", name, step.path.c_str(), image.size());
            std::fflush(stdout);
            // Only this controller may answer on the shared UART.
            for (int m = 0; m < kMcuCount; ++m) {
                if (static_cast<McuId>(m) != target.id)
                    gpio.SetReset(static_cast<McuId>(m), true);
            }
            // An STM32 samples its boot pin as it leaves reset, so the boot line has to be set
            // before the reset line is released.
            gpio.SetBootLoader(target.id, true);
            if (!gpio.SetReset(target.id, false)) {
                step.error = "cannot release its reset line";
            } else {
                // The boot loader needs time to start before it can answer the first byte.
                controllers->Wait(timing.startupMs);
                Stm32BootLoaderClient client(*controllers->GetUart(), timing.bootLoader);
                step.written = FlashStm32Image(client, image, controllers->GetFlashBytes(), step.error);
            }
            // Done after success and failure alike, so this controller is off the shared UART when
            // the next one is released.
            gpio.SetReset(target.id, true);
        }
        if (step.written) {
            std::printf("Success: %s firmware written and verified\n", name);
        } else {
            std::fprintf(stderr, "ERROR: %s firmware not written: %s (\"%s\")\n", name, step.error.c_str(), step.path.c_str());
            allWritten = false;
        }
        std::fflush(stdout);
        // The step is moved away, so this has to come after the messages that print its path and
        // error.
        update.steps.push_back(std::move(step));
    }
    return allWritten;
}

// Does not require begun to be set, so it can also bring the lines back after a begin that failed
// halfway.
bool EndFirmwareUpdate(FirmwareUpdate& update)
{
    MicroControllers* controllers = Resolve(update.controllers);
    update.begun = false;
    if (controllers == nullptr || controllers->GetGpio() == nullptr)
        return false;
    McuGpio& gpio = *controllers->GetGpio();
    bool ok = true;
    for (int m = 0; m < kMcuCount; ++m) {
        // The boot line is cleared before the release further down, so that each controller starts
        // its firmware and not the boot loader.
        ok = gpio.SetBootLoader(static_cast<McuId>(m), false) && ok;
        ok = gpio.SetReset(static_cast<McuId>(m), true) && ok;
    }
    controllers->Wait(controllers->GetTiming().resetPulseMs);
    // All controllers are released after one common pulse, and a single start-up wait then serves
    // them all.
    for (int m = 0; m < kMcuCount; ++m)
        ok = gpio.SetReset(static_cast<McuId>(m), false) && ok;
    controllers->Wait(controllers->GetTiming().startupMs);
    return ok;
}

// Restarts the controllers whose bits are set in the mode, where bit m stands for McuId m: a mask
// of 5 picks ids 0 and 2. Blocks for the reset pulse and the start-up time.
bool ResetMicroControllers(int mode, MicroControllers* controllers)
{
    controllers = Resolve(controllers);
    if (controllers == nullptr || controllers->GetGpio() == nullptr) {
        std::fprintf(stderr, "ERROR: no micro-controllers to reset\n");
        return false;
    }
    const int mask = mode == kResetAllMicroControllers ? (kResetPanel0 | kResetPanel1 | kResetKeyScanner) : mode;
    McuGpio& gpio = *controllers->GetGpio();
    bool ok = true;
    std::string names;
    for (int m = 0; m < kMcuCount; ++m) {
        if ((mask & (1 << m)) == 0)
            continue;
        ok = gpio.SetBootLoader(static_cast<McuId>(m), false) && ok;
        ok = gpio.SetReset(static_cast<McuId>(m), true) && ok;
        names += names.empty() ? "" : ", ";
        names += GetMcuName(static_cast<McuId>(m));
    }
    // No known controller was selected, so no line was touched and there is nothing to wait for.
    // This counts as success.
    if (names.empty())
        return true;
    // After a failure the pulse is skipped, but the release below still runs, so that controllers
    // already put in reset are not left there.
    if (ok)
        controllers->Wait(controllers->GetTiming().resetPulseMs);
    for (int m = 0; m < kMcuCount; ++m) {
        if ((mask & (1 << m)) != 0)
            ok = gpio.SetReset(static_cast<McuId>(m), false) && ok;
    }
    if (!ok) {
        std::fprintf(stderr, "ERROR: micro-controller reset (%s): a line could not be set\n", names.c_str());
        return false;
    }
    // Returning only after the start-up time lets the caller talk to the controllers straight
    // away.
    controllers->Wait(controllers->GetTiming().startupMs);
    std::printf("Reset micro-controllers: %s\n", names.c_str());
    std::fflush(stdout);
    return true;
}

} // namespace Quorvane::TovikPi
