#pragma once

// Golden screens for tests: what the emulated display shows, compared pixel
// for pixel with a reviewed picture under tests/data/Goldens. On a mismatch
// the test fails naming the golden, and the screen and the difference are
// written to golden-output/ beside the test program (in the build folder,
// whatever the working folder), never into the source tree.
// `make goldens` runs every test whose suite name holds "Golden" with
// TOVIKSYNTH_UPDATE_GOLDENS=1, which writes the goldens instead; review the
// changed pictures by eye before committing them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "TestSupport/ProtocDecode.h"
#include "platform/Microcontroller/ScreenGolden.h"

namespace Quorvane::TestSupport {

// The golden's path for `name` ("Toolkit/list-page" is
// tests/data/Goldens/Toolkit/list-page.png).
inline std::string GoldenPath(const std::string& name)
{
    return (SourceRoot() / "tests" / "data" / "Goldens" / (name + ".png")).string();
}

// Where a mismatch's pictures go: golden-output/ in the test program's own
// folder; in the system's temporary folder when that cannot be read.
inline std::string GoldenOutputFolder()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path folder = error ? std::filesystem::temp_directory_path() : program.parent_path();
    return (folder / "golden-output").string();
}

inline ::testing::AssertionResult ScreenMatchesGolden(const TovikPi::EmulatedDisplay::Pixels& screen, const std::string& name)
{
    std::string flat = name;
    std::replace(flat.begin(), flat.end(), '/', '-');
    const TovikPi::GoldenComparison comparison = TovikPi::CompareScreenWithGolden(screen, GoldenPath(name), GoldenOutputFolder(), flat);
    if (comparison.matches)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << comparison.message;
}

} // namespace Quorvane::TestSupport
