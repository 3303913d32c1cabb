#include "rpcz/reactor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rpcz/closure.h"
#include "rpcz/sync_event.h"
#include "rpcz/zmq_utils.h"

namespace rpcz {
namespace {

// Records its label when run and whether it was deleted. A timer's closure
// is one-shot and deletes itself when run, as the layer's callbacks do; a
// socket's closure stays with the reactor.
class recording_closure : public closure {
public:
    recording_closure(std::vector<std::string>* log, std::string label, bool* deleted = nullptr,
                      bool one_shot = true)
        : log_(log), label_(std::move(label)), deleted_(deleted), one_shot_(one_shot) {}
    ~recording_closure() override {
        if (deleted_) *deleted_ = true;
    }
    void run() override {
        log_->push_back(label_);
        if (one_shot_) delete this;
    }

private:
    std::vector<std::string>* log_;
    std::string label_;
    bool* deleted_;
    bool one_shot_;
};

TEST(Reactor, TimersRunInTimeOrderThenRegistrationOrder) {
    reactor r;
    std::vector<std::string> log;
    r.run_closure_at(500, new recording_closure(&log, "a"));
    r.run_closure_at(300, new recording_closure(&log, "b"));
    r.run_closure_at(500, new recording_closure(&log, "c"));
    r.run_closure_at(300, new recording_closure(&log, "d"));
    r.run_closure_at(900, new recording_closure(&log, "later"));

    EXPECT_EQ(r.process_timers(600), 300);
    EXPECT_EQ(log, (std::vector<std::string>{"b", "d", "a", "c"}));
    EXPECT_EQ(r.timer_count(), 1u);
    EXPECT_EQ(r.process_timers(900), -1);
    EXPECT_EQ(log.back(), "later");
}

TEST(Reactor, PollTimeOutFollowsTheFirstRemainingTimer) {
    reactor r;
    std::vector<std::string> log;
    EXPECT_EQ(r.process_timers(1000), -1);
    r.run_closure_at(1250, new recording_closure(&log, "x"));
    EXPECT_EQ(r.process_timers(1000), 250);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(r.process_timers(1250), -1);
    EXPECT_EQ(log.size(), 1u);
}

TEST(Reactor, TimerInThePastRunsInTheNextTurnBeforeThePoll) {
    reactor r;
    std::vector<std::string> log;
    const std::uint64_t past = zclock_time() - 10000;
    // The first closure adds a timer for a time already past: it runs in the
    // following turn, after the timers of this one.
    r.run_closure_at(past, new_callback([&] {
        log.push_back("first");
        r.run_closure_at(past - 5000, new_callback([&] {
            log.push_back("added");
            r.set_should_quit();
        }));
    }));
    r.run_closure_at(past, new recording_closure(&log, "second"));
    // Without sockets and timers the poll would wait without limit: the
    // loop returns only because every timer runs before it.
    EXPECT_EQ(r.loop(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "added"}));
}

TEST(Reactor, SocketAddedDuringATurnIsPolledLater) {
    zmq::context_t context;
    zmq::socket_t* first_in = new zmq::socket_t(context, ZMQ_PAIR);
    zmq::socket_t first_out(context, ZMQ_PAIR);
    first_in->bind("inproc://reactor-first");
    first_out.connect("inproc://reactor-first");
    zmq::socket_t* second_in = new zmq::socket_t(context, ZMQ_PAIR);
    zmq::socket_t second_out(context, ZMQ_PAIR);
    second_in->bind("inproc://reactor-second");
    second_out.connect("inproc://reactor-second");

    reactor r;
    std::vector<std::string> log;
    r.add_socket(first_in, new_permanent_callback([&] {
        zmq::message_t m;
        receive_message(*first_in, &m);
        log.push_back("first:" + message_to_string(m));
        r.add_socket(second_in, new_permanent_callback([&] {
            zmq::message_t n;
            receive_message(*second_in, &n);
            log.push_back("second:" + message_to_string(n));
            r.set_should_quit();
        }));
    }));
    send_string(first_out, "1");
    send_string(second_out, "2");
    EXPECT_EQ(r.loop(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"first:1", "second:2"}));
    EXPECT_EQ(r.socket_count(), 2u);
}

// Another thread that sends on a shared socket reads its readiness, and so
// takes the descriptor's signal of a message that came in: the loop still
// finds the message, since it reads every shared socket's readiness before
// it waits.
TEST(Reactor, SharedSocketMessageWhoseSignalAnotherThreadTookIsHandled) {
    zmq::context_t context;
    zmq::socket_t in(context, ZMQ_PAIR);
    zmq::socket_t out(context, ZMQ_PAIR);
    in.bind("inproc://reactor-shared");
    out.connect("inproc://reactor-shared");
    std::mutex mutex;
    send_string(out, "1");
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_TRUE(in.get(zmq::sockopt::events) & ZMQ_POLLIN);  // the signal is gone now
    }
    reactor r;
    std::vector<std::string> log;
    r.add_shared_socket(&in, &mutex, new_permanent_callback([&] {
        // The loop holds the socket's mutex while the closure runs.
        EXPECT_FALSE(mutex.try_lock());
        zmq::message_t m;
        receive_message(in, &m);
        log.push_back(message_to_string(m));
        r.set_should_quit();
    }));
    EXPECT_EQ(r.loop(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"1"}));
    EXPECT_EQ(r.socket_count(), 1u);
}

// wake, from another thread, ends the wait of a loop that has neither
// timers nor messages: the loop turns and runs its hook again.
TEST(Reactor, WakeFromAnotherThreadEndsTheWait) {
    reactor r;
    std::atomic<int> turns{0};
    sync_event waiting;
    r.set_before_wait([&] {
        if (++turns == 2) r.set_should_quit();
        waiting.signal();
    });
    std::thread waker([&] {
        waiting.wait();
        r.wake();
    });
    EXPECT_EQ(r.loop(), 0);
    waker.join();
    EXPECT_EQ(turns.load(), 2);
}

TEST(Reactor, TimerAddedByTheHookBoundsTheWait) {
    reactor r;
    std::vector<std::string> log;
    bool added = false;
    r.set_before_wait([&] {
        if (added) return;
        added = true;
        r.run_closure_at(zclock_time() + 20, new_callback([&] {
            log.push_back("due");
            r.set_should_quit();
        }));
    });
    // Without sockets the wait would not end but for the hook's timer.
    EXPECT_EQ(r.loop(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"due"}));
}

TEST(Reactor, TerminatedContextEndsTheLoop) {
    zmq::context_t context;
    auto* socket = new zmq::socket_t(context, ZMQ_PAIR);
    socket->set(zmq::sockopt::linger, 0);
    socket->bind("inproc://reactor-term");
    reactor r;
    std::vector<std::string> log;
    r.add_socket(socket, new recording_closure(&log, "never", nullptr, false));
    context.shutdown();
    EXPECT_EQ(r.loop(), -1);
    EXPECT_TRUE(log.empty());
}

TEST(Reactor, DestructionDeletesClosuresThatNeverRan) {
    bool timer_deleted = false;
    bool socket_closure_deleted = false;
    std::vector<std::string> log;
    zmq::context_t context;
    {
        reactor r;
        r.run_closure_at(zclock_time() + 3600 * 1000, new recording_closure(&log, "timer", &timer_deleted));
        r.add_socket(new zmq::socket_t(context, ZMQ_PAIR),
                     new recording_closure(&log, "socket", &socket_closure_deleted, false));
    }
    EXPECT_TRUE(timer_deleted);
    EXPECT_TRUE(socket_closure_deleted);
    EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace rpcz
