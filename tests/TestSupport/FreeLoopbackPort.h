#pragma once

// A TCP port on the loopback address that nothing listens on now (the
// system's pick for port 0), for a server that a test, a benchmark or a
// fuzz target starts; 0 when none was found.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Quorvane::Testing {

inline int FreeLoopbackPort()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        ::close(fd);
        if (port > 0 && port < 65534)
            return port;
    }
    return 0;
}

} // namespace Quorvane::Testing
