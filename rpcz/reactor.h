#pragma once

#include <cstdint>
#include <list>
#include <map>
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
// Belongs to one thread. Destroying it closes and deletes every socket and
// deletes every closure, those of timers that have not come due included,
// without running them.
class reactor {
public:
    reactor() = default;
    ~reactor();
    reactor(const reactor&) = delete;
    reactor& operator=(const reactor&) = delete;

    // Takes ownership of both; the socket is polled from the next turn on,
    // also when added by a closure during a turn.
    void add_socket(zmq::socket_t* socket, closure* c);
    // Takes ownership of the closure, which runs in the first turn at or
    // after `timestamp_ms` (a time already past: the next turn).
    void run_closure_at(std::uint64_t timestamp_ms, closure* c);

    // Runs until set_should_quit (returns 0) or until the context is
    // terminated (returns -1).
    int loop();
    void set_should_quit() { should_quit_ = true; }

    // Runs every timer due at `now_ms` and returns the poll time-out that
    // follows: the first remaining timer's time minus now, or -1 when no
    // timer remains. Part of each turn of loop.
    long process_timers(std::uint64_t now_ms);

    std::size_t socket_count() const { return sockets_.size(); }
    std::size_t timer_count() const;

private:
    void rebuild_poll_items();

    bool should_quit_ = false;
    bool is_dirty_ = false;
    std::vector<std::pair<zmq::socket_t*, closure*>> sockets_;
    std::vector<zmq_pollitem_t> pollitems_;
    std::map<std::uint64_t, std::list<closure*>> closure_run_map_;
};

}  // namespace rpcz
