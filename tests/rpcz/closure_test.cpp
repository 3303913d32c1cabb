/*
 * Checks that one-shot closures delete themselves after run(), that permanent ones run repeatedly
 * until the caller deletes them, that a signalled sync_event stays set, and that a failed check
 * ends the process with its message.
 */
#include "rpcz/closure.h"

#include <gtest/gtest.h>

#include <string>

#include "rpcz/logging.h"
#include "rpcz/sync_event.h"

// Appears in the log output, where the death test looks for it.
#define RPCZ_LOG_SOURCE "rpcz/closure_test"

namespace rpcz {
namespace {

int g_sum = 0;
void add_five(int a, int b, int c, int d, int e) { g_sum += a + b + c + d + e; }
void add_one(int a) { g_sum += a; }

struct target {
    std::string text;
    void append(std::string s) { text += s; }
    void append_two(std::string a, int b) { text += a + std::to_string(b); }
};

TEST(Closure, FunctionClosuresBindUpToFiveArguments) {
    // The sum is global, so it is reset here. It then grows by 1+2+3+4+5 = 15 and by 10 twice,
    // giving 35.
    g_sum = 0;
    new_callback(&add_five, 1, 2, 3, 4, 5)->run();  // deletes itself
    EXPECT_EQ(g_sum, 15);
    closure* permanent = new_permanent_callback(&add_one, 10);
    permanent->run();
    permanent->run();
    EXPECT_EQ(g_sum, 35);
    delete permanent;
}

TEST(Closure, MethodClosuresCallTheirObject) {
    target t;
    new_callback(&t, &target::append, std::string("a"))->run();
    // The bound arguments must survive each run: "b" and 2 are appended twice, giving "ab2b2"
    // after the one-shot "a".
    closure* c = new_permanent_callback(&t, &target::append_two, std::string("b"), 2);
    c->run();
    c->run();
    delete c;
    EXPECT_EQ(t.text, "ab2b2");
}

TEST(SyncEvent, StaysSetForEveryLaterWait) {
    sync_event event;
    EXPECT_FALSE(event.wait_for(1));
    event.signal();
    event.wait();
    event.wait();
    EXPECT_TRUE(event.is_set());
}

TEST(FatalCheckDeathTest, WritesTheExpressionAndEnds) {
    // The statement runs in a child process. Writing 1 + 0 shows that the message carries the
    // source text of the expression and not its value.
    EXPECT_DEATH({ RPCZ_CHECK_EQ(0, 1 + 0) << "Got unexpected command " << 7; },
                 "rpcz/closure_test.*CHECK failed: \\(0\\) == \\(1 \\+ 0\\): Got unexpected command 7");
}

}  // namespace
}  // namespace rpcz
