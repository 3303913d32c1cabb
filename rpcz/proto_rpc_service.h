#pragma once

#include <cstddef>
#include <string>

#include "rpcz/rpc_service.h"

namespace rpcz {

class service;

// Runs requests on one protocol-buffer service: finds the method by name in
// the service's descriptor, parses the payload into a new request of the
// method's type (kept by the channel) and hands request and channel to the
// service. An unknown method is answered NO_SUCH_METHOD and a payload that
// does not parse INVALID_MESSAGE, both without text.
class proto_rpc_service : public rpc_service {
public:
    // With `owns_service`, deleting the wrapper deletes the service.
    explicit proto_rpc_service(service* wrapped, bool owns_service = true);
    ~proto_rpc_service() override;

    proto_rpc_service(const proto_rpc_service&) = delete;
    proto_rpc_service& operator=(const proto_rpc_service&) = delete;

    void call_method(const std::string& method_name, const void* payload, std::size_t payload_size,
                     server_channel_impl* channel) override;

    service* wrapped() const { return service_; }

private:
    service* service_;
    bool owns_service_;
};

}  // namespace rpcz
