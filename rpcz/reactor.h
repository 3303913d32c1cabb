#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <utility>
#include <vector>
#include <zmq.hpp>

namespace rpcz {

class closure;

// The broker's poll loop: sockets, each with a closure to run when it is
// readable, and one-shot timers at absolute wall-clock times in
// milliseconds since the epoch. Timers run in time order and, within one
// time, in the order they were added; they cannot be cancelled.
//
// The loop waits in one epoll set on the descriptors (ZMQ_FD) of all its
// sockets and on its wake descriptor, and reads a socket's readiness
// (ZMQ_EVENTS) only when its descriptor fired, when it was still readable
// at the end of its last batch, when it was just added, or, for every
// socket, when the loop was woken: a socket whose descriptor did not fire
// costs nothing in a turn. A closure runs once per message that is ready,
// at most a batch per socket and turn.
//
// A shared socket is one that other threads also send on, each under the
// socket's mutex, so that they need not hand their messages to the loop's
// thread. The loop reads its readiness and runs its closure under the mutex.
// A thread that has sent on it must read ZMQ_EVENTS before letting go of
// the mutex and, when the socket is readable, call wake: ZeroMQ may have
// taken the descriptor's signal in its place, and the loop would not learn
// of the message. The same holds for a closure of the loop that sends on a
// plain socket other than its own.
//
// Another thread may also take the reading of a shared socket over for a
// while: with the mutex held it sets the socket's lent flag, which keeps the
// loop from reading it, and stops the watch on its descriptor, which keeps
// the loop from waking for it; neither wakes the loop.
//
// Belongs to one thread, but wake and watch_shared_socket may be called
// from any. Destroying it closes and deletes every socket but the shared
// ones, which stay their owner's, and deletes every closure, those of
// timers that have not come due included, without running them.
class reactor {
public:
    reactor();
    ~reactor();
    reactor(const reactor&) = delete;
    reactor& operator=(const reactor&) = delete;

    // Takes ownership of both; the socket is read from the next turn on,
    // also when added by a closure during a turn. Call it on the loop's
    // thread, or before the loop runs.
    void add_socket(zmq::socket_t* socket, closure* c);
    // Takes ownership of the closure only; the socket, the mutex and the
    // lent flag (none: never lent) stay the caller's and must outlive the
    // loop. The closure runs with the mutex held, once per message that is
    // ready, never while the flag is set. Call it on the loop's thread, or
    // before the loop runs.
    void add_shared_socket(zmq::socket_t* socket, std::mutex* mutex, closure* c, const bool* lent = nullptr);
    // Any thread, with the socket's mutex held: starts or stops the loop's
    // watch on a shared socket's descriptor (its ZMQ_FD) without waking the
    // loop, unless the descriptor is ready when the watch starts again.
    void watch_shared_socket(int fd, bool watched);
    // Any thread: makes the loop read the readiness of all its sockets
    // again at once.
    void wake();
    // Takes ownership of the closure, which runs in the first turn at or
    // after `timestamp_ms` (a time already past: the next turn).
    void run_closure_at(std::uint64_t timestamp_ms, closure* c);

    // Runs in every turn after the due timers and before the wait, on the
    // loop's thread; it may add timers, which the wait then respects.
    void set_before_wait(std::function<void()> hook) { before_wait_ = std::move(hook); }
    // The time of the first timer, or UINT64_MAX when there is none.
    std::uint64_t first_timer_time() const;

    // Runs until set_should_quit (returns 0) or until the context is
    // terminated (returns -1).
    int loop();
    void set_should_quit() { should_quit_ = true; }

    // Runs every timer due at `now_ms` and returns the poll time-out that
    // follows: the first remaining timer's time minus now, or -1 when no
    // timer remains. Part of each turn of loop.
    long process_timers(std::uint64_t now_ms);

    std::size_t socket_count() const { return entries_.size(); }
    std::size_t timer_count() const;

private:
    // One socket of the loop: plain (owned, no mutex) or shared.
    struct entry {
        zmq::socket_t* socket;
        closure* c;
        std::mutex* mutex;  // shared sockets only
        const bool* lent;   // shared sockets only; null: never lent
        bool check;         // read its readiness in the next turn
    };

    // Adds the socket's descriptor to the epoll set (watched from the start).
    void watch(zmq::socket_t* socket, std::size_t index);
    // The wait's time-out at `now_ms`: until the first timer, -1 for none.
    long timeout_at(std::uint64_t now_ms) const;
    // Runs the closures of the sockets marked for a check that are ready, at
    // most a batch per socket; true when one is still ready afterwards.
    bool run_ready_sockets();
    // Reads one socket's readiness and runs its closure for each message;
    // true when it is still ready after its batch.
    bool run_socket(const entry& e);

    bool should_quit_ = false;
    // An eventfd that wake writes to; in the epoll set.
    int wake_fd_ = -1;
    // The epoll set of every socket's descriptor and the wake descriptor.
    int epoll_fd_ = -1;
    std::vector<entry> entries_;
    // The entries by their descriptors; the loop's thread only.
    std::map<int, std::size_t> by_fd_;
    std::map<std::uint64_t, std::list<closure*>> closure_run_map_;
    std::function<void()> before_wait_;
};

}  // namespace rpcz
