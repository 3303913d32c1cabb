#pragma once

#include <cstddef>
#include <string>

namespace rpcz {

class server_channel_impl;

// What the server dispatches a request to, by method name and with the
// request's payload still in its encoded form.
class rpc_service {
public:
    virtual ~rpc_service() = default;

    // Runs the named method on the payload (`payload_size` bytes, valid for
    // the call only). Takes ownership of the channel and answers through it,
    // errors included.
    virtual void call_method(const std::string& method_name, const void* payload, std::size_t payload_size,
                             server_channel_impl* channel) = 0;
};

}  // namespace rpcz
