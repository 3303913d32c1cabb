#include "rpcz/connection_manager.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <google/protobuf/stubs/common.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <unistd.h>

#include "rpcz/closure.h"
#include "rpcz/commands.h"
#include "rpcz/logging.h"
#include "rpcz/message_iterator.h"
#include "rpcz/reactor.h"
#include "rpcz/worker_pool.h"
#include "rpcz/zmq_utils.h"

#define RPCZ_LOG_SOURCE "rpcz/connection_manager"

namespace rpcz {

namespace internal {

// The frontend dealer sockets handed out to calling threads. A thread that
// ends closes its own; the manager closes the rest when it is destroyed.
class frontend_sockets {
public:
    frontend_sockets(zmq::context_t* context, std::string endpoint)
        : context_(context), endpoint_(std::move(endpoint)) {}

    zmq::socket_t* create() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) throw zmq::error_t(ETERM);
        auto socket = std::make_unique<zmq::socket_t>(*context_, ZMQ_DEALER);
        set_int_option(*socket, ZMQ_LINGER, 0);
        socket->connect(endpoint_);
        sockets_.push_back(std::move(socket));
        return sockets_.back().get();
    }

    void release(zmq::socket_t* socket) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = std::find_if(sockets_.begin(), sockets_.end(),
                                  [socket](const std::unique_ptr<zmq::socket_t>& s) { return s.get() == socket; });
        if (found == sockets_.end()) return;
        (*found)->close();
        sockets_.erase(found);
    }

    void close_all() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& socket : sockets_) socket->close();
        sockets_.clear();
        closed_ = true;
    }

private:
    zmq::context_t* context_;
    std::string endpoint_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<zmq::socket_t>> sockets_;
    bool closed_ = false;
};

namespace {

// The calling thread's frontend sockets, one per manager, given back when
// the thread ends.
struct thread_frontends {
    struct entry {
        std::uint64_t manager_id;
        std::weak_ptr<frontend_sockets> owner;
        zmq::socket_t* socket;
    };
    std::vector<entry> entries;

    ~thread_frontends() {
        for (entry& e : entries) {
            if (auto owner = e.owner.lock()) owner->release(e.socket);
        }
    }
};

thread_local thread_frontends t_frontends;
std::atomic<std::uint64_t> g_next_manager_id{1};

// What a kRequest carries to the broker in its object frame.
struct pending_request_record {
    std::int64_t deadline_ms;
    std::uint64_t start_time_ms;
    connection_manager::response_callback callback;
};

// What a kBind carries to the broker in its object frame.
struct bind_record {
    server_function function;
    std::int64_t max_message_size;
};

void name_thread(const char* name) {
#if RPCZ_NAME_THREADS
    pthread_setname_np(pthread_self(), name);
#else
    (void)name;
#endif
}

void report_handler_exception(const char* what) {
    std::fprintf(stderr, "ERROR: rpcz worker: a handler threw and was stopped: %s\n", what);
}

}  // namespace

// Draws the event ids of outgoing requests.
class event_id_generator {
public:
    event_id_generator() {
        state_ = (reinterpret_cast<std::uint64_t>(&state_) << 32) + static_cast<std::uint64_t>(getpid());
    }
    std::uint64_t get_next() {
        state_ = (state_ * 2) % 9223372036854775643ULL;
        return state_;
    }

private:
    std::uint64_t state_;
};

}  // namespace internal

// The broker: lives on the broker thread's stack and alone touches the
// network sockets.
class connection_manager_thread {
public:
    connection_manager_thread(zmq::context_t* context, zmq::socket_t* frontend_socket)
        : context_(context), frontend_socket_(frontend_socket) {}

    static void run(zmq::context_t* context, int nthreads, sync_event* ready_event, zmq::socket_t* frontend_socket) {
        name_thread_broker();
        connection_manager_thread broker(context, frontend_socket);
        broker.reactor_.add_socket(
            frontend_socket,
            new internal::method_closure_1<connection_manager_thread, zmq::socket_t*>(
                &broker, &connection_manager_thread::handle_frontend_socket, false, frontend_socket));
        broker.wait_for_workers_ready_reply(nthreads);
        ready_event->signal();
        broker.reactor_.loop();
        // Pending requests go without their callbacks being called.
    }

    void wait_for_workers_ready_reply(int nthreads) {
        for (int i = 0; i < nthreads; ++i) {
            message_iterator iter(*frontend_socket_);
            std::string sender = message_to_string(iter.next());
            RPCZ_CHECK_EQ(0, iter.next().size());
            char command = iter.has_more() ? interpret_message<char>(iter.next()) : 0;
            RPCZ_CHECK_EQ(kReady, command) << "Got unexpected command " << static_cast<int>(command);
            workers_.add_ready(sender);
        }
    }

    void handle_frontend_socket(zmq::socket_t* socket) {
        message_iterator iter(*socket);
        std::string sender = message_to_string(iter.next());
        RPCZ_CHECK_EQ(0, iter.next().size());
        if (!iter.has_more()) return;
        const char command = interpret_message<char>(iter.next());
        try {
            switch (command) {
            case kRequest: handle_request(iter); break;
            case kConnect: handle_connect(sender, iter); break;
            case kBind: handle_bind(sender, iter); break;
            case kReply: handle_reply(iter); break;
            case kQuit: handle_quit(); break;
            case kRunClosure:
                if (iter.has_more() && begin_worker_command(kRunClosure)) send_message(*frontend_socket_, iter.next(), 0);
                break;
            case kReady: RPCZ_CHECK(false); break;
            case kWorkerDone:
                if (workers_.remove(sender)) reactor_.set_should_quit();
                break;
            case kWorkerIdle: workers_.mark_idle(sender); break;
            default: break;
            }
        } catch (const zmq::error_t& e) {
            std::fprintf(stderr, "ERROR: rpcz connmgr: command %d failed: %s\n", static_cast<int>(command), e.what());
        }
    }

private:
    static void name_thread_broker() { internal::name_thread("rpcz connmgr"); }

    // Sends the chosen worker's identity, the delimiter and the command,
    // each with more to follow. False when no worker is left.
    bool begin_worker_command(char command) {
        if (workers_.empty()) return false;
        const std::string& worker = workers_.choose();
        send_string(*frontend_socket_, worker, ZMQ_SNDMORE);
        send_empty_message(*frontend_socket_, ZMQ_SNDMORE);
        send_char(*frontend_socket_, command, ZMQ_SNDMORE);
        return true;
    }

    void answer_refused(const std::string& sender, int error) {
        send_string(*frontend_socket_, sender, ZMQ_SNDMORE);
        send_empty_message(*frontend_socket_, ZMQ_SNDMORE);
        send_char(*frontend_socket_, kRefused, ZMQ_SNDMORE);
        send_uint64(*frontend_socket_, static_cast<std::uint64_t>(error), 0);
    }

    void handle_request(message_iterator& iter) {
        const auto connection_index = interpret_message<std::uint64_t>(iter.next());
        const auto record = object_from_message<internal::pending_request_record>(iter.next());
        RPCZ_CHECK(connection_index < connections_.size());
        const std::uint64_t event_id = event_ids_.get_next();
        remote_response_map_[event_id] = record.callback;
        if (record.deadline_ms != -1) {
            reactor_.run_closure_at(record.start_time_ms + static_cast<std::uint64_t>(record.deadline_ms),
                                    new internal::method_closure_1<connection_manager_thread, std::uint64_t>(
                                        this, &connection_manager_thread::handle_timeout, true, event_id));
        }
        zmq::socket_t& socket = *connections_[connection_index];
        send_empty_message(socket, ZMQ_SNDMORE);
        send_uint64(socket, event_id, iter.has_more() ? ZMQ_SNDMORE : 0);
        forward_messages(iter, socket);
    }

    void handle_connect(const std::string& sender, message_iterator& iter) {
        const std::string endpoint = message_to_string(iter.next());
        auto socket = std::make_unique<zmq::socket_t>(*context_, ZMQ_DEALER);
        set_int_option(*socket, ZMQ_LINGER, 0);
        set_int_option(*socket, ZMQ_IPV6, 1);
        try {
            socket->connect(endpoint);
        } catch (const zmq::error_t& e) {
            answer_refused(sender, e.num());
            return;
        }
        zmq::socket_t* raw = socket.release();
        connections_.push_back(raw);
        reactor_.add_socket(raw, new internal::method_closure_1<connection_manager_thread, zmq::socket_t*>(
                                     this, &connection_manager_thread::handle_client_socket, false, raw));
        send_string(*frontend_socket_, sender, ZMQ_SNDMORE);
        send_empty_message(*frontend_socket_, ZMQ_SNDMORE);
        send_uint64(*frontend_socket_, connections_.size() - 1, 0);
    }

    void handle_bind(const std::string& sender, message_iterator& iter) {
        const std::string endpoint = message_to_string(iter.next());
        const auto record = object_from_message<internal::bind_record>(iter.next());
        auto socket = std::make_unique<zmq::socket_t>(*context_, ZMQ_ROUTER);
        set_int_option(*socket, ZMQ_LINGER, 0);
        set_int_option(*socket, ZMQ_IPV6, 1);
        try {
            if (record.max_message_size >= 0) set_int64_option(*socket, ZMQ_MAXMSGSIZE, record.max_message_size);
            socket->bind(endpoint);
        } catch (const zmq::error_t& e) {
            answer_refused(sender, e.num());
            return;
        }
        zmq::socket_t* raw = socket.release();
        server_sockets_.push_back(raw);
        reactor_.add_socket(raw, new internal::method_closure_2<connection_manager_thread, std::uint64_t, server_function>(
                                     this, &connection_manager_thread::handle_server_socket, false,
                                     server_sockets_.size() - 1, record.function));
        send_string(*frontend_socket_, sender, ZMQ_SNDMORE);
        send_empty_message(*frontend_socket_, ZMQ_SNDMORE);
        send_empty_message(*frontend_socket_, 0);
    }

    void handle_reply(message_iterator& iter) {
        const auto socket_index = interpret_message<std::uint64_t>(iter.next());
        RPCZ_CHECK(socket_index < server_sockets_.size());
        forward_messages(iter, *server_sockets_[socket_index]);
    }

    void handle_quit() {
        for (const std::string& worker : workers_.workers()) {
            send_string(*frontend_socket_, worker, ZMQ_SNDMORE);
            send_empty_message(*frontend_socket_, ZMQ_SNDMORE);
            send_char(*frontend_socket_, kWorkerQuit, 0);
        }
    }

    void handle_server_socket(std::uint64_t socket_index, server_function function) {
        try {
            message_iterator iter(*server_sockets_[socket_index]);
            if (!begin_worker_command(kHandleRequest)) return;
            send_object(*frontend_socket_, function, ZMQ_SNDMORE);
            send_uint64(*frontend_socket_, socket_index, ZMQ_SNDMORE);
            forward_messages(iter, *frontend_socket_);
        } catch (const zmq::error_t& e) {
            std::fprintf(stderr, "ERROR: rpcz connmgr: a request could not be passed on: %s\n", e.what());
        }
    }

    void handle_client_socket(zmq::socket_t* socket) {
        try {
            handle_client_reply(*socket);
        } catch (const zmq::error_t& e) {
            std::fprintf(stderr, "ERROR: rpcz connmgr: a response could not be passed on: %s\n", e.what());
        }
    }

    // Drops late replies, replies to ids that are not pending and malformed
    // messages.
    void handle_client_reply(zmq::socket_t& socket) {
        message_iterator iter(socket);
        if (iter.next().size() != 0 || !iter.has_more()) return;
        zmq::message_t& id_frame = iter.next();
        if (!is_uint64_frame(id_frame)) return;
        const auto found = remote_response_map_.find(interpret_message<std::uint64_t>(id_frame));
        if (found == remote_response_map_.end()) return;
        if (begin_worker_command(kHandleResponse)) {
            send_object(*frontend_socket_, found->second, ZMQ_SNDMORE);
            send_uint64(*frontend_socket_, connection_manager::REPLIED, iter.has_more() ? ZMQ_SNDMORE : 0);
            forward_messages(iter, *frontend_socket_);
        }
        remote_response_map_.erase(found);
    }

    void handle_timeout(std::uint64_t event_id) {
        const auto found = remote_response_map_.find(event_id);
        if (found == remote_response_map_.end()) return;
        if (begin_worker_command(kHandleResponse)) {
            send_object(*frontend_socket_, found->second, ZMQ_SNDMORE);
            send_uint64(*frontend_socket_, connection_manager::EXPIRED, 0);
        }
        remote_response_map_.erase(found);
    }

    std::map<std::uint64_t, connection_manager::response_callback> remote_response_map_;
    internal::event_id_generator event_ids_;
    reactor reactor_;
    std::vector<zmq::socket_t*> connections_;     // owned by the reactor
    std::vector<zmq::socket_t*> server_sockets_;  // owned by the reactor
    zmq::context_t* context_;
    zmq::socket_t* frontend_socket_;              // owned by the reactor
    internal::worker_pool workers_;
};

namespace {

void worker_thread(connection_manager* manager, zmq::context_t* context, std::string endpoint,
                   connection_manager::thread_start_hook hook) {
    internal::name_thread("rpcz worker");
    if (hook) {
        try {
            hook();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ERROR: rpcz worker: the thread-start hook threw: %s\n", e.what());
        }
    }
    zmq::socket_t socket(*context, ZMQ_DEALER);
    socket.connect(endpoint);
    send_empty_message(socket, ZMQ_SNDMORE);
    send_char(socket, kReady, 0);
    bool should_continue = true;
    do {
        message_iterator iter(socket);
        RPCZ_CHECK_EQ(0, iter.next().size());
        const char command = iter.has_more() ? interpret_message<char>(iter.next()) : 0;
        try {
            switch (command) {
            case kRunClosure:
                if (iter.has_more()) message_to_pointer(iter.next())->run();
                break;
            case kHandleRequest: {
                if (!iter.has_more()) break;
                const auto function = object_from_message<server_function>(iter.next());
                if (!iter.has_more()) break;
                const auto socket_index = interpret_message<std::uint64_t>(iter.next());
                if (!iter.has_more()) break;
                std::string sender = message_to_string(iter.next());
                if (!iter.has_more() || iter.next().size() != 0 || !iter.has_more()) break;
                std::string event_id = message_to_string(iter.next());
                const client_connection client(manager, socket_index, std::move(sender), std::move(event_id));
                function(client, iter);
                break;
            }
            case kHandleResponse: {
                if (!iter.has_more()) break;
                const auto callback = object_from_message<connection_manager::response_callback>(iter.next());
                if (!iter.has_more()) break;
                const auto status = interpret_message<std::uint64_t>(iter.next());
                callback(static_cast<connection_manager::status>(status), iter);
                break;
            }
            case kWorkerQuit: should_continue = false; break;
            default: break;
            }
        } catch (const google::protobuf::FatalException&) {
            std::abort();
        } catch (const std::exception& e) {
            internal::report_handler_exception(e.what());
        } catch (...) {
            internal::report_handler_exception("an exception of unknown type");
        }
        send_empty_message(socket, ZMQ_SNDMORE);
        send_char(socket, kWorkerIdle, 0);
    } while (should_continue);
    send_empty_message(socket, ZMQ_SNDMORE);
    send_char(socket, kWorkerDone, 0);
    socket.close();
}

}  // namespace

connection_manager::connection_manager(zmq::context_t* context, int nthreads, thread_start_hook hook)
    : context_(context), instance_id_(internal::g_next_manager_id.fetch_add(1)) {
    std::ostringstream endpoint;
    // The instance number keeps a new manager at a reused address clear of
    // the name its predecessor held: ZeroMQ releases an in-process name
    // only some time after its socket closed.
    endpoint << "inproc://" << static_cast<const void*>(this) << "." << instance_id_ << ".cm.frontend";
    frontend_endpoint_ = endpoint.str();

    auto frontend = std::make_unique<zmq::socket_t>(*context_, ZMQ_ROUTER);
    set_int_option(*frontend, ZMQ_LINGER, 0);
    frontend->bind(frontend_endpoint_);
    frontend_sockets_ = std::make_shared<internal::frontend_sockets>(context_, frontend_endpoint_);

    nthreads = std::max(nthreads, 1);
    for (int i = 0; i < nthreads; ++i) {
        worker_threads_.emplace_back(worker_thread, this, context_, frontend_endpoint_, hook);
    }
    sync_event ready;
    broker_thread_ = std::thread(&connection_manager_thread::run, context_, nthreads, &ready, frontend.release());
    ready.wait();
}

connection_manager::~connection_manager() {
    try {
        zmq::socket_t& socket = get_frontend_socket();
        send_empty_message(socket, ZMQ_SNDMORE);
        send_char(socket, kQuit, 0);
    } catch (const zmq::error_t& e) {
        std::fprintf(stderr, "ERROR: rpcz: could not stop the connection manager's threads: %s\n", e.what());
    }
    broker_thread_.join();
    for (std::thread& worker : worker_threads_) worker.join();
    frontend_sockets_->close_all();
}

zmq::socket_t& connection_manager::get_frontend_socket() {
    auto& entries = internal::t_frontends.entries;
    for (auto& e : entries) {
        if (e.manager_id == instance_id_) return *e.socket;
    }
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const auto& e) { return e.owner.expired(); }),
                  entries.end());
    zmq::socket_t* socket = frontend_sockets_->create();
    entries.push_back({instance_id_, frontend_sockets_, socket});
    return *socket;
}

namespace {

// Reads the broker's answer to kConnect or kBind: the frame after the
// delimiter, or zmq::error_t when the broker reports a refusal.
void check_refused(message_iterator& iter, const zmq::message_t& answer) {
    if (answer.size() == 1 && *static_cast<const char*>(answer.data()) == kRefused && iter.has_more()) {
        const auto error = interpret_message<std::uint64_t>(iter.next());
        throw zmq::error_t(static_cast<int>(error));
    }
}

}  // namespace

connection connection_manager::connect(const std::string& endpoint) {
    zmq::socket_t& socket = get_frontend_socket();
    send_empty_message(socket, ZMQ_SNDMORE);
    send_char(socket, kConnect, ZMQ_SNDMORE);
    send_string(socket, endpoint, 0);
    message_iterator iter(socket);
    iter.next();
    zmq::message_t& answer = iter.next();
    check_refused(iter, answer);
    return connection(this, interpret_message<std::uint64_t>(answer));
}

void connection_manager::bind(const std::string& endpoint, const server_function& function) {
    bind(endpoint, function, -1);
}

void connection_manager::bind(const std::string& endpoint, const server_function& function,
                              std::int64_t max_message_size) {
    zmq::socket_t& socket = get_frontend_socket();
    send_empty_message(socket, ZMQ_SNDMORE);
    send_char(socket, kBind, ZMQ_SNDMORE);
    send_string(socket, endpoint, ZMQ_SNDMORE);
    send_object(socket, internal::bind_record{function, max_message_size}, 0);
    message_iterator iter(socket);
    iter.next();
    check_refused(iter, iter.next());
}

void connection_manager::add(closure* c) {
    zmq::socket_t& socket = get_frontend_socket();
    send_empty_message(socket, ZMQ_SNDMORE);
    send_char(socket, kRunClosure, ZMQ_SNDMORE);
    send_pointer(socket, c, 0);
}

void connection_manager::run() { terminate_event_.wait(); }

void connection_manager::terminate() { terminate_event_.signal(); }

void connection::send_request(message_vector& request, std::int64_t deadline_ms, response_callback callback) const {
    zmq::socket_t& socket = manager_->get_frontend_socket();
    send_empty_message(socket, ZMQ_SNDMORE);
    send_char(socket, kRequest, ZMQ_SNDMORE);
    send_uint64(socket, connection_index_, ZMQ_SNDMORE);
    send_object(socket, internal::pending_request_record{deadline_ms, zclock_time(), std::move(callback)},
                request.empty() ? 0 : ZMQ_SNDMORE);
    write_vector_to_socket(socket, request);
}

void client_connection::reply(message_vector& frames) const {
    zmq::socket_t& socket = manager_->get_frontend_socket();
    send_empty_message(socket, ZMQ_SNDMORE);
    send_char(socket, kReply, ZMQ_SNDMORE);
    send_uint64(socket, socket_index_, ZMQ_SNDMORE);
    send_string(socket, sender_, ZMQ_SNDMORE);
    send_empty_message(socket, ZMQ_SNDMORE);
    send_string(socket, event_id_, frames.empty() ? 0 : ZMQ_SNDMORE);
    write_vector_to_socket(socket, frames);
}

}  // namespace rpcz
