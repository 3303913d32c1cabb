/*
 * Runs a real client, an application with an rpc_channel, against a hand-written server on a
 * router socket in the same process, and checks how calls end. A test sends through call,
 * call_method or call_method_raw, takes the request with receive, returns chosen frames with
 * answer, then waits on the rpc and reads its status, error and response. The identity and event
 * id kept in received_request let a test answer late or out of order. An rpc turns from INACTIVE
 * to ACTIVE when its request is sent and then reaches a final status, so it can carry only one
 * sent request.
 */
#include "rpcz/rpc_channel_impl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <zmq.hpp>
#include <zmq_addon.hpp>

#include "rpcz/application.h"
#include "rpcz/closure.h"
#include "rpcz/invalid_message_error.h"
#include "rpcz/proto/rpcz.pb.h"
#include "rpcz/rpc.h"
#include "rpcz/rpc_error.h"
#include "rpcz/sync_event.h"
#include "tests/rpcz/TestServices.rpcz.h"

namespace rpcz {
namespace {

using rpcz_test::EchoRequest;
using rpcz_test::EchoResponse;

// An inproc name is visible only within one ZeroMQ context, so client and server must share
// context_. Each test builds its own context, which lets them all bind the same name.
constexpr const char* kEndpoint = "inproc://rpc_channel_impl_test";

const google::protobuf::MethodDescriptor* echo_method() {
    return rpcz_test::EchoService::descriptor()->FindMethodByName("Echo");
}

EchoRequest echo_request(const std::string& text, int number = 0) {
    EchoRequest request;
    request.set_text(text);
    request.set_number(number);
    return request;
}

std::string response_header(status_code code, int application_error = 0, const std::string& error = "") {
    rpc_response_header header;
    header.set_status(code);
    header.set_application_error(application_error);
    header.set_error(error);
    return header.SerializeAsString();
}

// One request as the server's router socket received it.
struct received_request {
    std::vector<zmq::message_t> frames;  // identity, delimiter, event id, header, payload

    rpc_request_header header() const {
        rpc_request_header parsed;
        // A header that does not parse is recorded as a test failure but does not stop the test;
        // the caller then compares whatever fields were read.
        EXPECT_TRUE(parsed.ParseFromArray(frames.at(3).data(), static_cast<int>(frames.at(3).size())));
        return parsed;
    }
    std::string payload() const { return frames.at(4).to_string(); }
};

// A server written with raw frames on a router socket, so that every
// response a client can meet, malformed ones included, can be sent.
class RpcChannelTest : public ::testing::Test {
protected:
    // The server is bound before the channel is created, so the endpoint already exists when the
    // client first uses it.
    RpcChannelTest() : application_(options(&context_)), server_(context_, ZMQ_ROUTER) {
        // With zero linger, answers still queued at close are discarded and cannot hold up the
        // context's termination at the end of a test.
        server_.set(zmq::sockopt::linger, 0);
        // Bounds each receive to 10000 ms, so a request that never arrives fails the test instead
        // of hanging it.
        server_.set(zmq::sockopt::rcvtimeo, 10000);
        server_.bind(kEndpoint);
        channel_.reset(application_.create_channel(kEndpoint));
    }

    // Static because it runs in the constructor's initialiser list, before the fixture is
    // complete; it may only store the context's address.
    static application_options options(zmq::context_t* context) {
        application_options result;
        result.worker_thread_count = 2;
        result.zmq_context = context;
        return result;
    }

    received_request receive() {
        received_request request;
        const auto parts = zmq::recv_multipart(server_, std::back_inserter(request.frames));
        EXPECT_TRUE(parts.has_value()) << "no request arrived";
        EXPECT_EQ(request.frames.size(), 5u);
        // Pads a short request with empty frames, so that answer, header and payload can still
        // index all five after the failure has been recorded.
        if (request.frames.size() < 5) request.frames.resize(5);
        return request;
    }

    // Answers with the request's routing frames, then `frames`.
    void answer(const received_request& request, const std::vector<std::string>& frames) {
        // A router socket takes the first frame as the identity of the peer to send to, so it must
        // lead. The frames are copied out, which leaves the request intact for a later answer.
        server_.send(zmq::buffer(request.frames[0].to_string()), zmq::send_flags::sndmore);
        server_.send(zmq::message_t(), zmq::send_flags::sndmore);
        // The last frame must go without sndmore, or the message stays incomplete and is not
        // delivered. With no further frames the event id is that last one; with two, only the
        // second goes without the flag.
        server_.send(zmq::buffer(request.frames[2].to_string()),
                     frames.empty() ? zmq::send_flags::none : zmq::send_flags::sndmore);
        for (std::size_t i = 0; i < frames.size(); ++i)
            server_.send(zmq::buffer(frames[i]), i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
    }

    void call(const EchoRequest& request, EchoResponse* response, rpc* call, closure* done = nullptr) {
        channel_->call_method("EchoService", echo_method(), request, response, call, done);
    }

    // The order of these members matters: the context is built first, since the application and
    // the server socket use it, and destroyed last, since terminating it waits until its sockets
    // are closed. The channel goes first, before the application that created it.
    zmq::context_t context_;
    application application_;
    zmq::socket_t server_;
    std::unique_ptr<rpc_channel> channel_;
};

TEST_F(RpcChannelTest, SendsHeaderAndPayloadAndGoesThroughTheStates) {
    rpc call_state;
    EchoResponse response;
    call(echo_request("hello", 7), &response, &call_state);
    EXPECT_EQ(call_state.get_status(), status::ACTIVE);

    const received_request request = receive();
    EXPECT_EQ(request.frames[1].size(), 0u);
    // The id that matches a response to its call travels in this eight-byte frame of its own,
    // while the event_id field of the header stays 0.
    EXPECT_EQ(request.frames[2].size(), 8u);
    EXPECT_EQ(request.header().service(), "EchoService");
    EXPECT_EQ(request.header().method(), "Echo");
    EXPECT_EQ(request.header().event_id(), 0);
    EXPECT_EQ(request.header().deadline(), 0);
    EXPECT_EQ(request.payload(), echo_request("hello", 7).SerializeAsString());
    EXPECT_EQ(call_state.get_status(), status::ACTIVE);

    EchoResponse answer_message;
    answer_message.set_text("world");
    answer(request, {"", answer_message.SerializeAsString()});
    EXPECT_EQ(call_state.wait(), 0);
    EXPECT_TRUE(call_state.ok());
    EXPECT_EQ(response.text(), "world");
    // Once complete, wait returns at once, as often as asked.
    EXPECT_EQ(call_state.wait(), 0);
    EXPECT_EQ(call_state.to_string(), "status: OK");
}

struct response_case {
    const char* name;
    std::vector<std::string> frames;  // after the event id
    status_code status;
    int application_error;
    const char* error_message;
    const char* text;
};

TEST_F(RpcChannelTest, ResponseTable) {
    EchoResponse good;
    good.set_text("fine");
    good.set_number(4);
    const std::string ok = response_header(status::OK);
    // The broken rows use protobuf's wire format. "\x08" announces a varint for field 1 and ends
    // before its value; "\x0a\x05" followed by "ab" announces five bytes for field 1 and supplies
    // two. A response the client cannot read ends as APPLICATION_ERROR with code -4, whereas a
    // server's own error, such as -2 or 12, passes through unchanged. The literals are split
    // before "ab" because a and b are hex digits and would otherwise extend the escape.
    const response_case cases[] = {
        {"no frame after the event id", {}, status::APPLICATION_ERROR, -4, "", "status: APPLICATION_ERROR(-4)"},
        {"header that does not parse", {"\x08"}, status::APPLICATION_ERROR, -4, "", "status: APPLICATION_ERROR(-4)"},
        {"error header cut short", {"\x08\x04\x10\x07\x1a\x05" "ab", ""}, status::APPLICATION_ERROR, -4, "",
         "status: APPLICATION_ERROR(-4)"},
        {"server error without text", {response_header(status::APPLICATION_ERROR, -2), ""},
         status::APPLICATION_ERROR, -2, "", "status: APPLICATION_ERROR(-2)"},
        {"server error with text", {response_header(status::APPLICATION_ERROR, 12, "disk full"), ""},
         status::APPLICATION_ERROR, 12, "disk full", "status: APPLICATION_ERROR(12): disk full"},
        {"OK without payload", {ok}, status::APPLICATION_ERROR, -4, "", "status: APPLICATION_ERROR(-4)"},
        {"payload that does not parse", {ok, "\x0a\x05" "ab"}, status::APPLICATION_ERROR, -4, "",
         "status: APPLICATION_ERROR(-4)"},
        {"empty payload", {ok, ""}, status::OK, 0, "", "status: OK"},
        {"payload", {ok, good.SerializeAsString()}, status::OK, 0, "", "status: OK"},
        {"frames after the payload", {ok, good.SerializeAsString(), "extra"}, status::OK, 0, "", "status: OK"},
    };
    for (const response_case& c : cases) {
        SCOPED_TRACE(c.name);
        rpc call_state;
        EchoResponse response;
        // Old contents must not survive a successful response: with the "payload" row the number
        // goes from 9 to 4, not to a mix of old and new fields.
        response.set_text("stale");
        response.set_number(9);
        call(echo_request("x"), &response, &call_state);
        answer(receive(), c.frames);
        call_state.wait();
        EXPECT_EQ(call_state.get_status(), c.status);
        EXPECT_EQ(call_state.get_application_error_code(), c.application_error);
        EXPECT_EQ(call_state.get_error_message(), c.error_message);
        EXPECT_EQ(call_state.to_string(), c.text);
        if (c.status == status::OK) {
            const bool empty_payload = c.frames.size() > 1 && c.frames[1].empty();
            EXPECT_EQ(response.text(), empty_payload ? "" : "fine");
            EXPECT_EQ(response.number(), empty_payload ? 0 : 4);
        }
        // An rpc_error built from the finished rpc must report the same values, and its what()
        // must equal the rpc's to_string(), so one column of the table serves both.
        const rpc_error error(call_state);
        EXPECT_EQ(error.get_status(), c.status);
        EXPECT_EQ(error.get_application_error_code(), c.application_error);
        EXPECT_EQ(error.get_error_message(), c.error_message);
        EXPECT_STREQ(error.what(), c.text);
    }
}

TEST_F(RpcChannelTest, RawFormSendsAndReceivesBytes) {
    rpc call_state;
    std::string response = "stale";
    // The length is given because the bytes contain a NUL: built from the literal alone, this
    // string would end before its first byte, and the response below after one byte instead of
    // seven.
    channel_->call_method_raw("AnyService", "AnyMethod", std::string("\x00\x01 raw", 6), &response, &call_state,
                              nullptr);
    const received_request request = receive();
    EXPECT_EQ(request.header().service(), "AnyService");
    EXPECT_EQ(request.header().method(), "AnyMethod");
    EXPECT_EQ(request.payload(), std::string("\x00\x01 raw", 6));
    answer(request, {response_header(status::OK), std::string("\xff\x00 back", 7)});
    call_state.wait();
    EXPECT_TRUE(call_state.ok());
    EXPECT_EQ(response, std::string("\xff\x00 back", 7));
}

TEST_F(RpcChannelTest, ResponseIsDroppedWithoutAResponseObject) {
    rpc message_call;
    call(echo_request("a"), nullptr, &message_call);
    // One field of one byte: tag 0x0a, length 1, then "b". Written as one literal, "\x01b" would
    // be read as the single byte 0x1b.
    answer(receive(), {response_header(status::OK), "\x0a\x01" "b"});
    message_call.wait();
    EXPECT_TRUE(message_call.ok());

    rpc raw_call;
    channel_->call_method_raw("S", "M", "", nullptr, &raw_call, nullptr);
    answer(receive(), {response_header(status::OK), "bytes"});
    raw_call.wait();
    EXPECT_TRUE(raw_call.ok());
}

TEST_F(RpcChannelTest, RequestThatDoesNotSerialiseIsNotSent) {
    rpc call_state;
    rpcz_test::StrictResponse incomplete;  // its required field is unset
    EXPECT_THROW(
        {
            try {
                // The message is checked inside and the exception thrown again, because
                // EXPECT_THROW looks only at the type and must still see it leave the block.
                channel_->call_method("EchoService", echo_method(), incomplete, nullptr, &call_state, nullptr);
            } catch (const invalid_message_error& e) {
                EXPECT_STREQ(e.what(), "Request serialization failed.");
                throw;
            }
        },
        invalid_message_error);
    // Serialisation fails before the rpc is marked as sent, which is why the same object can be
    // used again below.
    EXPECT_EQ(call_state.get_status(), status::INACTIVE);

    // The rpc is still unused, and the next request is the first to arrive.
    call(echo_request("sentinel"), nullptr, &call_state);
    const received_request request = receive();
    EXPECT_EQ(request.payload(), echo_request("sentinel").SerializeAsString());
    answer(request, {"", ""});
    call_state.wait();
    EXPECT_TRUE(call_state.ok());
}

// A call without a closure completes however its end is awaited: waited for
// or polled, on the sending thread or another one.
TEST_F(RpcChannelTest, CallWithoutAClosureCompletesWhereverItIsAwaited) {
    struct Case {
        const char* name;
        bool poll;
        bool on_another_thread;
    };
    const Case cases[] = {
        {"wait here", false, false},
        {"wait on another thread", false, true},
        {"poll here", true, false},
        {"poll on another thread", true, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        rpc call_state;
        EchoResponse response;
        call(echo_request(test.name), &response, &call_state);
        EchoResponse answer_message;
        answer_message.set_text(std::string("re:") + test.name);
        // The answer is sent before anyone waits, so the response may arrive before or after the
        // await begins; both orders must end the same way.
        answer(receive(), {"", answer_message.SerializeAsString()});
        const auto await = [&] {
            if (!test.poll) {
                call_state.wait();
                return;
            }
            // Polling stops after 10000 sleeps of at least 1 ms each; a call that never completes
            // then fails the status check below instead of looping for ever.
            for (int i = 0; i < 10000 && call_state.get_status() == status::ACTIVE; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        if (test.on_another_thread)
            std::thread(await).join();
        else
            await();
        EXPECT_EQ(call_state.get_status(), status::OK);
        EXPECT_EQ(response.text(), std::string("re:") + test.name);
    }
}

// A call with a closure is answered while an earlier call without one, sent
// from the same thread, has not been awaited yet.
TEST_F(RpcChannelTest, ClosureRunsWhileAnEarlierCallIsNotAwaited) {
    rpc unawaited;
    call(echo_request("unawaited"), nullptr, &unawaited);
    // Taking the first request off the socket now makes the next receive return the second one,
    // and keeps its routing frames for the answer sent at the end.
    const received_request first = receive();
    rpc with_closure;
    sync_event ran;
    closure* done = new_callback([&ran] { ran.signal(); });
    call(echo_request("closure"), nullptr, &with_closure, done);
    answer(receive(), {"", ""});
    // The wait is bounded, so a closure held back by the unawaited call shows up as a failure
    // after ten seconds, not as a hang.
    EXPECT_TRUE(ran.wait_for(10000));
    answer(first, {"", ""});
    unawaited.wait();
    EXPECT_TRUE(unawaited.ok());
    EXPECT_TRUE(with_closure.ok());
}

TEST_F(RpcChannelTest, DeadlineExpiresAndTheLateResponseIsDropped) {
    rpc call_state;
    call_state.set_deadline_ms(50);
    EchoResponse response;
    call(echo_request("slow"), &response, &call_state);
    // The request is taken but left unanswered, so only the 50 ms deadline can end the wait.
    const received_request late = receive();
    call_state.wait();
    EXPECT_EQ(call_state.get_status(), status::DEADLINE_EXCEEDED);
    EXPECT_EQ(call_state.to_string(), "status: DEADLINE_EXCEEDED");

    EchoResponse answer_message;
    answer_message.set_text("too late");
    answer(late, {"", answer_message.SerializeAsString()});
    // This call's answer is sent after the late one, so waiting for it gives the late response
    // time to come in before the checks that it changed nothing.
    rpc sentinel;
    call(echo_request("next"), nullptr, &sentinel);
    answer(receive(), {"", ""});
    sentinel.wait();
    EXPECT_TRUE(sentinel.ok());
    EXPECT_EQ(call_state.get_status(), status::DEADLINE_EXCEEDED);
    EXPECT_EQ(response.text(), "");
}

TEST_F(RpcChannelTest, DeadlineOfZeroOrBelowAlwaysExpires) {
    // The value -1 is left out because it is what an rpc holds when no deadline was set. The
    // request is still sent and answered at once, yet the call must end by its deadline.
    for (const std::int64_t deadline : {0, 0, -2, -1000}) {
        SCOPED_TRACE(deadline);
        rpc call_state;
        call_state.set_deadline_ms(deadline);
        call(echo_request("now"), nullptr, &call_state);
        answer(receive(), {"", ""});
        call_state.wait();
        EXPECT_EQ(call_state.get_status(), status::DEADLINE_EXCEEDED);
    }
}

// What the done closures of the next test saw.
std::atomic<int> g_done_sum{0};
std::atomic<int> g_done_runs{0};

void record_done(rpc* call_state, int value) {
    // The event is signalled before the closure runs: this returns at once.
    call_state->wait();
    // The sum is updated before the run is counted, so a thread that sees the final count also
    // sees every addition. A call that did not end OK is counted but adds nothing.
    if (call_state->get_status() == status::OK) g_done_sum += value;
    ++g_done_runs;
}
void record_done_1(rpc* call_state) { record_done(call_state, 1); }
void record_done_3(rpc* call_state, int a, int b) { record_done(call_state, a + b); }
void record_done_4(rpc* call_state, int a, int b, int c) { record_done(call_state, a + b + c); }
void record_done_5(rpc* call_state, int a, int b, int c, int d) { record_done(call_state, a + b + c + d); }

TEST_F(RpcChannelTest, DoneClosureRunsAfterTheEvent) {
    g_done_sum = 0;
    g_done_runs = 0;
    rpc calls[5];
    // The closures bind one to five arguments, the rpc pointer included, and add 1, 2, 1+2, 1+1+2
    // and 1+1+1+2, so a lost or misplaced argument changes the total.
    closure* closures[5] = {
        new_callback(&record_done_1, &calls[0]),
        new_callback(&record_done, &calls[1], 2),
        new_callback(&record_done_3, &calls[2], 1, 2),
        new_callback(&record_done_4, &calls[3], 1, 1, 2),
        new_callback(&record_done_5, &calls[4], 1, 1, 1, 2),
    };
    for (int i = 0; i < 5; ++i) {
        call(echo_request("done"), nullptr, &calls[i], closures[i]);
        answer(receive(), {"", ""});
    }
    rpc expired;
    expired.set_deadline_ms(0);
    // Adds 100 only if the call wrongly ends OK, which would turn the expected total of 15 into
    // 115. Its closure must still run, as the sixth.
    call(echo_request("expired"), nullptr, &expired, new_callback(&record_done, &expired, 100));
    receive();
    // Each closure freed itself after running; the runs are counted once the
    // last one has signalled.
    for (rpc& c : calls) c.wait();
    // The end of a wait does not mean the closure has run, since the event comes first. The loop
    // below holds the test until all six have finished, because they use rpcs on this stack.
    expired.wait();
    while (g_done_runs.load() < 6) std::this_thread::yield();
    EXPECT_EQ(g_done_sum.load(), 1 + 2 + 3 + 4 + 5);
}

TEST(RpcChannelDeathTest, OneRpcUsedTwiceEndsTheProcess) {
    // In this style the child process starts the test binary afresh instead of going on from a
    // fork, which matters because the statement starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Nothing is bound to the endpoint, so the first call gets no answer and its rpc is still
    // ACTIVE when the second call checks for INACTIVE.
    EXPECT_DEATH(
        {
            zmq::context_t context;
            application_options options;
            options.worker_thread_count = 1;
            options.zmq_context = &context;
            application app(options);
            std::unique_ptr<rpc_channel> channel(app.create_channel("inproc://nobody"));
            rpc call_state;
            channel->call_method_raw("S", "M", "", nullptr, &call_state, nullptr);
            channel->call_method_raw("S", "M", "", nullptr, &call_state, nullptr);
        },
        "rpcz/rpc_channel_impl.*CHECK failed: \\(rpc_->get_status\\(\\)\\) == \\(status::INACTIVE\\): ");
}

}  // namespace
}  // namespace rpcz
