/*
 * Repeats send on the unsent remainder until nothing is left.
 */
#include "System/SendAll.h"

#include <cerrno>

#include <sys/socket.h>

namespace Quorvane {

bool SendAll(int socket, std::string_view bytes, int flags)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | flags);
        if (count < 0 && errno == EINTR)
            continue;
        // With MSG_DONTWAIT a full socket buffer also ends here, possibly after part of the bytes
        // has gone out.
        if (count <= 0)
            return false;
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace Quorvane
