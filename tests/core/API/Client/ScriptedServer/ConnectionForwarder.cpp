/*
 * Carries TCP connections between a loopback port pair of its own and the target's pair, with one
 * background thread that polls every socket. Each accepted client gets its own connection to the
 * target, and Relay copies bytes both ways until one side ends. The constructor takes the ports
 * and the wake pipe before it starts the thread; Cut and the destructor set an atomic flag and
 * then write a byte to the pipe, so that the poll returns early. The pair list is shared under
 * mMutex: the loop works on a copy taken each round and writes its changes back by client
 * descriptor.
 */
#include "core/API/Client/ScriptedServer/ConnectionForwarder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "core/API/Client/ScriptedServer/ScriptedServer.h"

namespace Quorvane::Testing {

namespace {

int Listen(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Lets the port be bound again while old connections of it still linger in the kernel, which
    // happens whenever the loop closes a listener and later reopens it on the same port.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Blocks until the connection is made or refused. A loopback port without a listener refuses
// quickly, so the loop can also use this as a probe.
int ConnectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Copies what is ready from one end to the other, and calls `seen` with it
// first; false when either end closed or failed.
template <class Seen>
bool Relay(int from, int to, Seen seen)
{
    char buffer[65536];
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got <= 0)
        return false;
    seen(std::string_view(buffer, static_cast<std::size_t>(got)));
    ssize_t sent = 0;
    // A write may take only part of the bytes: after 40000 of 65536, the next one starts at offset
    // 40000 with 25536 left. An interrupted write is tried again and loses nothing.
    while (sent < got) {
        const ssize_t n = ::write(to, buffer + sent, static_cast<std::size_t>(got - sent));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

} // namespace

ConnectionForwarder::ConnectionForwarder(int targetPort) : mTargetPort(targetPort)
{
    // FreePortPair only probes the ports and lets them go, so another process may take one before
    // Listen does. Both listeners or neither are kept; after 20 failed attempts mPort stays 0.
    for (int attempt = 0; attempt < 20 && mPort == 0; ++attempt) {
        const int port = FreePortPair();
        if (port == 0)
            break;
        mListeners[0] = Listen(port);
        mListeners[1] = Listen(port + 1);
        if (mListeners[0] >= 0 && mListeners[1] >= 0) {
            mPort = port;
            break;
        }
        for (int& fd : mListeners) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }
    // Non-blocking, because the loop drains the pipe by reading until a read fails; a blocking
    // pipe would hang it there once empty.
    if (::pipe2(mWake, O_CLOEXEC | O_NONBLOCK) != 0)
        mWake[0] = mWake[1] = -1;
    // Started last: the loop reads the ports, the listeners and the pipe as soon as it runs.
    mThread = std::thread([this] { Loop(); });
}

ConnectionForwarder::~ConnectionForwarder()
{
    // The flag comes before the byte, so the woken loop sees it. Without the byte the loop could
    // sit in its poll for up to a second.
    mStopping = true;
    if (mWake[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(mWake[1], &byte, 1);
    }
    // The loop must have ended before the descriptors are closed, or it could go on using numbers
    // that now belong to something else.
    mThread.join();
    std::lock_guard<std::mutex> lock(mMutex);
    for (const Pair& pair : mPairs) {
        ::close(pair.client);
        ::close(pair.server);
    }
    for (const int fd : {mListeners[0], mListeners[1], mWake[0], mWake[1]})
        if (fd >= 0)
            ::close(fd);
}

void ConnectionForwarder::HoldRepliesOnceClientSends(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mAwaited = bytes;
}

void ConnectionForwarder::Cut()
{
    mCutRequested = true;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(mWake[1], &byte, 1);
    // Returns once the loop has closed them.
    std::unique_lock<std::mutex> lock(mMutex);
    // The loop clears the flag and notifies while it holds mMutex, so the wake-up cannot fall
    // between this check and the wait.
    mCutDone.wait(lock, [this] { return !mCutRequested.load(); });
}

int ConnectionForwarder::GetOpenConnectionCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return static_cast<int>(mPairs.size());
}

void ConnectionForwarder::Accept(int slot)
{
    const int client = ::accept4(mListeners[slot], nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    // The slot is the offset in both pairs: a client of mPort + 1 is joined to mTargetPort + 1.
    const int server = ConnectTo(mTargetPort + slot);
    if (server < 0) {
        // Reset rather than closed in order; the next ones are refused.
        const linger reset{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(client);
        StopListening(slot);
        return;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    // Polled from the next round on, since the current round works on a copy taken before this one
    // was added. Only connections that reached the target are counted.
    mPairs.push_back({client, server, slot, {}, false});
    ++mAccepted;
}

void ConnectionForwarder::StopListening(int slot)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mListeners[slot] >= 0)
        ::close(mListeners[slot]);
    mListeners[slot] = -1;
}

void ConnectionForwarder::ListenWhereTheTargetListens()
{
    for (int slot = 0; slot < 2 && mPort != 0; ++slot) {
        if (mListeners[slot] >= 0)
            continue;
        // A real connection that the target sees open and close. It is made only for a slot that
        // has stopped listening, so a target that is up is not probed each round.
        const int probe = ConnectTo(mTargetPort + slot);
        if (probe < 0)
            continue;
        ::close(probe);
        // When this fails it gives -1 again, and the next round tries once more.
        const int listener = Listen(mPort + slot);
        std::lock_guard<std::mutex> lock(mMutex);
        mListeners[slot] = listener;
    }
}

void ConnectionForwarder::Loop()
{
    while (!mStopping.load()) {
        std::vector<pollfd> items;
        std::vector<Pair> pairs;
        std::string awaited;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            awaited = mAwaited;
            // Handled before the list is copied, so that the round never polls descriptors closed
            // here.
            if (mCutRequested.load()) {
                for (const Pair& pair : mPairs) {
                    ::shutdown(pair.client, SHUT_RDWR);
                    ::shutdown(pair.server, SHUT_RDWR);
                    ::close(pair.client);
                    ::close(pair.server);
                }
                mPairs.clear();
                mHeld = false;
                char drain[16];
                while (::read(mWake[0], drain, sizeof drain) > 0) {
                }
                mCutRequested = false;
                mCutDone.notify_all();
            }
            // The poll then runs without the lock. The copy stays valid because, until the thread
            // is joined, only the loop adds or removes pairs.
            pairs = mPairs;
        }
        // A port that does not listen (poll passes over its -1) is tried
        // again every few milliseconds.
        ListenWhereTheTargetListens();
        const bool refusing = mListeners[0] < 0 || mListeners[1] < 0;
        // The order is fixed, as the results are read by index: the pipe at 0, the listeners at 1
        // and 2, then pair i at 3 + 2i (client) and 4 + 2i (server). Pair 2 is at 7 and 8.
        items.push_back({mWake[0], POLLIN, 0});
        items.push_back({mListeners[0], POLLIN, 0});
        items.push_back({mListeners[1], POLLIN, 0});
        // A held connection's server side is not read: what it sends stays
        // unread.
        for (const Pair& pair : pairs) {
            items.push_back({pair.client, POLLIN, 0});
            // With no events asked for, poll still reports a hang-up or an error, which is how the
            // end of a held connection is noticed.
            items.push_back({pair.server, static_cast<short>(pair.held ? 0 : POLLIN), 0});
        }
        if (::poll(items.data(), items.size(), refusing ? 5 : 1000) < 0 && errno != EINTR)
            return;
        // The byte of a cut that is still pending stays in the pipe, and the next round drains it
        // as it cuts.
        if ((items[0].revents & POLLIN) != 0 && !mCutRequested.load()) {
            char drain[16];
            while (::read(mWake[0], drain, sizeof drain) > 0) {
            }
        }
        for (int slot = 0; slot < 2; ++slot) {
            const pollfd& listener = items[1 + static_cast<std::size_t>(slot)];
            if (listener.fd >= 0 && (listener.revents & POLLIN) != 0)
                Accept(slot);
        }
        std::vector<Pair> closed;
        std::vector<Pair> changed;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            Pair& pair = pairs[i];
            const pollfd& client = items[3 + 2 * i];
            const pollfd& server = items[4 + 2 * i];
            bool open = true;
            bool holds = false;
            if ((client.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                open = Relay(pair.client, pair.server, [&](std::string_view bytes) {
                    if (awaited.empty() || pair.held)
                        return;
                    std::string text = pair.tail;
                    text.append(bytes);
                    holds = text.find(awaited) != std::string::npos;
                    // Keeps as many bytes as the awaited text has. Awaiting "PING", a read of
                    // "xxPI" leaves "xxPI"; the next read, "NGyy", makes "xxPINGyy", which
                    // matches, and leaves "NGyy". A shorter text is kept whole.
                    pair.tail = text.substr(text.size() > awaited.size() ? text.size() - awaited.size() : 0);
                    changed.push_back(pair);
                });
            }
            // Set before the server side is looked at, so an answer that is ready in this same
            // round is already held. The entry in changed was copied before the flag was set and
            // is replaced.
            if (holds) {
                pair.held = true;
                changed.back() = pair;
            }
            bool serverClosed = false;
            if (open && !pair.held && (server.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                serverClosed = !(open = Relay(pair.server, pair.client, [](std::string_view) {}));
            // A held connection whose server went ends.
            if (pair.held && (server.revents & (POLLHUP | POLLERR)) != 0) {
                open = false;
                serverClosed = true;
            }
            // The target closed it: it may be gone, and its port with it.
            if (serverClosed)
                StopListening(pair.slot);
            if (!open)
                closed.push_back(pair);
        }
        if (!changed.empty()) {
            std::lock_guard<std::mutex> lock(mMutex);
            for (const Pair& pair : changed) {
                for (Pair& kept : mPairs) {
                    // The client descriptor identifies a pair, since no two open connections share
                    // a number.
                    if (kept.client == pair.client) {
                        kept.tail = pair.tail;
                        if (pair.held && !kept.held) {
                            kept.held = true;
                            // Held once: the next connection relays as usual.
                            mAwaited.clear();
                            mHeld = true;
                        }
                    }
                }
            }
        }
        if (!closed.empty()) {
            std::lock_guard<std::mutex> lock(mMutex);
            for (const Pair& pair : closed) {
                // The descriptors are closed together with the removal from the list. The loop
                // breaks at once because erase invalidates the iterator.
                for (auto it = mPairs.begin(); it != mPairs.end(); ++it) {
                    if (it->client == pair.client) {
                        ::close(it->client);
                        ::close(it->server);
                        mPairs.erase(it);
                        break;
                    }
                }
            }
        }
    }
}

} // namespace Quorvane::Testing
