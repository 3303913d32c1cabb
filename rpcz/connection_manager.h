#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <zmq.hpp>

#include "rpcz/sync_event.h"

namespace rpcz {

class closure;
class client_connection;
class connection;
class message_iterator;
class message_vector;

namespace internal {
class frontend_sockets;
class pending_requests;
class shared_sockets;
class worker_jobs;
struct shared_socket_entry;
}

// Runs a request that arrived on a bound endpoint, on a worker thread. The
// iterator stands on the request's header frame. It must answer through
// the connection's reply, at most once, or not at all.
using server_function = std::function<void(const client_connection&, message_iterator&)>;

// Where a response callback runs.
enum class callback_thread {
    worker,  // a worker, like all user code
    // The broker itself, as soon as the response is read: no hand-off to a
    // worker. Only for a short callback that runs no user code and never
    // blocks (one that completes a call someone waits for).
    broker,
    // Like broker, but the sending thread reads the response itself when
    // it waits for it through connection_manager::wait_for_response, and
    // the broker leaves the connection's socket alone from the send on.
    // Only for a call that is waited for, or whose completion is polled
    // through connection_manager::poll_response (an rpc).
    caller,
};

// The engine of the RPC layer: one broker thread ("rpcz connmgr") that
// reads the network sockets, and a fixed number of worker threads ("rpcz
// worker") that run all user code: server functions, response callbacks
// and closures passed to add. The broker reads each request off its bound
// socket whole and puts it on the workers' job queue, which the next free
// worker takes it from (first in, first out; a worker that finds jobs
// queued takes the next without sleeping). A response callback that only
// completes a waiting call may ask to run on the broker instead, which
// spares the round trip a hand-off to a worker and back.
//
// Any thread may call connect, bind, add, connection::send_request and
// client_connection::reply. connect and bind go to the broker through a
// frontend socket that the calling thread gets on first use; add puts the
// closure on the job queue; requests and replies go out on the network
// socket itself (the connection's dealer, the bound router), under that
// socket's mutex, from the calling thread. The manager closes every
// frontend socket it handed out when it is destroyed, so a thread that
// outlives it never keeps the ZeroMQ context from terminating.
//
// A call whose response callback asks for the caller is read by its sender
// when it waits for the call (wait_for_response): from the send until the
// wait ends the broker neither watches nor reads the connection's socket,
// which spares the round trip the broker's turn and the hand-off back to
// the caller. A sender that does not wait yet gives the socket up to the
// next caller that sends or waits on the connection, or to the broker for
// any other call; polling such a call's state reads the socket too
// (poll_response). A thread whose wait ends while no other call is under
// way on the connection keeps the socket in the same way, so that the
// broker does not watch it between calls; with a call under way (whose
// sender may have left the reading to the broker) it goes back.
//
// A handler that throws does not end its worker: the worker prints an
// "ERROR: " line and goes on with the next message (fatal checks still end
// the process). The broker guards the callbacks it runs the same way, and so
// does a caller reading in its place.
class connection_manager {
public:
    // Outcome passed to a response callback.
    enum status {
        REPLIED = 2,  // the iterator stands on the response's header frame
        EXPIRED = 3,  // the deadline passed; no frames follow
    };

    using response_callback = std::function<void(status, message_iterator&)>;
    // Runs first on each worker thread, once, before the worker takes work.
    using thread_start_hook = std::function<void()>;

    // Starts `nthreads` workers (at least one) and the broker on `context`,
    // which must outlive the manager. Returns once every worker is ready
    // (its hook has run).
    // Raises zmq::error_t when the frontend endpoint cannot be bound.
    connection_manager(zmq::context_t* context, int nthreads, thread_start_hook hook = {});

    // Stops the broker and every worker and waits for them. Call it from a
    // thread of neither kind, and not while other threads still call in.
    virtual ~connection_manager();

    connection_manager(const connection_manager&) = delete;
    connection_manager& operator=(const connection_manager&) = delete;

    // A connection to `endpoint` (a dealer socket of the broker). Raises
    // zmq::error_t carrying ZeroMQ's error number when ZeroMQ refuses the
    // endpoint; the manager goes on serving.
    virtual connection connect(const std::string& endpoint);
    // The same, and `on_disconnected` runs on the broker each time ZeroMQ
    // reports that the connection's TCP session dropped (ZeroMQ then makes
    // a new one by itself, which a server sees as a new peer). It must be
    // short and must not call into the manager.
    connection connect(const std::string& endpoint, std::function<void()> on_disconnected);

    // Listens on `endpoint`; requests arriving there run `function` on a
    // worker. Raises zmq::error_t when ZeroMQ refuses the endpoint (for
    // example EADDRINUSE); the manager goes on serving.
    virtual void bind(const std::string& endpoint, const server_function& function);

    // Runs the closure once on a worker; returns at once. A closure made
    // with delete-after-run frees itself there, others stay the caller's.
    virtual void add(closure* c);

    // Blocks until terminate has been called (at once when it already was).
    virtual void run();
    virtual void terminate();

    // bind with a limit on the size of one incoming message part
    // (ZMQ_MAXMSGSIZE, bytes; -1 for none): ZeroMQ drops the connection of a
    // peer that sends a larger one.
    void bind(const std::string& endpoint, const server_function& function, std::int64_t max_message_size);

    const std::string& frontend_endpoint() const { return frontend_endpoint_; }
    // The jobs queued for the workers now (requests, responses, closures not
    // yet taken).
    std::size_t queued_jobs() const;
    zmq::context_t& context() const { return *context_; }

    // The calling thread's frontend dealer socket, created on first use.
    // Only for the layer's own use.
    zmq::socket_t& get_frontend_socket();

    // Blocks until `done` is set or the request `event_id` sent on the
    // connection is no longer pending, reading the connection's socket in
    // the broker's place when no other caller does: its response, and any
    // other that comes first, complete here as they would on the broker (a
    // callback for a worker is passed on to one); a deadline that passes
    // expires the request here. Returns at once when another caller reads
    // the socket, or when the manager has stopped. Only for the layer's own
    // use: the caller waits on `done` afterwards.
    void wait_for_response(std::uint64_t connection_index, std::uint64_t event_id, const sync_event& done);
    // Reads, without blocking, the responses on the connection that nobody
    // else reads now (a sender that is not waiting holds the socket). Only
    // for the layer's own use.
    void poll_response(std::uint64_t connection_index, const sync_event& done);

private:
    friend class client_connection;
    friend class connection;

    // Sends a reply on the bound socket the request came in on, from the
    // calling thread.
    void send_reply(const client_connection& client, message_vector& frames);
    // Registers the request and sends it on the connection's dealer socket,
    // from the calling thread; returns its event id.
    std::uint64_t send_request(const connection& target, message_vector& request, std::int64_t deadline_ms,
                               response_callback callback, callback_thread where);
    // After a send on a shared socket, with its mutex held: true when the
    // broker must look at the socket again.
    static bool is_readable(zmq::socket_t& socket);
    // With the dealer's mutex held, before a request goes out: who reads its
    // response.
    void take_reading(const std::shared_ptr<internal::shared_socket_entry>& dealer, callback_thread where);
    // With the dealer's mutex held: completes the responses that are ready,
    // until `done` is set.
    void read_responses(internal::shared_socket_entry& dealer, const sync_event& done);

    zmq::context_t* context_;
    std::string frontend_endpoint_;
    std::shared_ptr<internal::frontend_sockets> frontend_sockets_;
    std::shared_ptr<internal::shared_sockets> connection_sockets_;
    std::shared_ptr<internal::shared_sockets> bound_sockets_;
    std::shared_ptr<internal::pending_requests> pending_requests_;
    std::shared_ptr<internal::worker_jobs> jobs_;
    std::uint64_t instance_id_;
    std::thread broker_thread_;
    std::vector<std::thread> worker_threads_;
    sync_event terminate_event_;
};

using response_callback = connection_manager::response_callback;

// A connection made by connection_manager::connect: the manager and the
// index of its dealer socket in the broker. A plain value; copies address
// the same connection.
class connection {
public:
    connection() = default;
    connection(connection_manager* manager, std::uint64_t connection_index)
        : manager_(manager), connection_index_(connection_index) {}

    using callback_thread = rpcz::callback_thread;

    // Sends the request frames (header, payload; they are moved out) and
    // returns at once. `callback` later runs, on the thread `where` names,
    // with REPLIED and the response, or with EXPIRED when `deadline_ms`
    // (milliseconds from now; -1 for none) passes first. Exactly one of the
    // two happens, unless the manager is destroyed before. Returns the
    // request's event id (for connection_manager::wait_for_response).
    std::uint64_t send_request(message_vector& request, std::int64_t deadline_ms, response_callback callback,
                               callback_thread where = callback_thread::worker) const;

    connection_manager* manager() const { return manager_; }
    std::uint64_t connection_index() const { return connection_index_; }

private:
    connection_manager* manager_ = nullptr;
    std::uint64_t connection_index_ = 0;
};

// Where one request came from, built by the worker for each request: the
// manager, the index of the bound socket it arrived on, the client's
// routing identity and the request's event-id frame (bytes as received).
class client_connection {
public:
    client_connection(connection_manager* manager, std::uint64_t socket_index, std::string sender,
                      std::string event_id)
        : manager_(manager), socket_index_(socket_index), sender_(std::move(sender)), event_id_(std::move(event_id)) {}

    // Sends the reply frames (header, payload; they are moved out) to the
    // client through the socket the request came in on, from the calling
    // thread (no hand-off to the broker); returns at once. May be called on
    // any thread. A client that has gone drops it, and so does a manager
    // that has stopped.
    void reply(message_vector& frames) const;

    connection_manager* manager() const { return manager_; }
    std::uint64_t socket_index() const { return socket_index_; }
    const std::string& sender() const { return sender_; }
    const std::string& event_id() const { return event_id_; }

private:
    connection_manager* manager_;
    std::uint64_t socket_index_;
    std::string sender_;
    std::string event_id_;
};

}  // namespace rpcz
