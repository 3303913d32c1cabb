#pragma once

// Golden screens for tests: what the emulated display shows, compared pixel
// for pixel with a reviewed picture under tests/data/Goldens. On a mismatch
// the test fails naming the golden, and the screen and the difference are
// written to golden-output/ in the test's working folder (the build folder).
// `make goldens` runs every test whose suite name holds "Golden" with
// TOVIKSYNTH_UPDATE_GOLDENS=1, which writes the goldens instead; review the
// changed pictures by eye before committing them.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "TestSupport/ProtocDecode.h"
#include "platform/Microcontroller/ScreenGolden.h"

namespace Quorvane::TestSupport {

// The golden's path for `name` ("Toolkit/list-page" is
// tests/data/Goldens/Toolkit/list-page.png).
inline std::string GoldenPath(const std::string& name)
{
    return (SourceRoot() / "tests" / "data" / "Goldens" / (name + ".png")).string();
}

inline ::testing::AssertionResult ScreenMatchesGolden(const TovikPi::EmulatedDisplay::Pixels& screen, const std::string& name)
{
    std::string flat = name;
    std::replace(flat.begin(), flat.end(), '/', '-');
    const TovikPi::GoldenComparison comparison = TovikPi::CompareScreenWithGolden(screen, GoldenPath(name), "golden-output", flat);
    if (comparison.matches)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << comparison.message;
}

} // namespace Quorvane::TestSupport
