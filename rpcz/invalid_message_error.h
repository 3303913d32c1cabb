#pragma once

#include <stdexcept>
#include <string>

namespace rpcz {

// A message that does not serialise: a request on the client side, a
// response on the server side.
class invalid_message_error : public std::runtime_error {
public:
    explicit invalid_message_error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace rpcz
