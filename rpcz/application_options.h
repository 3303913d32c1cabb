#pragma once

#include <functional>

namespace zmq {
class context_t;
}

namespace rpcz {

// What an application is built from.
struct application_options {
    // Worker threads of the connection manager; fewer than 1 gives 1.
    int worker_thread_count = 10;
    // A context to use instead of one of the application's own; it stays
    // the caller's and must outlive the application.
    zmq::context_t* zmq_context = nullptr;
    // ZeroMQ I/O threads of the application's own context; ignored when
    // zmq_context is given.
    int io_thread_count = 1;
    // Runs first in every worker thread, once.
    std::function<void()> thread_start_hook;
};

}  // namespace rpcz
