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

// Messages a socket's closure handles in one turn before the other sockets
// get theirs.
constexpr int kBatch = 64;

// Descriptors reported by one wait.
constexpr int kEventsPerWait = 64;

bool is_readable(zmq::socket_t& socket) {
    int events = 0;
    std::size_t size = sizeof events;
    if (zmq_getsockopt(socket.handle(), ZMQ_EVENTS, &events, &size) != 0) {
        // A terminated context ends the loop.
        if (zmq_errno() == ETERM) throw zmq::error_t();
        return false;
    }
    return (events & ZMQ_POLLIN) != 0;
}

}  // namespace

reactor::reactor() : wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (wake_fd_ < 0) throw zmq::error_t(errno);
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd_ < 0) {
        const int error = errno;
        ::close(wake_fd_);
        throw zmq::error_t(error);
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake_fd_;
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &event) != 0) {
        const int error = errno;
        ::close(wake_fd_);
        ::close(epoll_fd_);
        throw zmq::error_t(error);
    }
}

reactor::~reactor() {
    for (entry& e : entries_) {
        if (e.mutex == nullptr) {
            e.socket->close();
            delete e.socket;
        }
        delete e.c;
    }
    ::close(wake_fd_);
    ::close(epoll_fd_);
    for (auto& [time, closures] : closure_run_map_) {
        for (closure* c : closures) delete c;
    }
}

void reactor::watch(zmq::socket_t* socket, std::size_t index) {
    int fd = -1;
    std::size_t size = sizeof fd;
    // A socket without a descriptor is not watched; its failure shows when
    // its readiness is read in its first turn.
    if (zmq_getsockopt(socket->handle(), ZMQ_FD, &fd, &size) != 0 || fd < 0) return;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) == 0) by_fd_[fd] = index;
}

void reactor::add_socket(zmq::socket_t* socket, closure* c) {
    entries_.push_back({socket, c, nullptr, nullptr, true});
    watch(socket, entries_.size() - 1);
}

void reactor::add_shared_socket(zmq::socket_t* socket, std::mutex* mutex, closure* c, const bool* lent) {
    entries_.push_back({socket, c, mutex, lent, true});
    watch(socket, entries_.size() - 1);
}

void reactor::watch_shared_socket(int fd, bool watched) {
    epoll_event event{};
    event.events = watched ? static_cast<std::uint32_t>(EPOLLIN) : 0u;
    event.data.fd = fd;
    epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &event);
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

bool reactor::run_socket(const entry& e) {
    int handled = 0;
    while (is_readable(*e.socket)) {
        if (handled == kBatch) return true;
        e.c->run();
        ++handled;
        if (should_quit_) break;
    }
    return false;
}

bool reactor::run_ready_sockets() {
    bool still_ready = false;
    // A closure may add sockets; indexes stay valid, references would not.
    for (std::size_t i = 0; i < entries_.size() && !should_quit_; ++i) {
        if (!entries_[i].check) continue;
        entries_[i].check = false;
        // A copy: a closure may add entries.
        const entry e = entries_[i];
        bool ready = false;
        if (e.mutex == nullptr) {
            ready = run_socket(e);
        } else {
            std::lock_guard<std::mutex> lock(*e.mutex);
            // Another thread reads it for now; it is given back with a wake
            // when it holds a message.
            if (e.lent != nullptr && *e.lent) continue;
            ready = run_socket(e);
        }
        if (ready) {
            entries_[i].check = true;
            still_ready = true;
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
    epoll_event events[kEventsPerWait];
    while (!should_quit_) {
        const std::uint64_t now = zclock_time();
        long timeout = process_timers(now);
        if (should_quit_) break;
        if (before_wait_) {
            before_wait_();
            timeout = timeout_at(now);
        }
        try {
            if (run_ready_sockets()) timeout = 0;
        } catch (const zmq::error_t&) {
            return -1;
        }
        if (should_quit_) break;
        const int count = epoll_wait(epoll_fd_, events, kEventsPerWait, static_cast<int>(timeout));
        if (count < 0) {
            RPCZ_CHECK(errno == EINTR) << "epoll_wait failed: " << errno;
            continue;
        }
        for (int n = 0; n < count; ++n) {
            const int fd = events[n].data.fd;
            if (fd == wake_fd_) {
                std::uint64_t wakes = 0;
                [[maybe_unused]] const ssize_t read = ::read(wake_fd_, &wakes, sizeof wakes);
                for (entry& e : entries_) e.check = true;
                continue;
            }
            const auto found = by_fd_.find(fd);
            if (found != by_fd_.end()) entries_[found->second].check = true;
        }
    }
    return 0;
}

}  // namespace rpcz
