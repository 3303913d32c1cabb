#include "rpcz/reactor.h"

#include <cerrno>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "rpcz/closure.h"
#include "rpcz/logging.h"
#include "rpcz/zmq_utils.h"

#define RPCZ_LOG_SOURCE "rpcz/reactor"

namespace rpcz {

namespace {

// Messages a shared socket's closure handles in one turn before the other
// sockets get theirs.
constexpr int kSharedBatch = 64;

bool is_readable(zmq::socket_t& socket) {
    int events = 0;
    std::size_t size = sizeof events;
    if (zmq_getsockopt(socket.handle(), ZMQ_EVENTS, &events, &size) != 0) {
        // A terminated context ends the loop, as in zmq_poll.
        if (zmq_errno() == ETERM) throw zmq::error_t();
        return false;
    }
    return (events & ZMQ_POLLIN) != 0;
}

}  // namespace

reactor::reactor() : wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (wake_fd_ < 0) throw zmq::error_t(errno);
    shared_epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    if (shared_epoll_fd_ < 0) {
        const int error = errno;
        ::close(wake_fd_);
        throw zmq::error_t(error);
    }
}

reactor::~reactor() {
    for (auto& [socket, c] : sockets_) {
        socket->close();
        delete socket;
        delete c;
    }
    for (shared_socket& shared : shared_sockets_) delete shared.c;
    ::close(wake_fd_);
    ::close(shared_epoll_fd_);
    for (auto& [time, closures] : closure_run_map_) {
        for (closure* c : closures) delete c;
    }
}

void reactor::add_socket(zmq::socket_t* socket, closure* c) {
    sockets_.emplace_back(socket, c);
    is_dirty_ = true;
}

void reactor::add_shared_socket(zmq::socket_t* socket, std::mutex* mutex, closure* c, const bool* lent) {
    shared_sockets_.push_back({socket, mutex, c, lent});
    int fd = -1;
    std::size_t size = sizeof fd;
    // A socket without a descriptor is not watched; its failure shows when
    // its readiness is read at the top of a turn.
    if (zmq_getsockopt(socket->handle(), ZMQ_FD, &fd, &size) == 0 && fd >= 0) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        epoll_ctl(shared_epoll_fd_, EPOLL_CTL_ADD, fd, &event);
    }
}

void reactor::watch_shared_socket(int fd, bool watched) {
    epoll_event event{};
    event.events = watched ? static_cast<std::uint32_t>(EPOLLIN) : 0u;
    event.data.fd = fd;
    epoll_ctl(shared_epoll_fd_, EPOLL_CTL_MOD, fd, &event);
}

void reactor::wake() {
    const std::uint64_t one = 1;
    // A full counter already wakes the loop; nothing else can fail here.
    [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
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
    // The plain sockets first, in the order of sockets_; then the epoll set
    // of the shared sockets' descriptors and the wake descriptor.
    pollitems_.resize(sockets_.size() + 2);
    std::size_t i = 0;
    for (; i < sockets_.size(); ++i) {
        pollitems_[i].socket = sockets_[i].first->handle();
        pollitems_[i].fd = 0;
        pollitems_[i].events = ZMQ_POLLIN;
        pollitems_[i].revents = 0;
    }
    pollitems_[i].socket = nullptr;
    pollitems_[i].fd = shared_epoll_fd_;
    pollitems_[i].events = ZMQ_POLLIN;
    pollitems_[i].revents = 0;
    ++i;
    pollitems_[i].socket = nullptr;
    pollitems_[i].fd = wake_fd_;
    pollitems_[i].events = ZMQ_POLLIN;
    pollitems_[i].revents = 0;
    polled_plain_ = sockets_.size();
    is_dirty_ = false;
}

bool reactor::run_shared_sockets() {
    bool still_ready = false;
    // A closure may add sockets; indexes stay valid, iterators would not.
    for (std::size_t i = 0; i < shared_sockets_.size() && !should_quit_; ++i) {
        const shared_socket shared = shared_sockets_[i];
        std::lock_guard<std::mutex> lock(*shared.mutex);
        // Another thread reads it for now.
        if (shared.lent != nullptr && *shared.lent) continue;
        int handled = 0;
        while (is_readable(*shared.socket)) {
            if (handled == kSharedBatch) {
                still_ready = true;
                break;
            }
            shared.c->run();
            ++handled;
            if (should_quit_) break;
        }
    }
    return still_ready;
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
    return timeout_at(now_ms);
}

long reactor::timeout_at(std::uint64_t now_ms) const {
    if (closure_run_map_.empty()) return -1;
    const std::uint64_t first = closure_run_map_.begin()->first;
    return first <= now_ms ? 0 : static_cast<long>(first - now_ms);
}

std::uint64_t reactor::first_timer_time() const {
    return closure_run_map_.empty() ? UINT64_MAX : closure_run_map_.begin()->first;
}

int reactor::loop() {
    while (!should_quit_) {
        if (is_dirty_) rebuild_poll_items();
        const std::uint64_t now = zclock_time();
        long timeout = process_timers(now);
        if (should_quit_) break;
        if (before_wait_) {
            before_wait_();
            timeout = timeout_at(now);
        }
        try {
            // Before waiting: a shared socket may hold messages whose signal
            // a sending thread took.
            if (run_shared_sockets()) timeout = 0;
        } catch (const zmq::error_t&) {
            return -1;
        }
        if (should_quit_) break;
        if (is_dirty_) rebuild_poll_items();
        const int rc = zmq_poll(pollitems_.data(), static_cast<int>(pollitems_.size()), timeout);
        if (rc < 0) {
            const int zmq_err = zmq_errno();
            RPCZ_CHECK_NE(zmq_err, EFAULT);
            if (zmq_err == ETERM) return -1;
            continue;
        }
        // The shared sockets are read at the top of the next turn.
        zmq_pollitem_t& wake_item = pollitems_.back();
        if (wake_item.revents) {
            wake_item.revents = 0;
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wake_fd_, &count, sizeof count);
        }
        for (std::size_t i = polled_plain_; i < pollitems_.size(); ++i) pollitems_[i].revents = 0;
        for (std::size_t i = 0; i < polled_plain_; ++i) {
            if (!pollitems_[i].revents) continue;
            pollitems_[i].revents = 0;
            sockets_[i].second->run();
        }
    }
    return 0;
}

}  // namespace rpcz
