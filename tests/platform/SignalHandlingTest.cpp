/*
 * Checks how the process reacts to signals: a first SIGTERM or SIGINT only raises a quit flag that
 * can be polled or waited for, while a fatal signal prints an error and still ends the process by
 * that signal. Cases that end the process run as death tests in a child.
 */
#include "platform/SignalHandling.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace Quorvane::TovikPi {
namespace {

void NoCoreDumps()
{
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

TEST(SignalHandlingTest, TerminateAndInterruptSetTheQuitFlag)
{
    SignalHandling::Install();
    for (int signal : {SIGTERM, SIGINT}) {
        // The flag outlives a round, so without this reset SIGINT would pass on the flag that
        // SIGTERM left.
        SignalHandling::ResetQuitRequest();
        EXPECT_FALSE(SignalHandling::IsQuitRequested());
        ::raise(signal);
        EXPECT_TRUE(SignalHandling::IsQuitRequested());
        EXPECT_TRUE(SignalHandling::WaitForQuit(1000));
    }
    SignalHandling::ResetQuitRequest();
    EXPECT_FALSE(SignalHandling::WaitForQuit(5));
}

TEST(SignalHandlingDeathTest, FatalSignalPrintsABacktraceAndEndsByThatSignal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            NoCoreDumps();
            SignalHandling::Install();
            ::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "ERROR: fatal signal 11 \\(SIGSEGV\\), backtrace:");
    EXPECT_EXIT(
        {
            NoCoreDumps();
            SignalHandling::Install();
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "ERROR: fatal signal 6 \\(SIGABRT\\)");
}

TEST(SignalHandlingDeathTest, SecondTerminationWhileShuttingDownEndsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first SIGTERM only requests the quit and the second must exit with code 1. Reaching
    // _exit(0) fails the expectation.
    EXPECT_EXIT(
        {
            SignalHandling::Install();
            SignalHandling::ResetQuitRequest();
            ::raise(SIGTERM);
            ::raise(SIGTERM);
            ::_exit(0);
        },
        ::testing::ExitedWithCode(1), "interrupted again");
}

} // namespace
} // namespace Quorvane::TovikPi
