#pragma once

#include <functional>
#include <memory>
#include <string>

#include "rpcz/application_options.h"

namespace zmq {
class context_t;
}

namespace rpcz {

class connection_manager;
class rpc_channel;

// A program's use of the RPC layer: a ZeroMQ context (its own or a given
// one) and a connection manager on it, whose worker threads complete client
// calls and run server requests.
//
// Any thread may call its operations. Destroy it on a thread that is not
// one of its workers, once nothing calls through it any more: the
// destructor returns after every thread of its connection manager has
// ended, and then terminates its own context (which waits for every socket
// made on that context to be closed).
class application {
public:
    application();
    // Raises zmq::error_t when the own context cannot be made or refuses
    // the thread count.
    explicit application(const application_options& options);
    virtual ~application();

    application(const application&) = delete;
    application& operator=(const application&) = delete;

    // A new channel on a new connection to `endpoint` ("tcp://host:port",
    // "inproc://name"); the caller owns it. Blocks until the broker has made
    // the connection. Raises zmq::error_t when ZeroMQ refuses the endpoint.
    virtual rpc_channel* create_channel(const std::string& endpoint);
    // The same, with `on_disconnected` run on the connection manager's
    // broker each time the connection's TCP session drops (see
    // connection_manager::connect).
    rpc_channel* create_channel(const std::string& endpoint, std::function<void()> on_disconnected);
    // A new channel over the connection of `channel`, a channel that this
    // application made: their calls share that one connection (no new
    // socket). The caller owns it; `channel` must outlive it.
    rpc_channel* create_channel_sharing(rpc_channel& channel);

    // Blocks until terminate has been called (returns at once when it
    // already was).
    virtual void run();
    virtual void terminate();

    // For servers on this application (rpcz::server).
    connection_manager& get_connection_manager() { return *connection_manager_; }
    zmq::context_t& get_context() { return *context_; }

private:
    bool owns_context_;
    zmq::context_t* context_;
    std::unique_ptr<connection_manager> connection_manager_;
};

}  // namespace rpcz
