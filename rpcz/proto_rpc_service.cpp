/*
 * Turns a method name and raw bytes into a typed call on the wrapped service. call_method owns the
 * channel from entry, so each early return sends its error and then deletes the channel.
 */
#include "rpcz/proto_rpc_service.h"

#include <climits>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <memory>

#include "rpcz/logging.h"
#include "rpcz/proto/rpcz.pb.h"
#include "rpcz/server_channel_impl.h"
#include "rpcz/service.h"

#define RPCZ_LOG_SOURCE "rpcz/server"

namespace rpcz {

proto_rpc_service::proto_rpc_service(service* wrapped, bool owns_service)
    : service_(wrapped), owns_service_(owns_service) {}

proto_rpc_service::~proto_rpc_service() {
    if (owns_service_) delete service_;
}

void proto_rpc_service::call_method(const std::string& method_name, const void* payload,
                                    std::size_t payload_size, server_channel_impl* channel) {
    std::unique_ptr<server_channel_impl> owned_channel(channel);
    const google::protobuf::MethodDescriptor* descriptor =
        service_->GetDescriptor()->FindMethodByName(method_name);
    if (descriptor == nullptr) {
        owned_channel->send_error(rpc_response_header::NO_SUCH_METHOD);
        return;
    }
    google::protobuf::Message* t = service_->GetRequestPrototype(descriptor).New();
    RPCZ_CHECK(t != NULL) << "'service_->GetRequestPrototype(descriptor).New()' Must be non NULL";
    // Handed to the channel before parsing, so a failed parse leaves no request to free here.
    owned_channel->set_request(t);
    // ParseFromArray takes an int, so a size above INT_MAX is refused before the cast could garble
    // it.
    if (payload_size > static_cast<std::size_t>(INT_MAX)
        || !t->ParseFromArray(payload, static_cast<int>(payload_size))) {
        owned_channel->send_error(rpc_response_header::INVALID_MESSAGE);
        return;
    }
    // Ownership of the channel ends here; the request belongs to it and must not be used once the
    // channel is deleted.
    service_->call_method(descriptor, *t, owned_channel.release());
}

}  // namespace rpcz
