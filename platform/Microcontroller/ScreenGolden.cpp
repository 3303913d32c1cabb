/*
 * Checks a screen against a stored PNG, or rewrites that PNG when the environment asks for it. In
 * update mode the comparison returns before any golden is read, so such a run reports no
 * differences. Otherwise a mismatch and an unreadable golden share one path, which writes pictures
 * for inspection and appends their place to the message.
 */
#include "platform/Microcontroller/ScreenGolden.h"

#include "platform/Microcontroller/ScreenPng.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace Quorvane::TovikPi {

bool AreGoldensBeingUpdated()
{
    const char* update = std::getenv("TOVIKSYNTH_UPDATE_GOLDENS");
    return update != nullptr && *update != '\0' && std::string(update) != "0";
}

GoldenComparison CompareScreenWithGolden(const EmulatedDisplay::Pixels& screen, const std::string& goldenPath,
                                         const std::string& outputFolder, const std::string& name)
{
    GoldenComparison result;
    std::error_code ignored;
    std::string error;
    if (AreGoldensBeingUpdated()) {
        // A failure here is not reported by itself; the write that follows then fails and supplies
        // the error.
        std::filesystem::create_directories(std::filesystem::path(goldenPath).parent_path(), ignored);
        if (!WriteScreenPng(goldenPath, screen, 1, 127, error)) {
            result.message = "cannot write the golden: " + error;
            return result;
        }
        result.matches = true;
        result.message = "golden written: " + goldenPath;
        return result;
    }

    EmulatedDisplay::Pixels golden{};
    const bool read = ReadScreenPng(goldenPath, golden, error);
    if (read) {
        // Both sides are reduced to lit or dark first, so two different non-zero values count as
        // equal.
        for (std::size_t i = 0; i < screen.size(); ++i)
            result.differingPixels += (screen[i] != 0) != (golden[i] != 0) ? 1 : 0;
        if (result.differingPixels == 0) {
            result.matches = true;
            return result;
        }
        result.message = std::to_string(result.differingPixels) + " pixels differ from the golden " + goldenPath;
    } else {
        result.message = "no golden to compare with (" + error + "); regenerate the goldens with `make goldens`";
    }

    std::filesystem::create_directories(outputFolder.empty() ? std::string(".") : outputFolder, ignored);
    const std::string base = (outputFolder.empty() ? std::string(".") : outputFolder) + "/" + name;
    std::string problem;
    // The chain stops at the first failed write, so problem describes that one. Without a golden
    // the difference picture is skipped, because golden was never filled from a file.
    const bool wrote = WriteScreenPng(base + ".actual.png", screen, 1, 127, problem) &&
                       WriteScreenPng(base + ".actual.x4.png", screen, 4, 127, problem) &&
                       (!read || WriteScreenDifferencePng(base + ".diff.png", screen, golden, problem));
    if (wrote)
        result.message += read ? "; the screen is in " + base + ".actual.png, the difference in " + base + ".diff.png"
                               : "; the screen is in " + base + ".actual.png";
    else
        result.message += "; and the pictures could not be written: " + problem;
    // matches is still false here, whether or not the pictures were written.
    return result;
}

} // namespace Quorvane::TovikPi
