/*
 * Checks the life of the context that ZmqContext::GetInstance hands out: the same pointer comes
 * back until DeletedAtShutdown::DeleteAll runs, and the next call makes a new one. The tests share
 * this process-wide state, so each fetches the context itself and keeps no pointer from another
 * test.
 */
#include "rpcz/ZmqContext.h"

#include <gtest/gtest.h>

#include <string>
#include <zmq.hpp>

#include "System/DeletedAtShutdown.h"
#include "rpcz/application.h"
#include "rpcz/rpc_channel.h"

namespace Quorvane::API {
namespace {

// ZeroMQ forgets a closed socket's in-process name only later, on its
// reaper thread: a name is never bound twice.
std::string UniqueEndpoint(const std::string& name)
{
    // One counter serves all names, so even two calls with the same name give different endpoints.
    static int counter = 0;
    return "inproc://ZmqContextTest." + name + "." + std::to_string(counter++);
}

TEST(ZmqContext, TwoCallsGiveOneConfiguredContext)
{
    zmq::context_t* first = ZmqContext::GetInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ZmqContext::GetInstance(), first);
    EXPECT_EQ(first->get(zmq::ctxopt::io_threads), 1);
    EXPECT_EQ(first->get(zmq::ctxopt::max_sockets), 1023);
    EXPECT_EQ(first->get(zmq::ctxopt::thread_sched_policy), 0);
}

TEST(ZmqContext, ApplicationsShareItAndLeaveItAlive)
{
    zmq::context_t* context = ZmqContext::GetInstance();
    rpcz::application_options options;
    options.worker_thread_count = 1;
    // With a context passed in, both applications must use this one and leave it open when the
    // inner scope destroys them.
    options.zmq_context = context;
    {
        rpcz::application first(options);
        rpcz::application second(options);
        EXPECT_EQ(&first.get_context(), context);
        EXPECT_EQ(&second.get_context(), context);
        delete first.create_channel(UniqueEndpoint("first"));
        delete second.create_channel(UniqueEndpoint("second"));
    }
    EXPECT_EQ(ZmqContext::GetInstance(), context);
    // Making and binding a socket fails on a terminated context, so this proves more than the
    // equal pointer above.
    zmq::socket_t socket(*context, ZMQ_PUB);
    socket.bind(UniqueEndpoint("alive"));
}

TEST(ZmqContext, ShutdownDeletesItAndTheNextCallMakesANewOne)
{
    // Makes sure a context exists and is registered before the deletion, whichever tests ran
    // earlier.
    ASSERT_NE(ZmqContext::GetInstance(), nullptr);
    const std::size_t registered = DeletedAtShutdown::GetRegisteredCount();
    DeletedAtShutdown::DeleteAll();
    EXPECT_EQ(DeletedAtShutdown::GetRegisteredCount(), 0u);

    // The new pointer isn't compared with the old one, because a new object may land at the freed
    // address.
    zmq::context_t* again = ZmqContext::GetInstance();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(DeletedAtShutdown::GetRegisteredCount(), 1u);
    EXPECT_GE(registered, 1u);
    zmq::socket_t socket(*again, ZMQ_PUB);
    socket.bind(UniqueEndpoint("again"));
}

} // namespace
} // namespace Quorvane::API
