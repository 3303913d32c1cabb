#include "rpcz/reactor.h"

#include <cerrno>

#include "rpcz/closure.h"
#include "rpcz/logging.h"
#include "rpcz/zmq_utils.h"

#define RPCZ_LOG_SOURCE "rpcz/reactor"

namespace rpcz {

reactor::~reactor() {
    for (auto& [socket, c] : sockets_) {
        socket->close();
        delete socket;
        delete c;
    }
    for (auto& [time, closures] : closure_run_map_) {
        for (closure* c : closures) delete c;
    }
}

void reactor::add_socket(zmq::socket_t* socket, closure* c) {
    sockets_.emplace_back(socket, c);
    is_dirty_ = true;
}

void reactor::run_closure_at(std::uint64_t timestamp_ms, closure* c) {
    closure_run_map_[timestamp_ms].push_back(c);
}

std::size_t reactor::timer_count() const {
    std::size_t count = 0;
    for (const auto& [time, closures] : closure_run_map_) count += closures.size();
    return count;
}

void reactor::rebuild_poll_items() {
    pollitems_.resize(sockets_.size());
    for (std::size_t i = 0; i < sockets_.size(); ++i) {
        pollitems_[i].socket = sockets_[i].first->handle();
        pollitems_[i].fd = 0;
        pollitems_[i].events = ZMQ_POLLIN;
        pollitems_[i].revents = 0;
    }
    is_dirty_ = false;
}

long reactor::process_timers(std::uint64_t now_ms) {
    // The due entries are taken out before any of them runs: a timer that a
    // closure adds, even for a time already past, runs in a later turn.
    std::map<std::uint64_t, std::list<closure*>> due;
    const auto end = closure_run_map_.upper_bound(now_ms);
    for (auto entry = closure_run_map_.begin(); entry != end; ++entry) due.emplace(entry->first, std::move(entry->second));
    closure_run_map_.erase(closure_run_map_.begin(), end);
    for (auto& [time, closures] : due) {
        for (closure* c : closures) c->run();
    }
    if (closure_run_map_.empty()) return -1;
    const std::uint64_t first = closure_run_map_.begin()->first;
    return first <= now_ms ? 0 : static_cast<long>(first - now_ms);
}

int reactor::loop() {
    while (!should_quit_) {
        if (is_dirty_) rebuild_poll_items();
        const long timeout = process_timers(zclock_time());
        if (should_quit_) break;
        const int rc = zmq_poll(pollitems_.data(), static_cast<int>(pollitems_.size()), timeout);
        if (rc < 0) {
            const int zmq_err = zmq_errno();
            RPCZ_CHECK_NE(zmq_err, EFAULT);
            if (zmq_err == ETERM) return -1;
            continue;
        }
        for (std::size_t i = 0; i < pollitems_.size(); ++i) {
            if (!pollitems_[i].revents) continue;
            pollitems_[i].revents = 0;
            sockets_[i].second->run();
        }
    }
    return 0;
}

}  // namespace rpcz
