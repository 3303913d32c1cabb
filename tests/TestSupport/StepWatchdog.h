#pragma once

// Bounds the waits a test cannot bound itself: a call into a library that
// waits for another process without a time-out of its own (an X server's
// reply, a modal loop's event). The test names each step it enters; when a
// step has not ended after `limit`, the watchdog prints the step, the test
// and every thread's stack (when gdb is there) and ends the process with a
// failure, well before ctest's limit would end it without a word.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

namespace Quorvane::TestSupport {

class StepWatchdog {
public:
    explicit StepWatchdog(std::string firstStep, std::chrono::seconds limit = std::chrono::seconds(60))
        : mLimit(limit), mStep(std::move(firstStep)), mThread([this] { Watch(); })
    {
    }
    ~StepWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mDone = true;
        }
        mChanged.notify_all();
        mThread.join();
    }
    StepWatchdog(const StepWatchdog&) = delete;
    StepWatchdog& operator=(const StepWatchdog&) = delete;

    // The step the test waits in from now on, with a limit of its own.
    void Step(std::string what)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStep = std::move(what);
            ++mSerial;
        }
        mChanged.notify_all();
    }

private:
    void Watch()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            const unsigned serial = mSerial;
            if (mChanged.wait_for(lock, mLimit, [&] { return mDone || mSerial != serial; })) {
                if (mDone)
                    return;
                continue;
            }
            const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
            std::fprintf(stderr, "FAILURE: %s.%s: still waiting after %lld s for %s; the test ends here\n",
                         test != nullptr ? test->test_suite_name() : "?", test != nullptr ? test->name() : "?",
                         static_cast<long long>(mLimit.count()), mStep.c_str());
            std::fflush(stderr);
            if (::access("/usr/bin/gdb", X_OK) == 0) {
                const std::string command = "timeout 30 /usr/bin/gdb -batch -nx -p " + std::to_string(::getpid()) +
                                            " -ex 'thread apply all bt' 1>&2 2>/dev/null";
                if (std::system(command.c_str()) != 0)
                    std::fprintf(stderr, "(no stacks: gdb could not attach)\n");
            }
            std::fflush(stderr);
            std::_Exit(1);
        }
    }

    const std::chrono::seconds mLimit;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::string mStep;
    unsigned mSerial = 0;
    bool mDone = false;
    std::thread mThread;
};

} // namespace Quorvane::TestSupport
