/*
 * Drives a server over inproc endpoints with hand-built frames, so the tests see the exact bytes
 * that come back as well as the calls that reach a service. The fixture sets up context,
 * connection manager, two services and server; raw_client sends delimiter, event id, header and
 * payload and reads the four frames of an answer. The number in a request steers the echo service,
 * whose sync events let a test hold a request running or learn that a reply was kept. With one
 * worker, requests from one client are handled in order, so a sentinel answered next proves that
 * nothing else was sent before it.
 */
#include "rpcz/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <zmq.hpp>

#include "rpcz/connection_manager.h"
#include "rpcz/proto/rpcz.pb.h"
#include "rpcz/reply.h"
#include "rpcz/sync_event.h"
#include "tests/rpcz/TestServices.rpcz.h"
#include "rpcz/zmq_utils.h"

namespace rpcz {
namespace {

using rpcz_test::EchoRequest;
using rpcz_test::EchoResponse;

// Echo's request numbers that make the test service behave otherwise.
constexpr int kAnswerTwice = 2;
constexpr int kThrowAfterAnswer = 3;
constexpr int kBlock = 4;
constexpr int kAnswerLater = 5;
// Read by Fail and not by Echo, whose switch sends a 6 down the default branch.
constexpr int kThrowNonStandard = 6;

// Handlers run on a worker thread while the test body looks on from its own, so `peers` and `kept`
// are touched only under `mutex`, and the events carry the order between the two threads.
class echo_service_impl : public rpcz_test::EchoService {
public:
    // The prefix goes in front of the echoed text, which lets a test tell which of two instances
    // answered.
    explicit echo_service_impl(std::string prefix = "") : prefix_(std::move(prefix)) {}

    void Echo(const EchoRequest& request, reply<EchoResponse> response) override {
        {
            // The lock ends with this block: the kAnswerLater case takes the same non-recursive
            // mutex again, and kBlock would otherwise hold it for as long as the test keeps it
            // waiting.
            std::lock_guard<std::mutex> lock(mutex);
            peers.push_back(response.peer_key());
        }
        EchoResponse answer;
        answer.set_text(prefix_ + request.text());
        answer.set_number(request.number());
        switch (request.number()) {
        // The second send must leave no trace on the wire; RequestIsAnsweredOnce checks that with
        // a sentinel.
        case kAnswerTwice:
            response.send(answer);
            response.send(answer);
            return;
        // The client already has its answer when the exception leaves the method, so the error
        // must not become a second one.
        case kThrowAfterAnswer:
            response.send(answer);
            throw std::runtime_error("after the answer");
        // Tells the test that the request is running, then occupies the worker until the test
        // signals `release`. After that it is answered like an ordinary request.
        case kBlock:
            entered.signal();
            release.wait();
            break;
        case kAnswerLater: {
            std::lock_guard<std::mutex> lock(mutex);
            // This copy of the reply outlives the call. The event is signalled after the copy is
            // in place, so whoever waits on it finds `kept` filled. Returning here skips the send
            // below, which leaves the request open.
            kept.emplace(response);
            kept_event.signal();
            return;
        }
        default:
            break;
        }
        response.send(answer);
    }

    void Fail(const EchoRequest& request, reply<EchoResponse>) override {
        // An int has no what(), so the server can't quote a reason; the expected error text then
        // says "unknown exception".
        if (request.number() == kThrowNonStandard) throw 42;
        throw std::runtime_error("boom");
    }

    void Incomplete(const EchoRequest&, reply<rpcz_test::StrictResponse> response) override {
        // The response goes out with no field set. Its test expects serialisation to fail and the
        // caller to get an error answer in its place.
        response.send(rpcz_test::StrictResponse());
    }

    void Nested(const rpcz_test::Outer_Inner& request, reply<rpcz_test::Outer_Inner> response) override {
        rpcz_test::Outer_Inner answer;
        // Adding one shows that the method really ran: a request of 41 must come back as 42, not
        // as the same bytes.
        answer.set_value(request.value() + 1);
        response.send(answer);
    }

    sync_event entered;
    sync_event release;
    std::mutex mutex;
    // Empty until a kAnswerLater request arrives; a later one replaces the reply held here.
    std::optional<reply<EchoResponse>> kept;
    sync_event kept_event;
    std::vector<std::string> peers;  // of every Echo, in arrival order

private:
    std::string prefix_;
};

// Has a method with the same name as one in the echo service, so a server that looked up methods
// without regard to the service would give the wrong text.
class other_service_impl : public rpcz_test::OtherService {
public:
    void Echo(const EchoRequest& request, reply<EchoResponse> response) override {
        EchoResponse answer;
        answer.set_text("other: " + request.text());
        response.send(answer);
    }
};

// Copies the eight bytes in host order. The order doesn't matter to the tests, as they compare the
// returned frame with the same encoding.
std::string event_id(std::uint64_t id) {
    std::string frame(sizeof(id), '\0');
    std::memcpy(frame.data(), &id, sizeof(id));
    return frame;
}

std::string request_header(const std::string& service, const std::string& method) {
    rpc_request_header header;
    header.set_service(service);
    header.set_method(method);
    return header.SerializeAsString();
}

std::string echo_payload(const std::string& text, int number = 0) {
    EchoRequest request;
    request.set_text(text);
    request.set_number(number);
    return request.SerializeAsString();
}

// One received answer, without its delimiter. The header is kept both parsed and raw, because only
// the raw bytes show exactly which fields were written.
struct answer {
    std::string event_id;
    rpc_response_header header;
    std::string header_bytes;
    std::string payload;
};

// A client speaking the wire protocol with raw frames on a dealer socket.
class raw_client {
public:
    raw_client(zmq::context_t& context, const std::string& endpoint) : socket_(context, ZMQ_DEALER) {
        // Without a zero linger, destroying the context could wait for messages that were never
        // delivered, and a failed test would hang instead of ending.
        socket_.set(zmq::sockopt::linger, 0);
        socket_.connect(endpoint);
    }

    // Sends the empty delimiter, the event id and then `frames`.
    void send(std::uint64_t id, const std::vector<std::string>& frames) {
        // A dealer socket adds no delimiter of its own, unlike a request socket, so it is sent by
        // hand.
        socket_.send(zmq::message_t(), zmq::send_flags::sndmore);
        // With no frames to follow, the event id has to be the last part. Sending it with sndmore
        // would leave the message open, and the next send would be joined to it.
        socket_.send(zmq::buffer(event_id(id)), frames.empty() ? zmq::send_flags::none : zmq::send_flags::sndmore);
        for (std::size_t i = 0; i < frames.size(); ++i)
            socket_.send(zmq::buffer(frames[i]),
                         i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
    }

    // Sends a well-formed request: one header frame and one payload frame. Malformed ones go
    // through send() directly.
    void call(std::uint64_t id, const std::string& service, const std::string& method, const std::string& payload) {
        send(id, {request_header(service, method), payload});
    }

    // The next answer, or nothing within the time-out.
    std::optional<answer> receive(int timeout_ms = 10000) {
        // Polling first turns a missing answer into nullopt after the time-out, where a plain recv
        // would block for good. ZeroMQ delivers a multipart message whole, so the receives in the
        // loop don't wait once the first part is there.
        zmq::pollitem_t item{static_cast<void*>(socket_), 0, ZMQ_POLLIN, 0};
        if (zmq::poll(&item, 1, std::chrono::milliseconds(timeout_ms)) == 0) return std::nullopt;
        std::vector<std::string> frames;
        do {
            zmq::message_t part;
            EXPECT_TRUE(socket_.recv(part));
            if (part.size() != 0) {
                handoff_acquire(part.data());
                handoff_acquire_frame(part.data(), part.size());
            }
            frames.push_back(part.to_string());
        } while (socket_.get(zmq::sockopt::rcvmore));
        EXPECT_EQ(frames.size(), 4u);
        // EXPECT records a failure but carries on, so this return is what keeps the indexing below
        // within the vector.
        if (frames.size() != 4u) return std::nullopt;
        EXPECT_EQ(frames[0], "");
        answer result{frames[1], {}, frames[2], frames[3]};
        EXPECT_TRUE(result.header.ParseFromString(frames[2]));
        return result;
    }

    // Echo answered right away: whatever an earlier request left unanswered
    // on this single-worker server would have arrived before it.
    void expect_sentinel_answered_next(std::uint64_t id) {
        call(id, "EchoService", "Echo", echo_payload("sentinel"));
        const std::optional<answer> next = receive();
        // A failed ASSERT leaves only this helper; the calling test carries on with its next
        // statement.
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(next->event_id, event_id(id));
        EchoResponse response;
        ASSERT_TRUE(response.ParseFromString(next->payload));
        EXPECT_EQ(response.text(), "sentinel");
    }

private:
    zmq::socket_t socket_;
};

// Members are destroyed in reverse order, and the tests depend on it: the server goes before the
// services it holds pointers to, then the manager, and the context last. Keep this order when
// adding members.
class ServerTest : public ::testing::Test {
protected:
    ServerTest() : manager_(&context_, 1), server_(std::make_unique<server>(manager_)) {
        // Static, so the count runs on across fixtures and each one gets an endpoint name of its
        // own.
        static std::atomic<int> next{0};
        endpoint_ = "inproc://server-test-" + std::to_string(next++);
        // Registration comes before bind, so the endpoint never exists without its services.
        server_->register_service(&echo_);
        server_->register_service(&other_);
        server_->bind(endpoint_);
    }

    zmq::context_t context_;
    connection_manager manager_;
    echo_service_impl echo_;
    other_service_impl other_;
    std::unique_ptr<server> server_;
    std::string endpoint_;
};

TEST_F(ServerTest, DispatchesByServiceAndMethodName) {
    raw_client client(context_, endpoint_);
    client.call(7, "EchoService", "Echo", echo_payload("hello", 12));
    std::optional<answer> a = client.receive();
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->event_id, event_id(7));
    EXPECT_EQ(a->header_bytes, "") << "an OK header encodes to nothing";
    EXPECT_EQ(a->header.status(), rpc_response_header::OK);
    EchoResponse response;
    ASSERT_TRUE(response.ParseFromString(a->payload));
    EXPECT_EQ(response.text(), "hello");
    EXPECT_EQ(response.number(), 12);

    client.call(8, "OtherService", "Echo", echo_payload("there"));
    a = client.receive();
    ASSERT_TRUE(a.has_value());
    // ParseFromString clears the message first, so the text checked here can't be left over from
    // the previous answer.
    ASSERT_TRUE(response.ParseFromString(a->payload));
    EXPECT_EQ(response.text(), "other: there");

    rpcz_test::Outer_Inner inner;
    inner.set_value(41);
    client.call(9, "EchoService", "Nested", inner.SerializeAsString());
    a = client.receive();
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(inner.ParseFromString(a->payload));
    EXPECT_EQ(inner.value(), 42);
}

TEST_F(ServerTest, EventIdFrameReturnsByteForByte) {
    raw_client client(context_, endpoint_);
    // Eight different bytes with the top bit set: truncation, sign extension or a changed byte
    // order would each alter the frame.
    const std::uint64_t id = 0xF1E2D3C4B5A69788ULL;
    client.call(id, "EchoService", "Echo", echo_payload("x"));
    const std::optional<answer> a = client.receive();
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->event_id, event_id(id));
}

// One row of the table. Where `answered` is false the request must be dropped in silence, and
// `code` and `text` are not looked at.
struct failure_case {
    const char* name;
    std::vector<std::string> frames;  // after the event id
    bool answered;
    int code;  // 0: OK
    const char* text;
};

TEST_F(ServerTest, FailureTable) {
    const std::string echo = request_header("EchoService", "Echo");
    const std::string payload = echo_payload("p");
    // A message with the wrong number of frames is dropped, while one of the right shape that
    // can't be parsed or dispatched gets an error code. The truncated header has the tag of field
    // 3 and a length of 5 with only two bytes behind it; its literal is split because E and c
    // would otherwise be read as hex digits of the escape. The payload 0x10 is the tag of field 2
    // without its varint.
    const failure_case cases[] = {
        {"no frame after the event id", {}, false, 0, ""},
        // A field-1 tag without its varint: proto3 accepts most other bytes.
        {"header does not parse", {std::string("\x08", 1), payload}, true, -1, ""},
        {"header with a truncated length", {std::string("\x1a\x05" "Ec", 4), payload}, true, -1, ""},
        {"header but no payload", {echo}, false, 0, ""},
        {"more than one payload frame", {echo, payload, payload}, false, 0, ""},
        {"service not registered", {request_header("NoSuchService", "Echo"), payload}, true, -2, ""},
        {"service names are case-sensitive", {request_header("echoservice", "Echo"), payload}, true, -2, ""},
        {"method not found", {request_header("EchoService", "NoSuchMethod"), payload}, true, -3, ""},
        {"payload does not parse", {echo, std::string("\x10", 1)}, true, -4, ""},
        {"method left to the base", {request_header("EchoService", "Missing"), payload}, true, -5,
         "Method Missing() not implemented."},
        {"empty payload is a default request", {echo, ""}, true, 0, ""},
    };
    // The rows share one client, so a stray answer to one row would be received in the next and
    // fail there on its event id.
    raw_client client(context_, endpoint_);
    std::uint64_t id = 100;
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ids are never reused. The first row sends 101 and, being unanswered, its sentinel takes
        // 102; the second row then sends 103.
        client.send(++id, c.frames);
        if (!c.answered) {
            client.expect_sentinel_answered_next(++id);
            continue;
        }
        const std::optional<answer> a = client.receive();
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(a->event_id, event_id(id));
        if (c.code == 0) {
            EXPECT_EQ(a->header.status(), rpc_response_header::OK);
            EchoResponse response;
            ASSERT_TRUE(response.ParseFromString(a->payload));
            EXPECT_EQ(response.text(), "");
            continue;
        }
        EXPECT_EQ(a->header.status(), rpc_response_header::APPLICATION_ERROR);
        EXPECT_EQ(a->header.application_error(), c.code);
        EXPECT_EQ(a->header.error(), c.text);
        // Comparing the whole encoding catches a field beyond these three, which the accessor
        // checks above would miss.
        rpc_response_header expected;
        expected.set_status(rpc_response_header::APPLICATION_ERROR);
        expected.set_application_error(c.code);
        expected.set_error(c.text);
        EXPECT_EQ(a->header_bytes, expected.SerializeAsString()) << "only status, code and a text";
        EXPECT_EQ(a->payload, "");
    }
}

TEST_F(ServerTest, SecondRegistrationReplacesTheFirst) {
    echo_service_impl second("second: ");
    server_->register_service(&second);
    raw_client client(context_, endpoint_);
    client.call(1, "EchoService", "Echo", echo_payload("hi"));
    const std::optional<answer> a = client.receive();
    ASSERT_TRUE(a.has_value());
    EchoResponse response;
    ASSERT_TRUE(response.ParseFromString(a->payload));
    EXPECT_EQ(response.text(), "second: hi");
    // The fixture's server_ lives on after this body returns, when its registered pointer to the
    // local service would already dangle.
    server_.reset();  // before `second` goes
}

TEST_F(ServerTest, SecondEndpointServesTheSameServices) {
    const std::string second = endpoint_ + "-second";
    server_->bind(second);
    raw_client first_client(context_, endpoint_);
    raw_client second_client(context_, second);
    // The calls go out in the opposite order to the binds, with different ids, so an answer routed
    // to the wrong endpoint would show up in the checks below.
    second_client.call(1, "EchoService", "Echo", echo_payload("two"));
    first_client.call(2, "EchoService", "Echo", echo_payload("one"));
    std::optional<answer> a = second_client.receive();
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->event_id, event_id(1));
    a = first_client.receive();
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->event_id, event_id(2));
}

TEST_F(ServerTest, PeerKeyTellsConnectionsApart) {
    const std::string second = endpoint_ + "-second";
    server_->bind(second);
    raw_client a(context_, endpoint_);
    raw_client b(context_, endpoint_);
    raw_client c(context_, second);
    std::uint64_t id = 0;
    // Each call is answered before the next is sent, so `peers` fills in loop order: entries 0 and
    // 1 come from `a`, 2 from `b` on the same endpoint and 3 from `c` on the second one.
    for (raw_client* client : {&a, &a, &b, &c}) {
        client->call(++id, "EchoService", "Echo", echo_payload("who"));
        ASSERT_TRUE(client->receive().has_value());
    }
    std::lock_guard<std::mutex> lock(echo_.mutex);
    ASSERT_EQ(echo_.peers.size(), 4u);
    EXPECT_FALSE(echo_.peers[0].empty());
    EXPECT_EQ(echo_.peers[0], echo_.peers[1]);
    EXPECT_NE(echo_.peers[0], echo_.peers[2]);
    EXPECT_NE(echo_.peers[0], echo_.peers[3]);
    EXPECT_NE(echo_.peers[2], echo_.peers[3]);
}

TEST_F(ServerTest, MethodThatThrowsIsAnsweredAndTheWorkerGoesOn) {
    struct throw_case {
        int number;
        const char* text;
    };
    const throw_case cases[] = {
        {0, "EchoService.Fail failed: boom"},
        {kThrowNonStandard, "EchoService.Fail failed: unknown exception"},
    };
    raw_client client(context_, endpoint_);
    std::uint64_t id = 0;
    for (const throw_case& c : cases) {
        testing::internal::CaptureStderr();
        client.call(++id, "EchoService", "Fail", echo_payload("", c.number));
        const std::optional<answer> a = client.receive();
        // The capture ends before the first ASSERT, so a failed check can't leave stderr
        // redirected. The log line must already be written when the answer arrives, or it would be
        // missing from `err`.
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(a->event_id, event_id(id));
        EXPECT_EQ(a->header.status(), rpc_response_header::APPLICATION_ERROR);
        EXPECT_EQ(a->header.application_error(), kServiceMethodFailed);
        EXPECT_EQ(a->header.error(), c.text);
        EXPECT_EQ(a->payload, "");
        EXPECT_NE(err.find("ERROR: EchoService.Fail raised an exception"), std::string::npos) << err;
        // Shows two things at once: the exception produced no second answer, and the worker
        // survived it.
        client.expect_sentinel_answered_next(++id);
    }
}

TEST_F(ServerTest, ResponseThatDoesNotSerialiseIsAnsweredWithAnError) {
    raw_client client(context_, endpoint_);
    testing::internal::CaptureStderr();
    client.call(1, "EchoService", "Incomplete", echo_payload(""));
    const std::optional<answer> a = client.receive();
    // The captured text is thrown away; the capture only keeps the expected error out of the test
    // log.
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->header.status(), rpc_response_header::APPLICATION_ERROR);
    EXPECT_EQ(a->header.application_error(), kServiceMethodFailed);
    EXPECT_EQ(a->header.error(), "EchoService.Incomplete failed: Invalid response message");
    client.expect_sentinel_answered_next(2);
}

TEST_F(ServerTest, RequestIsAnsweredOnce) {
    raw_client client(context_, endpoint_);
    std::uint64_t id = 0;
    // What follows the first answer differs, a second send or an exception, but in both cases the
    // sentinel must be the next thing to arrive.
    for (int number : {kAnswerTwice, kThrowAfterAnswer}) {
        SCOPED_TRACE(number);
        testing::internal::CaptureStderr();
        client.call(++id, "EchoService", "Echo", echo_payload("once", number));
        const std::optional<answer> a = client.receive();
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(a->event_id, event_id(id));
        EXPECT_EQ(a->header.status(), rpc_response_header::OK);
        client.expect_sentinel_answered_next(++id);
    }
}

TEST_F(ServerTest, KeptReplyAnswersLaterFromAnotherThread) {
    raw_client client(context_, endpoint_);
    client.call(1, "EchoService", "Echo", echo_payload("later", kAnswerLater));
    echo_.kept_event.wait();
    // The sentinel overtakes request 1, so a kept reply neither blocks the worker nor gets
    // answered when the method returns.
    client.expect_sentinel_answered_next(2);
    std::thread answering([this] {
        std::lock_guard<std::mutex> lock(echo_.mutex);
        EchoResponse response;
        response.set_text("at last");
        echo_.kept->send(response);
        EXPECT_TRUE(echo_.kept->replied());
    });
    // Joined before receiving, so the answer has to arrive even though the thread that sent it has
    // ended.
    answering.join();
    const std::optional<answer> a = client.receive();
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->event_id, event_id(1));
    EchoResponse response;
    ASSERT_TRUE(response.ParseFromString(a->payload));
    EXPECT_EQ(response.text(), "at last");
}

// A client that waits for each answer is not held up behind another
// client's flood: its request goes before the flood's queued ones.
TEST_F(ServerTest, AClientsRequestTakesItsTurnBeforeAnotherClientsQueuedOnes) {
    // Waits for the queue to reach exactly `count`, as requests get there some time after the
    // client's send returns. It gives up after ten seconds, and the caller's ASSERT then reports
    // it.
    const auto queued = [this](std::size_t count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (manager_.queued_jobs() != count && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        return manager_.queued_jobs() == count;
    };
    raw_client flood(context_, endpoint_);
    raw_client editor(context_, endpoint_);
    flood.call(1, "EchoService", "Echo", echo_payload("held", kBlock));
    // Once the first request is running it no longer counts as queued and the only worker is busy,
    // so whatever is sent from here on must pile up.
    echo_.entered.wait();
    for (std::uint64_t id = 2; id <= 6; ++id) flood.call(id, "EchoService", "Echo", echo_payload("flood"));
    // Ids 2 to 6 make five. Waiting for them before the editor sends puts its request last by
    // arrival, so only turn-taking between clients can bring it forward.
    ASSERT_TRUE(queued(5));
    editor.call(7, "EchoService", "Echo", echo_payload("editor"));
    ASSERT_TRUE(queued(6));
    echo_.release.signal();

    const std::optional<answer> edited = editor.receive();
    ASSERT_TRUE(edited.has_value());
    EXPECT_EQ(edited->event_id, event_id(7));
    for (std::uint64_t id = 1; id <= 6; ++id) {
        const std::optional<answer> a = flood.receive();
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(a->event_id, event_id(id));  // each client's own in order
    }
    std::lock_guard<std::mutex> lock(echo_.mutex);
    // One held request, five from the flood and one from the editor.
    ASSERT_EQ(echo_.peers.size(), 7u);
    // The held request, then the editor's (its requests all answered), then
    // the flood's (one of its requests under way when they came).
    EXPECT_NE(echo_.peers[1], echo_.peers[0]);
    for (std::size_t i = 2; i < 7; ++i) EXPECT_EQ(echo_.peers[i], echo_.peers[0]) << i;
}

TEST_F(ServerTest, DestroyingTheServerWaitsForRunningRequestsThenTakesNoMore) {
    raw_client client(context_, endpoint_);
    client.call(1, "EchoService", "Echo", echo_payload("running", kBlock));
    echo_.entered.wait();
    sync_event destroyed;
    // The reset blocks until the running request is done, so it needs a thread of its own; this
    // one must stay free to signal `release`.
    std::thread destroying([&] {
        server_.reset();
        destroyed.signal();
    });
    EXPECT_FALSE(destroyed.wait_for(50)) << "returned while a request was running";
    echo_.release.signal();
    destroying.join();
    // The answer was sent while the server was shutting down and must still reach the client.
    const std::optional<answer> a = client.receive();
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->event_id, event_id(1));

    client.call(2, "EchoService", "Echo", echo_payload("too late"));
    // A short wait, because silence is the expected result and the full default time-out would be
    // spent on each run.
    EXPECT_FALSE(client.receive(200).has_value());
}

}  // namespace
}  // namespace rpcz
