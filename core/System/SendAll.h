#pragma once

#include <string_view>

namespace Quorvane {

// Sends all of `bytes` on the connected socket `socket`, going on after a
// signal and raising no SIGPIPE (`flags` adds send's own, MSG_DONTWAIT say).
// False when the peer went or the socket failed.
bool SendAll(int socket, std::string_view bytes, int flags = 0);

} // namespace Quorvane
