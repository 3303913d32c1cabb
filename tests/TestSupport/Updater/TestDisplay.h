#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace Quorvane::TestSupport {

// An X server of the test's own (Xvfb, 1280 x 1024, 24-bit) and a home
// folder of its own, so that tests running side by side never share a
// display or the settings file. DISPLAY and HOME name them for this process
// and the programs it starts until the object goes. Every test that starts
// JUCE's GUI needs one: without DISPLAY, JUCE connects to ":0.0", which may
// be another test's server and go away under it. The program keeps one
// instance per home folder and display, so a test's program is never another
// test's.
class TestDisplay {
public:
    // Whether DISPLAY and HOME name the display for this process: a second
    // display beside the test's own is only for the programs started with
    // them given.
    enum class Scope { kThisProcess, kProgramsGivenIt };

    explicit TestDisplay(Scope scope = Scope::kThisProcess) : mScope(scope) {}
    ~TestDisplay();
    TestDisplay(const TestDisplay&) = delete;
    TestDisplay& operator=(const TestDisplay&) = delete;

    // Starts Xvfb and makes the home folder; false, with `whyNot`, when the
    // server cannot be started here.
    bool Start(std::string& whyNot, int width = 1280, int height = 1024);

    const std::string& GetDisplayName() const { return mDisplayName; }
    const std::filesystem::path& GetHome() const { return mHome; }

private:
    const Scope mScope;
    pid_t mServer = -1;
    std::string mDisplayName;
    std::filesystem::path mHome;
    std::string mOldDisplay;
    std::string mOldHome;
    bool mHadDisplay = false;
    bool mHadHome = false;
};

// For a test fixture: starts a display for the test or skips it, saying why.
#define QUORVANE_START_TEST_DISPLAY(display)                                                                          \
    do {                                                                                                               \
        std::string whyNot;                                                                                            \
        if (!(display).Start(whyNot))                                                                                  \
            GTEST_SKIP() << whyNot;                                                                                    \
    } while (false)

} // namespace Quorvane::TestSupport
