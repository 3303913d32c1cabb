/*
 * Ties a ZeroMQ context to a connection manager and makes channels on the connections that manager
 * opens. The constructor borrows the context given in the options or makes one, and the destructor
 * deletes it only in the second case. Running and terminating are left to the manager.
 */
#include "rpcz/application.h"

#include <zmq.hpp>

#include "rpcz/connection_manager.h"
#include "rpcz/rpc_channel_impl.h"

namespace rpcz {

namespace {

// The application's own context, with the I/O threads asked for and room
// for 1023 sockets.
std::unique_ptr<zmq::context_t> make_context(int io_thread_count) {
    auto context = std::make_unique<zmq::context_t>();
    context->set(zmq::ctxopt::io_threads, io_thread_count);
    context->set(zmq::ctxopt::max_sockets, 1023);
    return context;
}

}  // namespace

application::application() : application(application_options()) {}

application::application(const application_options& options)
    : owns_context_(options.zmq_context == nullptr), context_(options.zmq_context) {
    std::unique_ptr<zmq::context_t> own_context;
    if (owns_context_) {
        own_context = make_context(options.io_thread_count);
        context_ = own_context.get();
    }
    connection_manager_ =
        std::make_unique<connection_manager>(context_, options.worker_thread_count, options.thread_start_hook);
    // Until here own_context frees the context if the manager's construction throws, when this
    // class's destructor would not run. With a borrowed context it is empty and nothing happens.
    own_context.release();
}

application::~application() {
    // The manager goes first because it was built on the context deleted next.
    connection_manager_.reset();
    if (owns_context_) delete context_;
}

rpc_channel* application::create_channel(const std::string& endpoint) {
    return new rpc_channel_impl(connection_manager_->connect(endpoint));
}

rpc_channel* application::create_channel(const std::string& endpoint, std::function<void()> on_disconnected) {
    return new rpc_channel_impl(connection_manager_->connect(endpoint, std::move(on_disconnected)));
}

rpc_channel* application::create_channel_sharing(rpc_channel& channel) {
    // A channel of another class makes this cast throw std::bad_cast.
    return new rpc_channel_impl(dynamic_cast<rpc_channel_impl&>(channel).get_connection());
}

void application::run() { connection_manager_->run(); }

void application::terminate() { connection_manager_->terminate(); }

}  // namespace rpcz
