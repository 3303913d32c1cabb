/*
 * Runs rpcz::application from construction to shutdown: who owns the ZeroMQ context, how many
 * threads start and end, and what happens to calls. The call tests put server and client into one
 * application over an in-process endpoint, so a request passes from a channel through the
 * connection manager to a service method and back to the waiting rpc. Services are declared before
 * the application and the server, and so outlive both. Endpoint names are fixed strings, which
 * works because in-process names belong to one context and each test has its own.
 */
#include "rpcz/application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <zmq.hpp>

#include "rpcz/connection_manager.h"
#include "rpcz/reply.h"
#include "rpcz/rpc.h"
#include "rpcz/rpc_channel.h"
#include "rpcz/server.h"
#include "tests/rpcz/TestServices.rpcz.h"

namespace rpcz {
namespace {

using rpcz_test::EchoRequest;
using rpcz_test::EchoResponse;

// Counts the entries of /proc/self/task, one directory per thread of this process, the calling
// thread included. The names "." and ".." are skipped by their first character. Returns -1 when
// the directory can't be opened.
int thread_count() {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(tasks);
    return count;
}

// A context is alive while an in-process pair can talk over it.
void expect_context_works(zmq::context_t& context) {
    zmq::socket_t a(context, ZMQ_PAIR);
    zmq::socket_t b(context, ZMQ_PAIR);
    // With linger 0, closing the sockets drops unsent messages, so they can't hold up the end of
    // the context being checked.
    a.set(zmq::sockopt::linger, 0);
    b.set(zmq::sockopt::linger, 0);
    a.bind("inproc://application_test.alive");
    b.connect("inproc://application_test.alive");
    a.send(zmq::str_buffer("alive"));
    zmq::message_t message;
    // A failed assertion here returns from this helper alone; the calling test goes on.
    ASSERT_TRUE(b.recv(message));
    EXPECT_EQ(message.to_string(), "alive");
}

TEST(ApplicationOptions, Defaults) {
    const application_options options;
    EXPECT_EQ(options.worker_thread_count, 10);
    EXPECT_EQ(options.zmq_context, nullptr);
    EXPECT_EQ(options.io_thread_count, 1);
    EXPECT_FALSE(options.thread_start_hook);
}

TEST(Application, GivenContextOutlivesTheApplication) {
    zmq::context_t context;
    {
        // This scope ends the application before the context is used again. The channel is
        // declared last and is therefore destroyed before the application that made it.
        application_options options;
        options.worker_thread_count = 2;
        options.zmq_context = &context;
        application app(options);
        EXPECT_EQ(&app.get_context(), &context);
        std::unique_ptr<rpc_channel> channel(app.create_channel("inproc://application_test.nobody"));
    }
    expect_context_works(context);
}

TEST(Application, OwnContextEndsWithTheApplication) {
    // Taken before the application exists, as the baseline for both the rise and the fall of the
    // thread count.
    const int before = thread_count();
    {
        application app;
        // Ten workers, the broker and the context's own threads.
        EXPECT_GE(thread_count(), before + 11);
        expect_context_works(app.get_context());
        EXPECT_EQ(app.get_context().get(zmq::ctxopt::max_sockets), 1023);
        EXPECT_EQ(app.get_context().get(zmq::ctxopt::io_threads), 1);
    }
    // Terminating the context ends its I/O and reaper threads too. A joined
    // thread may stay listed for a moment after its join has returned.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every millisecond until the count is back at the baseline, for ten seconds at most;
    // the check after the loop decides the result.
    while (thread_count() > before && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_LE(thread_count(), before);
}

TEST(Application, HookRunsOncePerWorker) {
    // Declared outside the inner scope because the hook holds a reference to it and runs on worker
    // threads.
    std::atomic<int> runs{0};
    {
        application_options options;
        options.worker_thread_count = 3;
        options.io_thread_count = 2;
        options.thread_start_hook = [&runs] { ++runs; };
        application app(options);
        EXPECT_EQ(app.get_context().get(zmq::ctxopt::io_threads), 2);
    }
    // Read after the application is gone. Inside the scope a worker might not have reached its
    // hook yet, and the count could still be below 3.
    EXPECT_EQ(runs.load(), 3);
}

TEST(Application, RefusedThreadCountAndEndpointRaise) {
    application_options options;
    options.io_thread_count = -1;
    // The negative I/O thread count is refused during construction, so no application object comes
    // into being.
    EXPECT_THROW(application{options}, zmq::error_t);

    // The braces fill the options in order: worker threads, context, I/O threads and start hook. A
    // null context makes the application create its own.
    application app(application_options{1, nullptr, 1, {}});
    // The delete matters only if create_channel wrongly returns; when it throws, there is nothing
    // to free. The next line shows that the refusal leaves the application usable.
    EXPECT_THROW(delete app.create_channel("nonsense://endpoint"), zmq::error_t);
    std::unique_ptr<rpc_channel> channel(app.create_channel("inproc://application_test.after"));
}

TEST(Application, RunReturnsOnceTerminated) {
    application app(application_options{1, nullptr, 1, {}});
    // Termination may come before or during run() below, and run() has to return in both orders.
    std::thread terminator([&app] { app.terminate(); });
    app.run();
    terminator.join();
    app.run();  // at once, now that it was terminated
}

// Echo answers at once; Nested keeps its reply unanswered; Fail throws;
// Missing is left to the base.
class echo_service_impl : public rpcz_test::EchoService {
public:
    void Echo(const EchoRequest& request, reply<EchoResponse> response) override {
        EchoResponse answer;
        answer.set_text("echo: " + request.text());
        answer.set_number(request.number());
        response.send(answer);
    }

    // The exception leaves the handler without a reply having been sent; the caller is expected to
    // get kServiceMethodFailed with "boom" in the message.
    void Fail(const EchoRequest&, reply<EchoResponse>) override { throw std::runtime_error("boom"); }

    void Nested(const rpcz_test::Outer_Inner&, reply<rpcz_test::Outer_Inner> response) override {
        std::lock_guard<std::mutex> lock(mutex);
        // Copies the reply handle, so that the test can answer after this method has returned. The
        // mutex is needed because this runs on a worker while the test thread reads the member.
        kept.emplace(response);
    }

    std::mutex mutex;
    std::optional<reply<rpcz_test::Outer_Inner>> kept;
};

// Returns null when the service has no method of that name, so a misspelt name shows up only at
// the call.
const google::protobuf::MethodDescriptor* method(const char* name) {
    return rpcz_test::EchoService::descriptor()->FindMethodByName(name);
}

// Echo that notes the connection each request came on.
class peer_recording_service : public rpcz_test::EchoService {
public:
    void Echo(const EchoRequest& request, reply<EchoResponse> response) override {
        {
            // The peer is noted before the answer is sent, so a caller that has its answer finds
            // the peer in the set. The inner scope releases the lock before sending.
            std::lock_guard<std::mutex> lock(mutex);
            peers.insert(response.peer_key());
        }
        EchoResponse answer;
        answer.set_text(request.text());
        response.send(answer);
    }
    std::mutex mutex;
    std::set<std::string> peers;
};

TEST(Application, ChannelsSharingAConnectionComeFromOnePeer) {
    peer_recording_service service;
    application app(application_options{2, nullptr, 1, {}});
    rpcz::server server(app.get_connection_manager());
    server.register_service(&service);
    server.bind("inproc://application_test.sharing");
    std::unique_ptr<rpc_channel> first(app.create_channel("inproc://application_test.sharing"));
    std::unique_ptr<rpc_channel> second(app.create_channel_sharing(*first));
    std::unique_ptr<rpc_channel> other(app.create_channel("inproc://application_test.sharing"));
    // Makes one blocking call: the rpc object and the response live on this stack frame, and
    // wait() keeps them alive until the call has completed.
    auto call = [](rpc_channel& channel, const char* text) {
        EchoRequest request;
        request.set_text(text);
        EchoResponse response;
        rpc done;
        channel.call_method("EchoService", method("Echo"), request, &response, &done, nullptr);
        done.wait();
        return response.text();
    };
    EXPECT_EQ(call(*first, "a"), "a");
    EXPECT_EQ(call(*second, "b"), "b");
    {
        std::lock_guard<std::mutex> lock(service.mutex);
        // Both calls so far went through the connection of the first channel, so two channels show
        // one peer key.
        EXPECT_EQ(service.peers.size(), 1u) << "one connection";
    }
    // The sharing channel goes; the connection stays with the first.
    second.reset();
    EXPECT_EQ(call(*first, "c"), "c");
    EXPECT_EQ(call(*other, "d"), "d");
    std::lock_guard<std::mutex> lock(service.mutex);
    // The set ignores repeats: "a", "b" and "c" came from the shared connection and "d" from the
    // separate one, which makes two.
    EXPECT_EQ(service.peers.size(), 2u) << "create_channel makes a connection of its own";
}

TEST(Application, ServesAndCallsInProcess) {
    echo_service_impl service;
    application app(application_options{3, nullptr, 1, {}});
    rpcz::server server(app.get_connection_manager());
    server.register_service(&service);
    server.bind("inproc://application_test.echo");
    std::unique_ptr<rpc_channel> channel(app.create_channel("inproc://application_test.echo"));

    EchoRequest request;
    request.set_text("hi");
    request.set_number(5);
    {
        // Each block uses a fresh rpc, since the object carries the status of a single call.
        rpc call;
        EchoResponse response;
        channel->call_method("EchoService", method("Echo"), request, &response, &call, nullptr);
        call.wait();
        EXPECT_TRUE(call.ok()) << call.to_string();
        EXPECT_EQ(response.text(), "echo: hi");
        EXPECT_EQ(response.number(), 5);
    }
    {
        rpc call;
        EchoResponse response;
        channel->call_method("EchoService", method("Missing"), request, &response, &call, nullptr);
        call.wait();
        EXPECT_EQ(call.get_status(), status::APPLICATION_ERROR);
        EXPECT_EQ(call.get_application_error_code(), application_error::METHOD_NOT_IMPLEMENTED);
        // The service leaves Missing to its base class, whose answer arrives as an application
        // error with a code and a text.
        EXPECT_EQ(call.to_string(), "status: APPLICATION_ERROR(-5): Method Missing() not implemented.");
    }
    {
        rpc call;
        // The service name in the string selects the service, so a valid Echo descriptor doesn't
        // help when no "NoService" is registered. The response may be null here because no answer
        // message is expected.
        channel->call_method("NoService", method("Echo"), request, nullptr, &call, nullptr);
        call.wait();
        EXPECT_EQ(call.to_string(), "status: APPLICATION_ERROR(-2)");
    }
    {
        rpc call;
        channel->call_method("EchoService", method("Fail"), request, nullptr, &call, nullptr);
        call.wait();
        EXPECT_EQ(call.get_status(), status::APPLICATION_ERROR);
        EXPECT_EQ(call.get_application_error_code(), kServiceMethodFailed);
        EXPECT_NE(call.get_error_message().find("boom"), std::string::npos) << call.get_error_message();
    }
    {
        rpc call;
        // Nested keeps its reply, so this deadline is what ends the wait.
        call.set_deadline_ms(50);
        rpcz_test::Outer_Inner nested;
        channel->call_method("EchoService", method("Nested"), nested, &nested, &call, nullptr);
        call.wait();
        EXPECT_EQ(call.get_status(), status::DEADLINE_EXCEEDED);
        // The answer that comes after the deadline is dropped.
        std::lock_guard<std::mutex> lock(service.mutex);
        ASSERT_TRUE(service.kept.has_value());
        rpcz_test::Outer_Inner late;
        late.set_value(3);
        // Sends on a call that the client side has already given up. Nothing may be written to the
        // finished rpc, and the Echo call after this block shows that the channel still works.
        service.kept->send(late);
        service.kept.reset();
    }
    {
        rpc call;
        EchoResponse response;
        channel->call_method("EchoService", method("Echo"), request, &response, &call, nullptr);
        call.wait();
        EXPECT_TRUE(call.ok()) << call.to_string();
    }
}

}  // namespace
}  // namespace rpcz
