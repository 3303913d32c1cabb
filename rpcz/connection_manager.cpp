#include "rpcz/connection_manager.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <google/protobuf/stubs/common.h>
#include <map>
#include <mutex>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <poll.h>
#include <pthread.h>
#include <sstream>
#include <sys/eventfd.h>
#include <unistd.h>

#include "rpcz/closure.h"
#include "rpcz/commands.h"
#include "rpcz/logging.h"
#include "rpcz/message_iterator.h"
#include "rpcz/process_id_cache.h"
#include "rpcz/reactor.h"
#include "rpcz/spinning_lock.h"
#include "rpcz/job_queue.h"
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

// One network socket of a manager, shared by the broker and the threads
// that send on it (see shared_sockets).
struct shared_socket_entry {
    std::mutex mutex;
    zmq::socket_t* socket = nullptr;  // null once closed
    reactor* loop = nullptr;          // the broker's, while the socket is open
    int fd = -1;                      // the socket's ZMQ_FD
    // Connections only: set while a calling thread reads the socket in the
    // broker's place (from sending a call for the caller until its wait
    // ends); the broker neither watches nor reads it then. The reader's
    // eventfd wakes it as wake does the broker. A reader that is not
    // waiting yet gives way to a caller that sends or waits, and to any
    // other call, which gives the socket back to the broker.
    bool lent = false;
    bool reader_waiting = false;
    int reader_wake_fd = -1;
    // Connections: the requests sent on it whose responses have not come
    // (nor their deadlines passed). A reader whose wait ends while none is
    // under way keeps the socket, so that the broker need not watch it
    // between calls: every later request passes take_reading, which hands
    // the socket to whoever must read for it. With one under way, its
    // sender may rely on the broker, and the socket goes back.
    std::atomic<int> under_way{0};
    // Connections made with a disconnection watch: ZeroMQ reports the
    // socket's events to the broker (monitored), which calls this on each
    // drop of a connection whose handshake had completed. A connection
    // dropped before (a peer that accepted it and closed it at once, as a
    // forwarder with nothing behind it does) carried nothing: no drop. The
    // socket has one endpoint, so its connections come one after the other
    // (ZeroMQ reports a handshake without naming its connection).
    bool monitored = false;
    std::function<void()> on_disconnected;
    bool handshake_done = false;  // the broker's own

    // With the mutex held.
    void lend(int wake_fd, bool waiting) {
        if (!lent) loop->watch_shared_socket(fd, false);
        lent = true;
        reader_waiting = waiting;
        reader_wake_fd = wake_fd;
    }
    // With the mutex held, the socket open: the broker reads it again, and
    // looks at once when a message is ready (the reader may have taken its
    // signal and left it).
    void give_back() {
        if (!lent) return;
        loop->watch_shared_socket(fd, true);
        lent = false;
        reader_waiting = false;
        reader_wake_fd = -1;
        int events = 0;
        std::size_t size = sizeof events;
        if (zmq_getsockopt(socket->handle(), ZMQ_EVENTS, &events, &size) != 0 || (events & ZMQ_POLLIN) != 0)
            loop->wake();
    }
};

// Network sockets by index: the dealers of the connections, or the routers
// of the bound endpoints. The broker reads them; any thread sends on them
// (requests on a dealer, replies on a router), under the socket's mutex, so
// that a message goes out from the thread that made it, without a hand-off
// to the broker. A caller waiting for a response may read a connection's
// dealer in the broker's place meanwhile (connection_manager::
// wait_for_response). The broker closes them when it stops; a message sent
// after that is dropped.
class shared_sockets {
public:
    using entry = shared_socket_entry;

    std::uint64_t add(zmq::socket_t* socket, reactor* loop) {
        auto added = std::make_shared<entry>();
        added->socket = socket;
        added->loop = loop;
        std::size_t size = sizeof added->fd;
        if (zmq_getsockopt(socket->handle(), ZMQ_FD, &added->fd, &size) != 0) added->fd = -1;
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(std::move(added));
        return entries_.size() - 1;
    }

    std::shared_ptr<entry> find(std::uint64_t index) {
        std::lock_guard<std::mutex> lock(mutex_);
        return index < entries_.size() ? entries_[index] : nullptr;
    }

    void close_all() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::shared_ptr<entry>& e : entries_) {
            std::lock_guard<std::mutex> socket_lock(e->mutex);
            if (e->socket == nullptr) continue;
            // Before the broker's reader of the events goes: an event that
            // nobody reads would hold up ZeroMQ's I/O thread.
            if (e->monitored) zmq_socket_monitor(e->socket->handle(), nullptr, 0);
            e->monitored = false;
            e->socket->close();
            delete e->socket;
            e->socket = nullptr;
            e->loop = nullptr;
            // A caller reading the socket looks again and finds it closed.
            if (e->lent) wake_reader(*e);
        }
    }

    // Wakes whoever reads the socket now, after a send that may have taken
    // the signal of a message that came in meanwhile. With the mutex held.
    static void wake_reader(entry& e) {
        if (e.lent) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(e.reader_wake_fd, &one, sizeof one);
        } else if (e.loop != nullptr) {
            e.loop->wake();
        }
    }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<entry>> entries_;
};

// A job for a worker: a closure to run, a request that arrived on a bound
// socket (its whole message: the client's identity, the delimiter, the
// event id, the header and what follows), or a response callback with its
// outcome and the frames after the event id. A quit job ends the worker.
struct worker_job {
    enum class kind { quit, run_closure, handle_request, handle_response };
    kind what = kind::quit;
    closure* c = nullptr;
    // The bound socket's function, owned by the broker, which outlives
    // every job a worker runs.
    const server_function* function = nullptr;
    std::uint64_t socket_index = 0;
    connection_manager::response_callback callback;
    connection_manager::status status = connection_manager::EXPIRED;
    message_vector frames;
};

class worker_jobs : public job_queue<worker_job> {};

// The lane of a request: its client's connection (the bound socket and the
// identity that ZeroMQ gave the connection), so that one client's queued
// requests take turns with every other client's. Never the default lane of
// responses and closures; two connections that share a lane only share
// their turns.
std::uint64_t request_lane(std::uint64_t socket_index, std::string_view identity) {
    const std::uint64_t lane = std::hash<std::string_view>{}(identity) ^ (socket_index * 0x9E3779B97F4A7C15ull);
    return lane == 0 ? 1 : lane;
}

std::uint64_t request_lane(std::uint64_t socket_index, const zmq::message_t& identity) {
    return request_lane(socket_index, std::string_view(static_cast<const char*>(identity.data()), identity.size()));
}

// Counts the workers that are ready to take jobs.
class startup_latch {
public:
    void arrive() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++arrived_;
        changed_.notify_all();
    }
    void wait_for(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return arrived_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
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

}  // namespace

// The eventfd that wakes the calling thread while it reads a connection in
// the broker's place, made on the thread's first call, and the connections
// it has read. A thread that ends gives back those it still holds, then
// closes the eventfd.
struct thread_reader_wake {
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::vector<std::weak_ptr<shared_sockets::entry>> held;

    void note(const std::shared_ptr<shared_sockets::entry>& dealer) {
        for (const std::weak_ptr<shared_sockets::entry>& h : held) {
            if (h.lock() == dealer) return;
        }
        held.erase(std::remove_if(held.begin(), held.end(),
                                  [](const std::weak_ptr<shared_sockets::entry>& h) { return h.expired(); }),
                   held.end());
        held.push_back(dealer);
    }

    ~thread_reader_wake() {
        for (const std::weak_ptr<shared_sockets::entry>& h : held) {
            const std::shared_ptr<shared_sockets::entry> dealer = h.lock();
            if (!dealer) continue;
            std::lock_guard<std::mutex> lock(dealer->mutex);
            if (dealer->lent && dealer->reader_wake_fd == fd && dealer->socket != nullptr) dealer->give_back();
        }
        if (fd >= 0) ::close(fd);
    }
};

namespace {

thread_local thread_reader_wake t_reader_wake;

// A request sent and not yet answered: its callback, where it runs and
// when it expires (absolute milliseconds; UINT64_MAX for never).
struct pending_response {
    connection_manager::response_callback callback;
    bool on_broker = false;
    std::uint64_t due_ms = UINT64_MAX;
    // The count of its connection's requests under way, which it is in from
    // being added until it is taken out; null for none.
    std::atomic<int>* under_way = nullptr;
};

// What a kConnect may carry to the broker in an object frame after the
// endpoint.
struct connect_record {
    std::function<void()> on_disconnected;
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

// Runs a callback that completes a call without user code where its
// response was read (on the broker, or on a caller reading in its place),
// with the guard a worker puts around the callbacks it runs.
void run_completion(const connection_manager::response_callback& callback, connection_manager::status status,
                    message_iterator& iter) {
    try {
        callback(status, iter);
    } catch (const google::protobuf::FatalException&) {
        std::abort();
    } catch (const std::exception& e) {
        report_handler_exception(e.what());
    } catch (...) {
        report_handler_exception("an exception of unknown type");
    }
}

// Queues a response callback for a worker with its outcome and the frames
// that follow on the iterator.
void push_response(worker_jobs& jobs, const connection_manager::response_callback& callback,
                   connection_manager::status status, message_iterator& iter) {
    worker_job job;
    job.what = worker_job::kind::handle_response;
    job.callback = callback;
    job.status = status;
    while (iter.has_more()) job.frames.push_back(std::move(iter.next()));
    jobs.push(std::move(job));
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

// The requests under way, by event id, shared by the sending threads and
// the broker. A sender registers its request here before it sends; the
// broker takes it out when the response comes or the deadline passes,
// whichever is first. The deadlines reach the broker's timers at its next
// turn; the sender wakes the broker only when its deadline falls before the
// broker's next wake-up.
class pending_requests {
public:
    // The new request's event id; `wake_broker` is set when the broker must
    // take the deadline (absolute, milliseconds) before it next waits.
    std::uint64_t add(pending_response response, std::int64_t deadline_ms, std::uint64_t start_time_ms,
                      bool& wake_broker) {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::uint64_t event_id = ids_.get_next();
        if (deadline_ms != -1) {
            const std::uint64_t due = start_time_ms + static_cast<std::uint64_t>(deadline_ms);
            response.due_ms = due;
            new_deadlines_.emplace_back(due, event_id);
            if (due < broker_wakes_at_) wake_broker = true;
        }
        if (response.under_way != nullptr) response.under_way->fetch_add(1, std::memory_order_relaxed);
        map_[event_id] = std::move(response);
        return event_id;
    }

    // When the request expires (absolute milliseconds; UINT64_MAX for
    // never); false when it is not (or no longer) pending.
    bool due_of(std::uint64_t event_id, std::uint64_t& due_ms) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = map_.find(event_id);
        if (found == map_.end()) return false;
        due_ms = found->second.due_ms;
        return true;
    }

    // The request's callback, taken out; false when it is not (or no longer)
    // pending.
    bool take(std::uint64_t event_id, pending_response& response) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = map_.find(event_id);
        if (found == map_.end()) return false;
        response = std::move(found->second);
        map_.erase(found);
        if (response.under_way != nullptr) response.under_way->fetch_sub(1, std::memory_order_relaxed);
        return true;
    }

    // Broker, before each wait: hands the new deadlines to `add_timer` and
    // then notes `wakes_at()` (absolute milliseconds) as the broker's next
    // wake-up, in one step, so that no deadline added meanwhile goes
    // unnoticed.
    template <typename AddTimer, typename WakesAt>
    void hand_over_deadlines(AddTimer add_timer, WakesAt wakes_at) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [due, event_id] : new_deadlines_) add_timer(due, event_id);
        new_deadlines_.clear();
        broker_wakes_at_ = wakes_at();
    }

private:
    std::mutex mutex_;
    std::map<std::uint64_t, pending_response> map_;
    event_id_generator ids_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> new_deadlines_;  // (due, event id)
    std::uint64_t broker_wakes_at_ = UINT64_MAX;
};

// Reads one message from a connection's dealer and completes its request.
// Drops late replies, replies to ids that are not pending and malformed
// messages; a reply read after its deadline expires the request. A callback
// that asked for the broker runs here; `to_worker` passes any other one on
// with the status and the iterator, which stands on what follows.
template <typename ToWorker>
void complete_client_reply(zmq::socket_t& socket, pending_requests& pending, ToWorker to_worker) {
    message_iterator iter(socket);
    if (iter.next().size() != 0 || !iter.has_more()) return;
    zmq::message_t& id_frame = iter.next();
    if (!is_uint64_frame(id_frame)) return;
    pending_response response;
    if (!pending.take(interpret_message<std::uint64_t>(id_frame), response)) return;
    if (zclock_time() >= response.due_ms) {
        // The deadline passed before the response was read, though its
        // timer has not run yet (a deadline already due when the request
        // was sent reaches the timers only at the next turn). No frames
        // follow an expiry: the iterator reads nothing.
        iter.drain();
        message_iterator none(socket, false);
        if (response.on_broker)
            run_completion(response.callback, connection_manager::EXPIRED, none);
        else
            to_worker(response.callback, connection_manager::EXPIRED, none);
    } else if (response.on_broker) {
        run_completion(response.callback, connection_manager::REPLIED, iter);
    } else {
        to_worker(response.callback, connection_manager::REPLIED, iter);
    }
}

}  // namespace internal

// The broker: lives on the broker thread's stack, reads the network
// sockets and hands requests and responses to the workers through the job
// queue. Senders write to the network sockets themselves, under each
// socket's mutex.
class connection_manager_thread {
public:
    connection_manager_thread(zmq::context_t* context, zmq::socket_t* frontend_socket,
                              internal::shared_sockets* connections, internal::shared_sockets* bound,
                              internal::pending_requests* pending, internal::worker_jobs* jobs, int nthreads)
        : context_(context), frontend_socket_(frontend_socket), connections_(connections), bound_(bound),
          pending_(pending), jobs_(jobs), nthreads_(nthreads), workers_running_(nthreads) {}

    static void run(zmq::context_t* context, int nthreads, sync_event* ready_event, zmq::socket_t* frontend_socket,
                    internal::shared_sockets* connections, internal::shared_sockets* bound,
                    internal::pending_requests* pending, internal::worker_jobs* jobs) {
        name_thread_broker();
        connection_manager_thread broker(context, frontend_socket, connections, bound, pending, jobs, nthreads);
        broker.reactor_.set_before_wait([&broker] { broker.take_deadlines(); });
        broker.reactor_.add_socket(
            frontend_socket,
            new internal::method_closure_1<connection_manager_thread, zmq::socket_t*>(
                &broker, &connection_manager_thread::handle_frontend_socket, false, frontend_socket));
        ready_event->signal();
        broker.reactor_.loop();
        // Pending requests go without their callbacks being called.
        connections->close_all();
        bound->close_all();
    }

    void handle_frontend_socket(zmq::socket_t* socket) {
        message_iterator iter(*socket);
        std::string sender = message_to_string(iter.next());
        RPCZ_CHECK_EQ(0, iter.next().size());
        if (!iter.has_more()) return;
        const char command = interpret_message<char>(iter.next());
        try {
            switch (command) {
            case kConnect: handle_connect(sender, iter); break;
            case kBind: handle_bind(sender, iter); break;
            case kQuit: handle_quit(); break;
            case kWorkerDone:
                if (--workers_running_ == 0) reactor_.set_should_quit();
                break;
            default: break;
            }
        } catch (const zmq::error_t& e) {
            std::fprintf(stderr, "ERROR: rpcz connmgr: command %d failed: %s\n", static_cast<int>(command), e.what());
        }
    }

private:
    static void name_thread_broker() { internal::name_thread("rpcz connmgr"); }

    void answer_refused(const std::string& sender, int error) {
        send_string(*frontend_socket_, sender, ZMQ_SNDMORE);
        send_empty_message(*frontend_socket_, ZMQ_SNDMORE);
        send_char(*frontend_socket_, kRefused, ZMQ_SNDMORE);
        send_uint64(*frontend_socket_, static_cast<std::uint64_t>(error), 0);
    }

    // The deadlines of the requests sent since the last turn become timers.
    void take_deadlines() {
        pending_->hand_over_deadlines(
            [this](std::uint64_t due, std::uint64_t event_id) {
                reactor_.run_closure_at(due, new internal::method_closure_1<connection_manager_thread, std::uint64_t>(
                                                 this, &connection_manager_thread::handle_timeout, true, event_id));
            },
            [this] { return reactor_.first_timer_time(); });
    }

    void handle_connect(const std::string& sender, message_iterator& iter) {
        const std::string endpoint = message_to_string(iter.next());
        internal::connect_record record;
        if (iter.has_more()) record = object_from_message<internal::connect_record>(iter.next());
        auto socket = std::make_unique<zmq::socket_t>(*context_, ZMQ_DEALER);
        set_int_option(*socket, ZMQ_LINGER, 0);
        set_int_option(*socket, ZMQ_IPV6, 1);
        std::unique_ptr<zmq::socket_t> events;
        try {
            if (record.on_disconnected) events = watch_disconnections(*socket);
            socket->connect(endpoint);
        } catch (const zmq::error_t& e) {
            if (events) zmq_socket_monitor(socket->handle(), nullptr, 0);
            answer_refused(sender, e.num());
            return;
        }
        zmq::socket_t* raw = socket.release();
        const std::uint64_t index = connections_->add(raw, &reactor_);
        const std::shared_ptr<internal::shared_sockets::entry> added = connections_->find(index);
        if (events) {
            added->monitored = true;
            added->on_disconnected = std::move(record.on_disconnected);
            zmq::socket_t* reader = events.release();
            reactor_.add_socket(reader, new internal::method_closure_2<connection_manager_thread, zmq::socket_t*,
                                                                      std::shared_ptr<internal::shared_sockets::entry>>(
                                            this, &connection_manager_thread::handle_connection_event, false, reader,
                                            added));
        }
        reactor_.add_shared_socket(raw, &added->mutex,
                                   new internal::method_closure_1<connection_manager_thread, zmq::socket_t*>(
                                       this, &connection_manager_thread::handle_client_socket, false, raw),
                                   &added->lent);
        send_string(*frontend_socket_, sender, ZMQ_SNDMORE);
        send_empty_message(*frontend_socket_, ZMQ_SNDMORE);
        send_uint64(*frontend_socket_, index, 0);
    }

    // Has ZeroMQ report the socket's disconnections to a pair socket of an
    // endpoint of its own, and answers the broker's end of it, which the
    // reactor then reads (an unread report would hold up ZeroMQ's I/O
    // thread).
    std::unique_ptr<zmq::socket_t> watch_disconnections(zmq::socket_t& socket) {
        // A number of the process's own: ZeroMQ releases an in-process name
        // only some time after its socket closed, and brokers come and go.
        static std::atomic<std::uint64_t> watched{0};
        const std::string endpoint = "inproc://rpcz-connection-events-" + std::to_string(getpid()) + "-" +
                                     std::to_string(watched.fetch_add(1) + 1);
        if (zmq_socket_monitor(socket.handle(), endpoint.c_str(),
                               ZMQ_EVENT_DISCONNECTED | ZMQ_EVENT_HANDSHAKE_SUCCEEDED) != 0)
            throw zmq::error_t();
        auto reader = std::make_unique<zmq::socket_t>(*context_, ZMQ_PAIR);
        set_int_option(*reader, ZMQ_LINGER, 0);
        try {
            reader->connect(endpoint);
        } catch (...) {
            zmq_socket_monitor(socket.handle(), nullptr, 0);
            throw;
        }
        return reader;
    }

    // One event of a watched connection: two frames, the event number and
    // value, then the endpoint.
    void handle_connection_event(zmq::socket_t* reader, std::shared_ptr<internal::shared_sockets::entry> entry) {
        zmq::message_t event;
        if (!reader->recv(event, zmq::recv_flags::dontwait)) return;
        std::uint16_t number = 0;
        if (event.size() >= sizeof number) std::memcpy(&number, event.data(), sizeof number);
        while (event.more()) {
            zmq::message_t rest;
            if (!reader->recv(rest, zmq::recv_flags::dontwait)) break;
            if (!rest.more()) break;
        }
        if (number == ZMQ_EVENT_HANDSHAKE_SUCCEEDED) {
            entry->handshake_done = true;
            return;
        }
        if (number != ZMQ_EVENT_DISCONNECTED || !entry->handshake_done) return;
        entry->handshake_done = false;
        if (!entry->on_disconnected) return;
        try {
            entry->on_disconnected();
        } catch (const std::exception& e) {
            internal::report_handler_exception(e.what());
        } catch (...) {
            internal::report_handler_exception("an exception of unknown type");
        }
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
        const std::uint64_t index = bound_->add(raw, &reactor_);
        server_sockets_.push_back(raw);
        server_functions_.push_back(std::make_unique<server_function>(record.function));
        reactor_.add_shared_socket(raw, &bound_->find(index)->mutex,
                                   new internal::method_closure_1<connection_manager_thread, std::uint64_t>(
                                       this, &connection_manager_thread::handle_server_socket, false, index));
        send_string(*frontend_socket_, sender, ZMQ_SNDMORE);
        send_empty_message(*frontend_socket_, ZMQ_SNDMORE);
        send_empty_message(*frontend_socket_, 0);
    }

    // Every worker ends once it has run the jobs queued before.
    void handle_quit() {
        for (int i = 0; i < nthreads_; ++i) jobs_->push_final(internal::worker_job{});
    }

    // A request: its frames, read here, to the next free worker.
    void handle_server_socket(std::uint64_t socket_index) {
        try {
            internal::worker_job job;
            job.what = internal::worker_job::kind::handle_request;
            job.function = server_functions_[socket_index].get();
            job.socket_index = socket_index;
            zmq::socket_t& socket = *server_sockets_[socket_index];
            bool more = true;
            while (more) {
                zmq::message_t part;
                while (!receive_message(socket, &part)) {
                }
                more = part.more();
                job.frames.push_back(std::move(part));
            }
            const std::uint64_t lane = internal::request_lane(socket_index, job.frames[0]);
            jobs_->push(std::move(job), lane);
        } catch (const zmq::error_t& e) {
            std::fprintf(stderr, "ERROR: rpcz connmgr: a request could not be passed on: %s\n", e.what());
        }
    }

    void handle_client_socket(zmq::socket_t* socket) {
        try {
            internal::complete_client_reply(*socket, *pending_,
                                            [this](const connection_manager::response_callback& callback,
                                                   connection_manager::status status, message_iterator& iter) {
                                                internal::push_response(*jobs_, callback, status, iter);
                                            });
        } catch (const zmq::error_t& e) {
            std::fprintf(stderr, "ERROR: rpcz connmgr: a response could not be passed on: %s\n", e.what());
        }
    }

    void handle_timeout(std::uint64_t event_id) {
        internal::pending_response pending;
        if (!pending_->take(event_id, pending)) return;
        // No frames follow an expiry: the iterator reads nothing.
        message_iterator none(*frontend_socket_, false);
        if (pending.on_broker)
            internal::run_completion(pending.callback, connection_manager::EXPIRED, none);
        else
            internal::push_response(*jobs_, pending.callback, connection_manager::EXPIRED, none);
    }

    reactor reactor_;
    // The bound sockets by index, owned by bound_; read with their mutex held.
    std::vector<zmq::socket_t*> server_sockets_;
    // Their functions, by the same index.
    std::vector<std::unique_ptr<server_function>> server_functions_;
    zmq::context_t* context_;
    zmq::socket_t* frontend_socket_;              // owned by the reactor
    internal::shared_sockets* connections_;
    internal::shared_sockets* bound_;
    internal::pending_requests* pending_;
    internal::worker_jobs* jobs_;
    const int nthreads_;
    int workers_running_;
};

namespace {

// Runs one request job: the client's identity, the delimiter and the event
// id, then the function with the iterator on the header frame. A message
// without them is dropped.
void run_request(connection_manager* manager, internal::worker_job& job, internal::worker_jobs& jobs) {
    message_vector& frames = job.frames;
    if (frames.size() < 3 || frames[1].size() != 0) {
        // Dropped: never answered.
        if (!frames.empty()) jobs.answered(internal::request_lane(job.socket_index, frames[0]));
        return;
    }
    const client_connection client(manager, job.socket_index, message_to_string(frames[0]),
                                   message_to_string(frames[2]));
    message_iterator iter(frames, 3);
    (*job.function)(client, iter);
}

void worker_thread(connection_manager* manager, connection_manager::thread_start_hook hook,
                   internal::worker_jobs* jobs, internal::startup_latch* started) {
    internal::name_thread("rpcz worker");
    if (hook) {
        try {
            hook();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ERROR: rpcz worker: the thread-start hook threw: %s\n", e.what());
        }
    }
    started->arrive();
    for (;;) {
        internal::worker_job job = jobs->pop();
        if (job.what == internal::worker_job::kind::quit) break;
        try {
            switch (job.what) {
            case internal::worker_job::kind::run_closure:
                if (job.c != nullptr) job.c->run();
                break;
            case internal::worker_job::kind::handle_request: run_request(manager, job, *jobs); break;
            case internal::worker_job::kind::handle_response: {
                message_iterator iter(job.frames, 0);
                job.callback(job.status, iter);
                break;
            }
            case internal::worker_job::kind::quit: break;
            }
        } catch (const google::protobuf::FatalException&) {
            std::abort();
        } catch (const std::exception& e) {
            internal::report_handler_exception(e.what());
        } catch (...) {
            internal::report_handler_exception("an exception of unknown type");
        }
    }
    try {
        zmq::socket_t& socket = manager->get_frontend_socket();
        send_empty_message(socket, ZMQ_SNDMORE);
        send_char(socket, kWorkerDone, 0);
    } catch (const zmq::error_t& e) {
        std::fprintf(stderr, "ERROR: rpcz worker: the broker was not told that the worker ended: %s\n", e.what());
    }
}

}  // namespace

connection_manager::connection_manager(zmq::context_t* context, int nthreads, thread_start_hook hook)
    : context_(context), instance_id_(internal::g_next_manager_id.fetch_add(1)) {
    internal::use_process_id_cache();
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

    jobs_ = std::make_shared<internal::worker_jobs>();
    nthreads = std::max(nthreads, 1);
    internal::startup_latch started;
    for (int i = 0; i < nthreads; ++i)
        worker_threads_.emplace_back(worker_thread, this, hook, jobs_.get(), &started);
    sync_event ready;
    connection_sockets_ = std::make_shared<internal::shared_sockets>();
    bound_sockets_ = std::make_shared<internal::shared_sockets>();
    pending_requests_ = std::make_shared<internal::pending_requests>();
    broker_thread_ = std::thread(&connection_manager_thread::run, context_, nthreads, &ready, frontend.release(),
                                 connection_sockets_.get(), bound_sockets_.get(), pending_requests_.get(),
                                 jobs_.get());
    ready.wait();
    started.wait_for(nthreads);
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

connection connection_manager::connect(const std::string& endpoint) { return connect(endpoint, {}); }

connection connection_manager::connect(const std::string& endpoint, std::function<void()> on_disconnected) {
    zmq::socket_t& socket = get_frontend_socket();
    send_empty_message(socket, ZMQ_SNDMORE);
    send_char(socket, kConnect, ZMQ_SNDMORE);
    if (on_disconnected) {
        send_string(socket, endpoint, ZMQ_SNDMORE);
        send_object(socket, internal::connect_record{std::move(on_disconnected)}, 0);
    } else {
        send_string(socket, endpoint, 0);
    }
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
    internal::worker_job job;
    job.what = internal::worker_job::kind::run_closure;
    job.c = c;
    jobs_->push(std::move(job));
}

void connection_manager::run() { terminate_event_.wait(); }

std::size_t connection_manager::queued_jobs() const { return jobs_->size(); }

void connection_manager::terminate() { terminate_event_.signal(); }

std::uint64_t connection::send_request(message_vector& request, std::int64_t deadline_ms, response_callback callback,
                                       callback_thread where) const {
    return manager_->send_request(*this, request, deadline_ms, std::move(callback), where);
}

std::uint64_t connection_manager::send_request(const connection& target, message_vector& request,
                                               std::int64_t deadline_ms, response_callback callback,
                                               callback_thread where) {
    const std::shared_ptr<internal::shared_sockets::entry> dealer =
        connection_sockets_->find(target.connection_index());
    RPCZ_CHECK(dealer != nullptr) << "No such connection: " << target.connection_index();
    bool wake_broker = false;
    const std::uint64_t event_id = pending_requests_->add(
        internal::pending_response{std::move(callback), where != callback_thread::worker, UINT64_MAX,
                                   &dealer->under_way},
        deadline_ms,
        zclock_time(), wake_broker);
    std::lock_guard<std::mutex> lock(dealer->mutex);
    if (dealer->socket == nullptr) return event_id;  // the broker has stopped
    zmq::socket_t& socket = *dealer->socket;
    take_reading(dealer, where);
    try {
        send_empty_message(socket, ZMQ_SNDMORE);
        send_uint64(socket, event_id, request.empty() ? 0 : ZMQ_SNDMORE);
        write_vector_to_socket(socket, request);
    } catch (...) {
        internal::pending_response dropped;
        pending_requests_->take(event_id, dropped);
        throw;
    }
    if (wake_broker) dealer->loop->wake();
    // A sender that holds the socket looks at it before it waits (or when
    // it polls); anyone else must be told when the send took the signal of
    // a message that came in.
    const bool held_here = dealer->lent && dealer->reader_wake_fd == internal::t_reader_wake.fd;
    if (!held_here && is_readable(socket)) internal::shared_sockets::wake_reader(*dealer);
    return event_id;
}

void connection_manager::take_reading(const std::shared_ptr<internal::shared_sockets::entry>& dealer,
                                      callback_thread where) {
    internal::thread_reader_wake& reader = internal::t_reader_wake;
    const bool sender_reads = where == callback_thread::caller && reader.fd >= 0 && dealer->fd >= 0;
    if (dealer->lent && dealer->reader_waiting) return;  // its reader stays until its wait ends
    if (sender_reads) {
        // The sender reads the response when it waits, and the broker does
        // not wake for it meanwhile.
        reader.note(dealer);
        dealer->lend(reader.fd, false);
    } else {
        // A response that nobody may wait for here, or a thread that cannot
        // read: the broker reads.
        dealer->give_back();
    }
}

void connection_manager::read_responses(internal::shared_sockets::entry& dealer, const sync_event& done) {
    // Responses to other requests go where they would from the broker: a
    // completion runs here, a callback for a worker to the job queue.
    const auto to_worker = [this](const response_callback& callback, connection_manager::status outcome,
                                   message_iterator& iter) { internal::push_response(*jobs_, callback, outcome, iter); };
    while (!done.is_set() && is_readable(*dealer.socket))
        internal::complete_client_reply(*dealer.socket, *pending_requests_, to_worker);
}

void connection_manager::poll_response(std::uint64_t connection_index, const sync_event& done) {
    if (done.is_set()) return;
    const std::shared_ptr<internal::shared_sockets::entry> dealer = connection_sockets_->find(connection_index);
    if (dealer == nullptr) return;
    std::lock_guard<std::mutex> lock(dealer->mutex);
    // Read here only what nobody else reads: neither the broker nor a
    // waiting caller.
    if (dealer->socket == nullptr || !dealer->lent || dealer->reader_waiting) return;
    try {
        read_responses(*dealer, done);
    } catch (const zmq::error_t& e) {
        std::fprintf(stderr, "ERROR: rpcz: a response could not be read: %s\n", e.what());
    }
}

void connection_manager::wait_for_response(std::uint64_t connection_index, std::uint64_t event_id,
                                           const sync_event& done) {
    if (done.is_set()) return;
    internal::thread_reader_wake& reader = internal::t_reader_wake;
    const int wake_fd = reader.fd;
    const std::shared_ptr<internal::shared_sockets::entry> dealer = connection_sockets_->find(connection_index);
    if (wake_fd < 0 || dealer == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(dealer->mutex);
        // Another caller reads it while it waits: the response reaches this
        // one through the completion event.
        if (dealer->socket == nullptr || dealer->fd < 0 || (dealer->lent && dealer->reader_waiting)) return;
        reader.note(dealer);
        dealer->lend(wake_fd, true);
    }
    for (;;) {
        std::uint64_t due = UINT64_MAX;
        std::uint64_t now = 0;
        {
            std::lock_guard<std::mutex> lock(dealer->mutex);
            if (dealer->socket == nullptr) break;  // the broker has stopped
            try {
                read_responses(*dealer, done);
            } catch (const zmq::error_t& e) {
                std::fprintf(stderr, "ERROR: rpcz: a response could not be read: %s\n", e.what());
                break;
            }
            // Done, or taken by the broker's timer, which completes it.
            if (done.is_set() || !pending_requests_->due_of(event_id, due)) break;
            now = zclock_time();
            if (now >= due) {
                // Only a call that completes without user code is waited
                // for here.
                internal::pending_response expired;
                if (pending_requests_->take(event_id, expired)) {
                    message_iterator none(*dealer->socket, false);
                    internal::run_completion(expired.callback, EXPIRED, none);
                }
                break;
            }
        }
        const int timeout =
            due == UINT64_MAX ? -1 : static_cast<int>(std::min<std::uint64_t>(due - now, INT_MAX));
        pollfd items[2] = {{dealer->fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        if (::poll(items, 2, timeout) > 0 && (items[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wake_fd, &count, sizeof count);
        }
    }
    std::lock_guard<std::mutex> lock(dealer->mutex);
    if (dealer->socket == nullptr) return;
    if (dealer->under_way.load(std::memory_order_relaxed) == 0 && dealer->lent && dealer->reader_wake_fd == wake_fd) {
        // Kept for the next call: whoever sends or waits next reads it.
        dealer->reader_waiting = false;
    } else {
        // A message that came after the last look wakes the broker now.
        dealer->give_back();
    }
}

bool connection_manager::is_readable(zmq::socket_t& socket) {
    // Sending may have taken the signal of a message that came in
    // meanwhile; then the broker must be told to look. An error says look.
    int events = 0;
    std::size_t size = sizeof events;
    return zmq_getsockopt(socket.handle(), ZMQ_EVENTS, &events, &size) != 0 || (events & ZMQ_POLLIN) != 0;
}

void client_connection::reply(message_vector& frames) const { manager_->send_reply(*this, frames); }

void connection_manager::send_reply(const client_connection& client, message_vector& frames) {
    const std::shared_ptr<internal::shared_sockets::entry> bound = bound_sockets_->find(client.socket_index());
    if (!bound) return;
    {
        // Held by the broker while it reads a batch of requests and by the
        // other workers for one reply each: trying it first spares this
        // worker the wake-up after a sleep, most of the wait here.
        lock_spinning(bound->mutex);
        std::lock_guard<std::mutex> lock(bound->mutex, std::adopt_lock);
        if (bound->socket == nullptr) return;  // the broker has stopped
        zmq::socket_t& socket = *bound->socket;
        send_string(socket, client.sender(), ZMQ_SNDMORE);
        send_empty_message(socket, ZMQ_SNDMORE);
        send_string(socket, client.event_id(), frames.empty() ? 0 : ZMQ_SNDMORE);
        write_vector_to_socket(socket, frames);
        if (is_readable(socket)) internal::shared_sockets::wake_reader(*bound);
    }
    // The client's request lane: one of its requests answered.
    jobs_->answered(internal::request_lane(client.socket_index(), client.sender()));
}

}  // namespace rpcz
