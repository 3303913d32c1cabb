/*
 * Tests connection_manager with real sockets. Most tests bind a handler, connect to the same
 * endpoint, send frames and wait on a sync_event that the response callback signals. Handlers run
 * on workers, while response callbacks run on a worker, on the broker or on the thread that waits,
 * so what they share with the test is guarded by a mutex, an atomic or the signal itself. Where
 * the wire format or a misbehaving peer matters, a raw ZeroMQ or TCP socket takes one side.
 * Callbacks capture locals by reference, so a test must wait for them before it returns.
 */
#include "rpcz/connection_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <pthread.h>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "rpcz/closure.h"
#include "rpcz/message_iterator.h"
#include "rpcz/sync_event.h"
#include "rpcz/zmq_utils.h"
#include "tests/TestSupport/ProcessThreadNames.h"

namespace rpcz {
namespace {

// A passing wait ends as soon as its event is signalled, so the size of this bound costs time only
// when a test fails.
constexpr long kWaitMs = 10000;  // a generous bound for things that must happen

std::string unique_inproc(const char* name) {
    // Atomic, and shared by all names, so no endpoint is handed out twice in this process, even
    // after its manager has gone.
    static std::atomic<int> counter{0};
    return std::string("inproc://cm-test-") + name + "-" + std::to_string(counter++);
}

message_vector frames(std::initializer_list<std::string> parts) {
    message_vector v;
    for (const std::string& p : parts) v.push_back(string_to_message(p));
    return v;
}

// Reads the rest of the iterator's message as strings.
std::vector<std::string> rest_of(message_iterator& iter) {
    // An expired request brings an iterator without frames, for which this returns an empty
    // vector. The frames are used up, so a second call on the same iterator finds nothing.
    std::vector<std::string> parts;
    while (iter.has_more()) parts.push_back(message_to_string(iter.next()));
    return parts;
}

// Answers a request of two parts with "re:" + its payload.
void echo_parts(const client_connection& client, const std::vector<std::string>& request) {
    // A request of another size gets no answer at all. For {"h", "payload"} the reply is
    // {"header", "re:payload"}: the first frame is fixed and does not repeat what was sent.
    if (request.size() != 2) return;
    message_vector reply = frames({"header", "re:" + request[1]});
    client.reply(reply);
}

// Answers every request with "re:" + its payload.
void echo(const client_connection& client, message_iterator& iter) { echo_parts(client, rest_of(iter)); }

// Collects the outcomes of requests.
struct outcomes {
    // Guards the vector below, as callbacks for several requests may run on different threads.
    std::mutex mutex;
    std::vector<std::pair<connection_manager::status, std::vector<std::string>>> received;
    std::atomic<int> count{0};

    // The returned callback keeps a pointer to this object and to the event, so both must outlive
    // the request.
    response_callback callback(sync_event* done = nullptr) {
        return [this, done](connection_manager::status status, message_iterator& iter) {
            std::vector<std::string> parts = rest_of(iter);
            {
                std::lock_guard<std::mutex> lock(mutex);
                received.emplace_back(status, std::move(parts));
            }
            // Raised after the outcome is stored, so whoever reads a count of n finds at least n
            // outcomes. The signal comes last for the same reason: a thread woken by it can read
            // what was received.
            ++count;
            if (done) done->signal();
        };
    }
};

// Maps each thread name to the number of threads that bear it. A thread that ends between the
// listing and the reading of its comm file is counted under the empty name. If the directory can't
// be opened, the map is empty.
std::map<std::string, int> thread_names() {
    std::map<std::string, int> names;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        ++names[name];
    }
    closedir(dir);
    return names;
}

std::string current_thread_name() {
    // Linux limits a thread name to 16 bytes including the terminating NUL, so this buffer holds
    // any name.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

class ConnectionManagerTest : public ::testing::Test {
protected:
    // A member of the fixture, so it is destroyed after the locals of the test body. Managers and
    // raw sockets are closed by then, which matters because ending a context waits for its open
    // sockets.
    zmq::context_t context_;
};

TEST_F(ConnectionManagerTest, RequestAndReplyRoundTrip) {
    connection_manager manager(&context_, 2);
    const std::string endpoint = unique_inproc("echo");
    manager.bind(endpoint, &echo);
    connection c = manager.connect(endpoint);
    // Indexes count the connect calls and not the endpoints: a second connect to the same endpoint
    // gets index 1.
    EXPECT_EQ(c.connection_index(), 0u);
    EXPECT_EQ(manager.connect(endpoint).connection_index(), 1u);

    outcomes out;
    sync_event done;
    message_vector request = frames({"h", "payload"});
    // A deadline of -1 means that the request doesn't expire.
    c.send_request(request, -1, out.callback(&done));
    ASSERT_TRUE(done.wait_for(kWaitMs));
    ASSERT_EQ(out.received.size(), 1u);
    EXPECT_EQ(out.received[0].first, connection_manager::REPLIED);
    EXPECT_EQ(out.received[0].second, (std::vector<std::string>{"header", "re:payload"}));
}

TEST_F(ConnectionManagerTest, ReplyReturnsTheEventIdFrameByteForByte) {
    connection_manager manager(&context_, 1);
    const std::string endpoint = unique_inproc("raw-client");
    manager.bind(endpoint, &echo);
    // A raw DEALER shows the frames as they travel. It adds no delimiter of its own, so the test
    // sends the empty frame and the event id itself.
    zmq::socket_t client(context_, ZMQ_DEALER);
    client.connect(endpoint);
    // Any bytes are returned as they came, whatever their length.
    for (const std::string& event_id : {std::string("\x01\x00\xff\x7f\x80\x00\x00\x09", 8), std::string("abc")}) {
        send_empty_message(client, ZMQ_SNDMORE);
        send_string(client, event_id, ZMQ_SNDMORE);
        send_string(client, "h", ZMQ_SNDMORE);
        send_string(client, "p", 0);
        message_iterator iter(client);
        // The reply has four frames: the empty one and the event id come back unchanged, followed
        // by the handler's two. The three-byte id "abc" shows that the server side doesn't read
        // the id as a number.
        EXPECT_EQ(rest_of(iter), (std::vector<std::string>{"", event_id, "header", "re:p"}));
    }
}

TEST_F(ConnectionManagerTest, ClientSocketDropsMalformedUnknownAndLateReplies) {
    connection_manager manager(&context_, 1);
    // A raw ROUTER plays the server, so the test can send replies that a connection_manager would
    // not produce.
    zmq::socket_t server(context_, ZMQ_ROUTER);
    const std::string endpoint = unique_inproc("raw-server");
    server.bind(endpoint);
    connection c = manager.connect(endpoint);

    outcomes out;
    sync_event done;
    message_vector request = frames({"h", "p"});
    c.send_request(request, -1, out.callback(&done));
    message_iterator iter(server);
    const std::vector<std::string> received = rest_of(iter);
    // The ROUTER puts the sender's identity in front of the four frames sent. Replies need that
    // identity as their first frame to find the way back.
    ASSERT_EQ(received.size(), 5u);  // identity, empty, event id, header, payload
    EXPECT_EQ(received[1], "");
    EXPECT_EQ(received[2].size(), 8u);
    EXPECT_EQ(received[3], "h");
    EXPECT_EQ(received[4], "p");
    const std::string& identity = received[0];
    const std::string& event_id = received[2];

    // Sends the identity and then the given parts. The last part goes without ZMQ_SNDMORE, which
    // closes the multipart message.
    auto send_reply = [&](std::vector<std::string> parts) {
        send_string(server, identity, ZMQ_SNDMORE);
        for (std::size_t i = 0; i < parts.size(); ++i)
            send_string(server, parts[i], i + 1 < parts.size() ? ZMQ_SNDMORE : 0);
    };
    send_reply({"not empty", event_id, "bad", "bad"});
    send_reply({"", "short", "bad", "bad"});
    std::string unknown = event_id;
    // Changes one byte, so the id keeps its proper length of eight but doesn't match the one
    // pending request.
    unknown[0] ^= 0x55;
    send_reply({"", unknown, "bad", "bad"});
    send_reply({"", event_id, "good", "answer"});
    send_reply({"", event_id, "twice", "answer"});  // no longer pending
    ASSERT_TRUE(done.wait_for(kWaitMs));

    // A sentinel on the same connection: its reply comes after the ones above.
    sync_event sentinel_done;
    outcomes sentinel;
    message_vector second = frames({"h", "sentinel"});
    // Replies on one connection arrive in the order sent. Once this one has been delivered, the
    // five before it have been dealt with, and the count checked below is final.
    c.send_request(second, -1, sentinel.callback(&sentinel_done));
    message_iterator iter2(server);
    const std::vector<std::string> second_received = rest_of(iter2);
    ASSERT_EQ(second_received.size(), 5u);
    send_reply({"", second_received[2], "s", "s"});
    ASSERT_TRUE(sentinel_done.wait_for(kWaitMs));

    ASSERT_EQ(out.count.load(), 1);
    EXPECT_EQ(out.received[0].second, (std::vector<std::string>{"good", "answer"}));
}

TEST_F(ConnectionManagerTest, Deadlines) {
    connection_manager manager(&context_, 2);
    const std::string endpoint = unique_inproc("slow");
    // Holds every request until released, then answers it.
    std::mutex held_mutex;
    std::vector<client_connection> held;
    sync_event request_arrived;
    manager.bind(endpoint, [&](const client_connection& client, message_iterator& iter) {
        rest_of(iter);
        std::lock_guard<std::mutex> lock(held_mutex);
        // Keeps a copy of the client handle and returns without answering, so the test decides
        // when the reply goes out.
        held.push_back(client);
        request_arrived.signal();
    });
    connection c = manager.connect(endpoint);
    auto release_all = [&] {
        std::lock_guard<std::mutex> lock(held_mutex);
        for (const client_connection& client : held) {
            message_vector reply = frames({"header", "late"});
            client.reply(reply);
        }
        held.clear();
    };

    // Already due: expires without waiting for the server.
    outcomes due;
    sync_event due_done;
    message_vector r1 = frames({"h", "p"});
    // A deadline of 0 is due at once. The handler holds its requests, so no reply can get ahead of
    // the expiry.
    c.send_request(r1, 0, due.callback(&due_done));
    ASSERT_TRUE(due_done.wait_for(kWaitMs));
    EXPECT_EQ(due.received[0].first, connection_manager::EXPIRED);
    EXPECT_TRUE(due.received[0].second.empty());

    // A short deadline expires eventually; the reply after it calls nothing.
    outcomes short_deadline;
    sync_event short_done;
    message_vector r2 = frames({"h", "p"});
    c.send_request(r2, 50, short_deadline.callback(&short_done));
    ASSERT_TRUE(short_done.wait_for(kWaitMs));
    EXPECT_EQ(short_deadline.received[0].first, connection_manager::EXPIRED);
    ASSERT_TRUE(request_arrived.wait_for(kWaitMs));
    release_all();

    // No deadline: answered whenever the server answers, here after the
    // late replies above, so their fate is settled when this one arrives.
    outcomes none;
    sync_event none_done;
    message_vector r3 = frames({"h", "p"});
    c.send_request(r3, -1, none.callback(&none_done));
    // request_arrived stays set from an earlier request and can't announce this one, so the loop
    // watches the held list instead.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(held_mutex);
            if (!held.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    release_all();
    ASSERT_TRUE(none_done.wait_for(kWaitMs));
    EXPECT_EQ(none.received[0].first, connection_manager::REPLIED);
    // Both counts are still 1: the expiry used up each callback, and the late replies did not run
    // it again.
    EXPECT_EQ(due.count.load(), 1);
    EXPECT_EQ(short_deadline.count.load(), 1);
}

TEST_F(ConnectionManagerTest, SecondBoundEndpointAnswersThroughItsOwnSocket) {
    connection_manager manager(&context_, 2);
    const std::string first = unique_inproc("first");
    const std::string second = unique_inproc("second");
    auto answer_with_index = [](const client_connection& client, message_iterator& iter) {
        rest_of(iter);
        // The reply names the socket on which the request came in. Endpoints are numbered in the
        // order they were bound, so the second answers "1".
        message_vector reply = frames({"header", std::to_string(client.socket_index())});
        client.reply(reply);
    };
    manager.bind(first, answer_with_index);
    manager.bind(second, answer_with_index);

    zmq::socket_t client(context_, ZMQ_DEALER);
    client.connect(second);
    send_empty_message(client, ZMQ_SNDMORE);
    // The server side just returns the event id, so a raw client may pick any number.
    send_uint64(client, 7, ZMQ_SNDMORE);
    send_string(client, "h", ZMQ_SNDMORE);
    send_string(client, "p", 0);
    message_iterator iter(client);
    const std::vector<std::string> reply = rest_of(iter);
    ASSERT_EQ(reply.size(), 4u);
    EXPECT_EQ(reply[3], "1");
}

TEST_F(ConnectionManagerTest, ClosuresRunOnWorkers) {
    connection_manager manager(&context_, 3);
    std::mutex mutex;
    std::set<std::string> names;
    std::atomic<int> ran{0};
    sync_event all_done;
    for (int i = 0; i < 20; ++i) {
        manager.add(new_callback([&] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                names.insert(current_thread_name());
            }
            // The increment returns a different value to each closure, so exactly one of them sees
            // 20. Every name is inserted before its increment, so the set is complete when the
            // event fires.
            if (++ran == 20) all_done.signal();
        }));
    }
    ASSERT_TRUE(all_done.wait_for(kWaitMs));
#if RPCZ_NAME_THREADS
    EXPECT_EQ(names, (std::set<std::string>{"rpcz worker"}));
#endif
}

TEST_F(ConnectionManagerTest, ResponseCallbackRunsWhereTheRequestAsked) {
    struct Case {
        callback_thread where;
        const char* thread;
    };
    // Without an explicit choice the other tests leave the thread to the default; here both values
    // are passed, and the thread name tells where the callback ran.
    const Case cases[] = {{callback_thread::worker, "rpcz worker"}, {callback_thread::broker, "rpcz connmgr"}};
    connection_manager manager(&context_, 2);
    const std::string endpoint = unique_inproc("where");
    manager.bind(endpoint, &echo);
    connection c = manager.connect(endpoint);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.thread);
        std::string ran_on;
        std::vector<std::string> parts;
        sync_event done;
        message_vector request = frames({"header", "x"});
        c.send_request(
            request, -1,
            [&](connection_manager::status status, message_iterator& iter) {
                EXPECT_EQ(status, connection_manager::REPLIED);
                // The results are written before the signal and read after the wait, so the plain
                // locals need no lock.
                ran_on = current_thread_name();
                parts = rest_of(iter);
                done.signal();
            },
            test.where);
        ASSERT_TRUE(done.wait_for(kWaitMs));
        EXPECT_EQ(parts, (std::vector<std::string>{"header", "re:x"}));
#if RPCZ_NAME_THREADS
        EXPECT_EQ(ran_on, test.thread);
#endif
    }
}

TEST_F(ConnectionManagerTest, ExpiryRunsWhereTheRequestAsked) {
    connection_manager manager(&context_, 1);
    const std::string endpoint = unique_inproc("where-expiry");
    manager.bind(endpoint, [](const client_connection&, message_iterator&) {});  // never answers
    connection c = manager.connect(endpoint);
    // Covers both ways to expire: 0 is already due when the request is handled, while 20 has to
    // run out on the broker's timer.
    for (const std::int64_t deadline : {0, 20}) {
        SCOPED_TRACE(deadline);
        std::string ran_on;
        // Starts with the values that must not come out, so the checks fail unless the callback
        // has set them.
        connection_manager::status seen = connection_manager::REPLIED;
        bool had_frames = true;
        sync_event done;
        message_vector request = frames({"header", "x"});
        c.send_request(
            request, deadline,
            [&](connection_manager::status status, message_iterator& iter) {
                seen = status;
                had_frames = iter.has_more();
                ran_on = current_thread_name();
                done.signal();
            },
            callback_thread::broker);
        ASSERT_TRUE(done.wait_for(kWaitMs));
        EXPECT_EQ(seen, connection_manager::EXPIRED);
        EXPECT_FALSE(had_frames);
#if RPCZ_NAME_THREADS
        EXPECT_EQ(ran_on, "rpcz connmgr");
#endif
    }
}

// A call for the caller is completed by the thread that waits for it; the
// broker leaves the reply to that thread. An expiry ends the wait too.
TEST_F(ConnectionManagerTest, CallForTheCallerCompletesOnTheThreadThatWaits) {
    struct Case {
        const char* name;
        bool answered;
        bool wait_on_another_thread;
    };
    const Case cases[] = {
        {"reply, sender waits", true, false},
        {"reply, another thread waits", true, true},
        {"expiry, sender waits", false, false},
    };
    connection_manager manager(&context_, 1);
    const std::string endpoint = unique_inproc("caller");
    manager.bind(endpoint, [](const client_connection& client, message_iterator& iter) {
        const std::vector<std::string> request = rest_of(iter);
        // The payload "silent" gets no answer, which leaves the deadline of 30 as the one way for
        // that call to end.
        if (request.size() == 2 && request[1] != "silent") echo_parts(client, request);
    });
    connection c = manager.connect(endpoint);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::thread::id ran_on;
        connection_manager::status seen = connection_manager::EXPIRED;
        std::vector<std::string> parts;
        sync_event done;
        message_vector request = frames({"header", test.answered ? "x" : "silent"});
        // The event id returned here, together with the connection index, tells wait_for_response
        // which call to complete.
        const std::uint64_t event_id = c.send_request(
            request, test.answered ? -1 : 30,
            [&](connection_manager::status status, message_iterator& iter) {
                seen = status;
                parts = rest_of(iter);
                ran_on = std::this_thread::get_id();
                done.signal();
            },
            callback_thread::caller);
        std::thread::id waiter = std::this_thread::get_id();
        if (test.wait_on_another_thread) {
            std::thread other([&] { manager.wait_for_response(c.connection_index(), event_id, done); });
            // The id has to be read before the join, because a joined std::thread reports the id
            // of no thread.
            waiter = other.get_id();
            other.join();
        } else {
            manager.wait_for_response(c.connection_index(), event_id, done);
        }
        ASSERT_TRUE(done.wait_for(kWaitMs));
        // An expiry may also be the broker's timer's, due at the same time.
        if (test.answered) {
            EXPECT_EQ(ran_on, waiter);
        }
        EXPECT_EQ(seen, test.answered ? connection_manager::REPLIED : connection_manager::EXPIRED);
        EXPECT_EQ(parts, test.answered ? (std::vector<std::string>{"header", "re:x"}) : std::vector<std::string>{});
    }
}

// A sender of a call for the caller that does not wait holds the reading
// only until someone else needs it: a call for a worker gives it back to the
// broker, and a call polled on another thread is read there.
TEST_F(ConnectionManagerTest, ReadingOfASenderThatDoesNotWaitPassesOn) {
    connection_manager manager(&context_, 1);
    const std::string endpoint = unique_inproc("caller-pass");
    manager.bind(endpoint, &echo);
    connection c = manager.connect(endpoint);

    // Never waited for: the worker's call that follows must still complete.
    outcomes unwaited;
    message_vector first = frames({"header", "unwaited"});
    // Asks for completion on the calling thread, yet this thread never waits for it. Its reply
    // must still be read once another call needs the connection.
    c.send_request(first, -1, unwaited.callback(), callback_thread::caller);
    outcomes on_worker;
    sync_event worker_done;
    message_vector second = frames({"header", "worker"});
    c.send_request(second, -1, on_worker.callback(&worker_done), callback_thread::worker);
    ASSERT_TRUE(worker_done.wait_for(kWaitMs));
    // Up to 1000 rounds of 10 ms, about ten seconds. The callback was given no event to signal, so
    // its counter is polled.
    for (int i = 0; i < 1000 && unwaited.count < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(unwaited.count.load(), 1);

    // Sent here, polled on another thread until it completes.
    sync_event polled_done;
    std::thread::id ran_on;
    message_vector third = frames({"header", "polled"});
    c.send_request(
        third, -1,
        [&](connection_manager::status, message_iterator&) {
            ran_on = std::this_thread::get_id();
            polled_done.signal();
        },
        callback_thread::caller);
    std::thread::id poller;
    std::thread other([&] {
        poller = std::this_thread::get_id();
        // Each round offers this thread to read a reply and then sleeps for a millisecond, so the
        // loop gives up after 10000 rounds if nothing comes.
        for (int i = 0; i < 10000 && !polled_done.is_set(); ++i) {
            manager.poll_response(c.connection_index(), polled_done);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // After the join, poller and ran_on can be read here without a lock.
    other.join();
    ASSERT_TRUE(polled_done.is_set());
    EXPECT_EQ(ran_on, poller);
}

// A thread whose wait ends keeps the connection when no other call is under
// way, so that the broker does not watch it between calls; a call under way
// gets its reply read all the same, when its reply comes only after that
// wait has ended: a call for a worker sent during the wait, and a call for
// the caller whose sender began to wait while the other thread read (and
// so left the reading to it).
TEST_F(ConnectionManagerTest, AConnectionKeptByItsCallersStillHasItsOtherRepliesRead) {
    connection_manager manager(&context_, 2);
    const std::string endpoint = unique_inproc("kept");
    std::mutex mutex;
    // Requests whose payload begins with "hold" wait here under that payload until answer_held
    // replies to them; others are echoed at once.
    std::map<std::string, client_connection> held;
    std::condition_variable held_changed;
    manager.bind(endpoint, [&](const client_connection& client, message_iterator& iter) {
        const std::vector<std::string> request = rest_of(iter);
        if (request.size() != 2) return;
        // rfind with position 0 can match only at the start, so this tests for the prefix:
        // "hold-worker" is held and "first" is not.
        if (request[1].rfind("hold", 0) != 0) {
            echo_parts(client, request);
            return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        held.emplace(request[1], client);
        held_changed.notify_all();
    });
    // Waits until the request has reached the server before it answers, so the calling order of
    // the test doesn't depend on how fast the requests arrive. A failed assertion leaves just this
    // lambda.
    const auto answer_held = [&](const std::string& payload) {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(held_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                                          [&] { return held.count(payload) != 0; }));
        message_vector reply = frames({"header", "re:" + payload});
        held.at(payload).reply(reply);
    };
    connection c = manager.connect(endpoint);
    // Sends a call for the caller and waits for it on the same thread. The event and the parts are
    // locals that the callback refers to, so the call has to complete before the lambda returns.
    const auto waited_call = [&](const std::string& payload) {
        sync_event done;
        std::vector<std::string> parts;
        message_vector request = frames({"header", payload});
        const std::uint64_t event_id = c.send_request(
            request, -1,
            [&](connection_manager::status, message_iterator& iter) {
                parts = rest_of(iter);
                done.signal();
            },
            callback_thread::caller);
        manager.wait_for_response(c.connection_index(), event_id, done);
        EXPECT_TRUE(done.wait_for(kWaitMs)) << payload;
        return parts;
    };

    // Leaves the connection kept by this thread with no call under way, which is the state the
    // rest of the test starts from.
    EXPECT_EQ(waited_call("first"), (std::vector<std::string>{"header", "re:first"}));
    // The waiting thread stays until the end: a thread that ends gives back
    // whatever it keeps.
    std::vector<std::string> waited_parts;
    sync_event waited;
    sync_event waiter_may_end;
    std::thread waiter([&] {
        waited_parts = waited_call("hold-waited");
        waited.signal();
        waiter_may_end.wait();
    });
    {
        // Goes on when the server holds the waiter's request, so the worker's call below is sent
        // after it and while it is still unanswered.
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(held_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                                          [&] { return held.count("hold-waited") != 0; }));
    }
    outcomes on_worker;
    sync_event worker_done;
    message_vector request = frames({"header", "hold-worker"});
    c.send_request(request, -1, on_worker.callback(&worker_done), callback_thread::worker);
    // The second waiter sends while the first reads.
    std::vector<std::string> second_parts;
    sync_event second_done;
    std::thread second([&] {
        second_parts = waited_call("hold-second");
        second_done.signal();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(held_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                                          [&] { return held.count("hold-second") != 0; }));
    }
    // The order of the answers is the point of the test: the waiter's reply comes first and ends
    // its wait while the other two calls are still open. Their replies are sent after that and
    // must be read although the thread that was reading has stopped.
    answer_held("hold-waited");
    ASSERT_TRUE(waited.wait_for(kWaitMs));
    EXPECT_EQ(waited_parts, (std::vector<std::string>{"header", "re:hold-waited"}));
    answer_held("hold-worker");
    EXPECT_TRUE(worker_done.wait_for(kWaitMs));
    answer_held("hold-second");
    EXPECT_TRUE(second_done.wait_for(kWaitMs));
    // Released after the other two calls have completed, so the end of this thread can't be what
    // got their replies read.
    waiter_may_end.signal();
    waiter.join();
    second.join();
    ASSERT_TRUE(worker_done.wait_for(kWaitMs));
    EXPECT_EQ(on_worker.received.at(0).second, (std::vector<std::string>{"header", "re:hold-worker"}));
    EXPECT_EQ(second_parts, (std::vector<std::string>{"header", "re:hold-second"}));
    EXPECT_EQ(waited_call("last"), (std::vector<std::string>{"header", "re:last"}));
}

// Requests go out from the sending threads and replies from the workers,
// each on the network socket itself, while the broker reads both sockets:
// no request and no reply may go unnoticed when a send of one thread meets
// a message arriving for the broker.
TEST_F(ConnectionManagerTest, ConcurrentSendersAndRepliersLoseNoMessage) {
    // Four senders with 300 calls each make 1200 requests, and the test ends well only if 1200
    // callbacks run.
    constexpr int kSenders = 4;
    constexpr int kCallsEach = 300;
    connection_manager manager(&context_, 3);
    const std::string endpoint = unique_inproc("crowd");
    manager.bind(endpoint, &echo);
    connection c = manager.connect(endpoint);
    std::atomic<int> answered{0};
    std::atomic<int> wrong{0};
    sync_event all_answered;
    std::vector<std::thread> senders;
    for (int t = 0; t < kSenders; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kCallsEach; ++i) {
                // The payload is unique to its call, for example "2:17" with the reply "re:2:17",
                // so a reply delivered to the wrong callback is noticed. The callback captures it
                // by value because the loop variable is gone by the time the reply comes.
                const std::string payload = std::to_string(t) + ":" + std::to_string(i);
                message_vector request = frames({"header", payload});
                c.send_request(
                    request, -1,
                    [&, payload](connection_manager::status status, message_iterator& iter) {
                        if (status != connection_manager::REPLIED ||
                            rest_of(iter) != std::vector<std::string>{"header", "re:" + payload})
                            ++wrong;
                        // A wrong reply is counted before this increment, so the count of wrong
                        // ones is final once the last callback signals.
                        if (++answered == kSenders * kCallsEach) all_answered.signal();
                    },
                    i % 2 == 0 ? callback_thread::broker : callback_thread::worker);
            }
        });
    }
    // Joining ends the sending alone; replies may still be on their way, hence the wait that
    // follows.
    for (std::thread& sender : senders) sender.join();
    ASSERT_TRUE(all_answered.wait_for(kWaitMs)) << answered.load() << " of " << kSenders * kCallsEach;
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ConnectionManagerTest, ReplyFromAnotherThreadAfterTheHandlerReturned) {
    connection_manager manager(&context_, 1);
    const std::string endpoint = unique_inproc("late-reply");
    std::mutex mutex;
    std::vector<client_connection> held;
    sync_event request_held;
    manager.bind(endpoint, [&](const client_connection& client, message_iterator&) {
        std::lock_guard<std::mutex> lock(mutex);
        // The copied handle must stay usable after the handler has returned and on a thread that
        // is not one of the manager's workers.
        held.push_back(client);
        request_held.signal();
    });
    connection c = manager.connect(endpoint);
    outcomes out;
    sync_event done;
    message_vector request = frames({"header", "x"});
    c.send_request(request, -1, out.callback(&done));
    ASSERT_TRUE(request_held.wait_for(kWaitMs));
    std::thread replier([&] {
        std::lock_guard<std::mutex> lock(mutex);
        message_vector reply = frames({"header", "late"});
        held.front().reply(reply);
    });
    replier.join();
    ASSERT_TRUE(done.wait_for(kWaitMs));
    ASSERT_EQ(out.received.size(), 1u);
    EXPECT_EQ(out.received[0].second, (std::vector<std::string>{"header", "late"}));
}

TEST_F(ConnectionManagerTest, ThreadStartHookRunsOncePerWorkerAndNowhereElse) {
    std::mutex mutex;
    // A multiset, so that a hook run twice on one thread would show up as an extra entry.
    std::multiset<std::thread::id> hooked;
    std::set<std::thread::id> ran_on;
    {
        connection_manager manager(&context_, 3, [&] {
            std::lock_guard<std::mutex> lock(mutex);
            hooked.insert(std::this_thread::get_id());
        });
        const std::string endpoint = unique_inproc("hook");
        manager.bind(endpoint, [&](const client_connection& client, message_iterator& iter) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                ran_on.insert(std::this_thread::get_id());
            }
            echo(client, iter);
        });
        connection c = manager.connect(endpoint);
        outcomes out;
        sync_event done;
        for (int i = 0; i < 10; ++i) {
            message_vector request = frames({"h", "p"});
            c.send_request(request, -1, out.callback(out.count + 1 == 10 ? &done : nullptr));
        }
        // Polls the counter for about ten seconds at most. The scope ends afterwards, and with it
        // the manager, before the recorded thread ids are compared.
        for (int i = 0; i < 1000 && out.count < 10; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(out.count.load(), 10);
    }
    std::lock_guard<std::mutex> lock(mutex);
    // Three hook runs on three different threads, none of them the one that built the manager.
    // Each thread that ran the handler must be among them exactly once, though a worker may have
    // got no request.
    EXPECT_EQ(hooked.size(), 3u);
    EXPECT_EQ(std::set<std::thread::id>(hooked.begin(), hooked.end()).size(), 3u);
    EXPECT_EQ(hooked.count(std::this_thread::get_id()), 0u);
    for (const std::thread::id& id : ran_on) EXPECT_EQ(hooked.count(id), 1u);
}

#if RPCZ_NAME_THREADS
TEST_F(ConnectionManagerTest, ExactlyTheLayersThreadsAndAllJoined) {
    // Thread names belong to the whole process, so what other code in it has already started is
    // taken into account.
    const auto before = thread_names();
    {
        connection_manager manager(&context_, 3);
        auto during = thread_names();
        EXPECT_EQ(during["rpcz connmgr"] - before.count("rpcz connmgr"), 1);
        EXPECT_EQ(during["rpcz worker"], 3);
        EXPECT_EQ(before.count("rpcz worker"), 0u);
    }
    // Joined threads can stay listed a moment after their join.
    EXPECT_TRUE(Quorvane::Testing::WaitForProcessThreadsNamed("rpcz connmgr", before.count("rpcz connmgr")));
    EXPECT_TRUE(Quorvane::Testing::WaitForProcessThreadsNamed("rpcz worker", 0));
}
#endif

TEST_F(ConnectionManagerTest, RefusedBindAndConnectReachTheCaller) {
    connection_manager manager(&context_, 1);
    zmq::socket_t holder(context_, ZMQ_ROUTER);
    holder.bind("tcp://127.0.0.1:*");
    // The wildcard lets the system choose a port; last_endpoint gives the address actually bound,
    // which is certain to be in use while the holder lives.
    const std::string taken = holder.get(zmq::sockopt::last_endpoint);

    struct Case {
        const char* what;
        std::function<void()> call;
        int error;
    };
    const Case cases[] = {
        {"bind of a port in use", [&] { manager.bind(taken, &echo); }, EADDRINUSE},
        {"bind of an unknown transport", [&] { manager.bind("nosuch://x", &echo); }, EPROTONOSUPPORT},
        {"connect to an unknown transport", [&] { manager.connect("nosuch://x"); }, EPROTONOSUPPORT},
        {"connect without a port", [&] { manager.connect("tcp://127.0.0.1"); }, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            // Reached when the call returns instead of throwing, so a missing refusal fails the
            // case by name.
            ADD_FAILURE() << "not refused";
        } catch (const zmq::error_t& e) {
            EXPECT_EQ(e.num(), c.error);
        }
    }

    // The broker goes on serving, and the refused calls took no index.
    const std::string endpoint = unique_inproc("after-refusal");
    manager.bind(endpoint, &echo);
    connection c = manager.connect(endpoint);
    EXPECT_EQ(c.connection_index(), 0u);
    outcomes out;
    sync_event done;
    message_vector request = frames({"h", "p"});
    c.send_request(request, -1, out.callback(&done));
    EXPECT_TRUE(done.wait_for(kWaitMs));
}

// A loopback port that was free a moment ago (closed synchronously, unlike
// a ZeroMQ listener).
std::string free_tcp_endpoint() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel for a free port, and getsockname reads back which one it chose. The
    // socket is closed before returning, so the caller can bind the port itself.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "no free port";
    }
    ::close(fd);
    return "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

TEST_F(ConnectionManagerTest, OversizedRequestDropsThePeerAndServingGoesOn) {
    connection_manager manager(&context_, 1);
    const std::string endpoint = free_tcp_endpoint();
    // Limits a message to 256 bytes. The 1024-byte payload sent below exceeds it, while "small"
    // stays well under it.
    manager.bind(endpoint, &echo, 256);

    zmq::socket_t client(context_, ZMQ_DEALER);
    // Messages still queued for the dropped peer would otherwise hold up the closing of the
    // context.
    client.set(zmq::sockopt::linger, 0);
    client.connect(endpoint);
    send_empty_message(client, ZMQ_SNDMORE);
    send_uint64(client, 1, ZMQ_SNDMORE);
    send_string(client, "h", ZMQ_SNDMORE);
    send_string(client, std::string(1024, 'x'), 0);

    // ZeroMQ makes the dropped connection again; a small request is
    // answered on it, and the large one never is.
    bool answered = false;
    // A request sent while the connection is being made again may be lost, so small ones are
    // repeated with new ids until an answer comes, 98 at most.
    for (std::uint64_t id = 2; id < 100 && !answered; ++id) {
        send_empty_message(client, ZMQ_SNDMORE);
        send_uint64(client, id, ZMQ_SNDMORE);
        send_string(client, "h", ZMQ_SNDMORE);
        send_string(client, "small", 0);
        zmq::pollitem_t item{client.handle(), 0, ZMQ_POLLIN, 0};
        // Takes in replies until none has come for 200 ms, since several of the repeated requests
        // may be answered together.
        while (zmq::poll(&item, 1, std::chrono::milliseconds(200)) > 0) {
            message_iterator iter(client);
            const std::vector<std::string> reply = rest_of(iter);
            ASSERT_EQ(reply.size(), 4u);
            EXPECT_EQ(reply[3], "re:small");
            answered = true;
        }
    }
    EXPECT_TRUE(answered);
}

TEST_F(ConnectionManagerTest, ADroppedTcpSessionRunsTheConnectionsCallbackAndServingGoesOn) {
    connection_manager manager(&context_, 1);
    const std::string endpoint = free_tcp_endpoint();
    manager.bind(endpoint, &echo, 256);
    std::atomic<int> drops{0};
    sync_event dropped;
    // This local hides the enum of the same name for the rest of the test, so the sends below
    // leave their last argument at its default.
    std::thread::id callback_thread;
    connection watched = manager.connect(endpoint, [&] {
        callback_thread = std::this_thread::get_id();
        // Signals for the first drop alone, though later ones would still be counted.
        if (++drops == 1) dropped.signal();
    });
    connection plain = manager.connect(endpoint);

    outcomes out;
    sync_event first;
    message_vector small = frames({"h", "small"});
    watched.send_request(small, -1, out.callback(&first));
    ASSERT_TRUE(first.wait_for(kWaitMs));
    EXPECT_EQ(drops.load(), 0) << "nothing dropped yet";

    // The server drops the peer that sends too much; the watched
    // connection's callback runs on the broker, the other connection's
    // session is untouched.
    message_vector large = frames({"h", std::string(1024, 'x')});
    // This request can't get an answer, as it is over the limit of 256; its deadline lets the
    // pending call end.
    watched.send_request(large, 2000, [](connection_manager::status, message_iterator&) {});
    ASSERT_TRUE(dropped.wait_for(kWaitMs));
    EXPECT_NE(callback_thread, std::this_thread::get_id());

    sync_event second;
    message_vector again = frames({"h", "plain"});
    // Goes over the second connection, which was open all the while. Its answer shows that the
    // server still serves and that this session survived the drop of the other.
    plain.send_request(again, -1, out.callback(&second));
    ASSERT_TRUE(second.wait_for(kWaitMs));
    std::lock_guard<std::mutex> lock(out.mutex);
    EXPECT_EQ(out.received.back().second, (std::vector<std::string>{"header", "re:plain"}));
}

// A peer that accepts the watched connection and closes it at once (a
// forwarder with nothing behind it) before any handshake: ZeroMQ makes it
// again, and nothing was lost, so no drop is told; the drop of the session
// that the server behind the port then answers is, once.
TEST_F(ConnectionManagerTest, AConnectionClosedBeforeItsHandshakeIsNoDrop) {
    const std::string endpoint = free_tcp_endpoint();
    const int port = std::stoi(endpoint.substr(endpoint.rfind(':') + 1));
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Lets the port be bound although connections on it were closed a moment ago; the manager has
    // to take over the same port later.
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 16), 0);

    connection_manager manager(&context_, 1);
    std::atomic<int> drops{0};
    std::atomic<bool> large_sent{false};
    std::atomic<bool> first_drop_after_large{false};
    sync_event dropped;
    // Connects while the raw listener holds the port, so ZeroMQ's first attempts reach a peer that
    // hangs up without a word.
    connection watched = manager.connect(endpoint, [&] {
        if (++drops == 1) {
            // Records whether the first drop came after the large request. An early closing
            // counted as a drop would find the flag still false.
            first_drop_after_large = large_sent.load();
            dropped.signal();
        }
    });
    // Three of ZeroMQ's connections accepted and closed at once.
    int closed = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (closed < 3 && std::chrono::steady_clock::now() < end) {
        pollfd item{listener, POLLIN, 0};
        // Waits 100 ms at a time, so the overall time limit is looked at again even if no
        // connection comes.
        if (::poll(&item, 1, 100) == 1) {
            ::close(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
            ++closed;
        }
    }
    ::close(listener);
    ASSERT_EQ(closed, 3);

    // The server comes: the connection is made, answered, then dropped by
    // the server (a request too large).
    manager.bind(endpoint, &echo, 256);
    outcomes out;
    sync_event answered;
    message_vector small = frames({"h", "small"});
    watched.send_request(small, -1, out.callback(&answered));
    ASSERT_TRUE(answered.wait_for(kWaitMs));
    // Set before the send, so a drop caused by the large request is sure to find it true.
    large_sent = true;
    message_vector large = frames({"h", std::string(1024, 'x')});
    watched.send_request(large, 2000, [](connection_manager::status, message_iterator&) {});
    ASSERT_TRUE(dropped.wait_for(kWaitMs));
    EXPECT_TRUE(first_drop_after_large.load()) << "a connection closed before its handshake counted as a drop";
    EXPECT_EQ(drops.load(), 1);
}

TEST_F(ConnectionManagerTest, AThrowingHandlerDoesNotEndTheWorker) {
    // With a single worker, a thread lost to an exception would leave nobody to answer the third
    // request.
    connection_manager manager(&context_, 1);
    const std::string endpoint = unique_inproc("throwing");
    manager.bind(endpoint, [](const client_connection& client, message_iterator& iter) {
        const std::vector<std::string> request = rest_of(iter);
        if (request.size() == 2 && request[1] == "throw") throw std::runtime_error("request refused");
        // Not derived from std::exception, so it has no text to report; the log is expected to say
        // "unknown type" for it.
        if (request.size() == 2 && request[1] == "throw int") throw 5;
        message_vector reply = frames({"header", "ok"});
        client.reply(reply);
    });
    connection c = manager.connect(endpoint);

    testing::internal::CaptureStderr();
    message_vector first = frames({"h", "throw"});
    c.send_request(first, -1, [](connection_manager::status, message_iterator&) {});
    message_vector second = frames({"h", "throw int"});
    c.send_request(second, -1, [](connection_manager::status, message_iterator&) {});
    // A closure passed to add() runs on the worker too, and its exception has to be caught there
    // like a handler's.
    manager.add(new_callback([] { throw std::logic_error("closure failed"); }));
    outcomes out;
    sync_event done;
    message_vector third = frames({"h", "fine"});
    c.send_request(third, -1, out.callback(&done));
    ASSERT_TRUE(done.wait_for(kWaitMs));
    // Read after the last reply; the checks below count on the three failures having been logged
    // by then.
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.received[0].second, (std::vector<std::string>{"header", "ok"}));
    EXPECT_NE(errors.find("ERROR: "), std::string::npos);
    EXPECT_NE(errors.find("request refused"), std::string::npos);
    EXPECT_NE(errors.find("closure failed"), std::string::npos);
    EXPECT_NE(errors.find("unknown type"), std::string::npos);
}

TEST_F(ConnectionManagerTest, RunReturnsAfterTerminate) {
    connection_manager manager(&context_, 1);
    std::thread waiter([&] { manager.run(); });
    // Comes before or after the other thread has entered run(); either way that thread must
    // return.
    manager.terminate();
    waiter.join();
    manager.run();  // at once, now that it was terminated
}

TEST(ConnectionManagerShutdown, ContextTerminatesWhileCallingThreadsLiveOn) {
    // Held by pointers and not by the fixture, because the test ends the manager first and then
    // the context, while both calling threads are still alive.
    auto context = std::make_unique<zmq::context_t>();
    auto manager = std::make_unique<connection_manager>(context.get(), 2);
    const std::string endpoint = unique_inproc("shutdown");
    manager->bind(endpoint, &echo);  // this thread now holds a frontend socket

    // Another thread calls the manager and stays alive past its end.
    sync_event called;
    sync_event may_end;
    std::thread caller([&] {
        manager->connect(endpoint);
        called.signal();
        // Keeps the thread, and whatever it holds per thread for the manager, alive until the
        // context has been closed.
        may_end.wait();
    });
    ASSERT_TRUE(called.wait_for(kWaitMs));
    manager.reset();

    // Closing a context blocks until its sockets are closed, so a socket left over in a living
    // thread would keep it from returning. Running it on another thread lets the test put a time
    // limit on it.
    auto closed = std::async(std::launch::async, [&] { context->close(); });
    EXPECT_EQ(closed.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    may_end.signal();
    caller.join();
    closed.wait();
}

}  // namespace
}  // namespace rpcz

namespace rpcz {
namespace {

// A manager made right after another often lands at the same address, while
// ZeroMQ may still hold the old frontend's in-process name.
TEST(ConnectionManagerSuccessionTest, ManagersInARowOnOneContextAllStart) {
    zmq::context_t context(1);
    // The old manager is gone before the next is made, so its address is free for reuse. A hundred
    // rounds make it likely that this happens while an old name is still held.
    for (int i = 0; i < 100; ++i) {
        auto manager = std::make_unique<connection_manager>(&context, 1);
        manager.reset();
    }
}

}  // namespace
}  // namespace rpcz
