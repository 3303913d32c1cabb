#pragma once

#include <string>

namespace google::protobuf {
class Message;
class MethodDescriptor;
}  // namespace google::protobuf

namespace rpcz {

class closure;
class rpc;

// A client's channel to one server endpoint, made by
// application::create_channel. Calls return at once; a thread of the
// application completes the rpc, signals it and then runs `done` when one
// is given (a self-deleting closure frees itself). `done` runs on a worker
// thread; a call without it is completed by the connection manager's
// broker, which only parses the response and signals the rpc.
//
// Any thread may call. The rpc, the response and `done` must stay alive
// until the call has completed, and the channel and its application must
// outlive every call sent through it. Deleting a channel frees the channel
// object only.
class rpc_channel {
public:
    // Sends `request` to the method `method` of the service registered as
    // `service_name`; the response is parsed into `response` (dropped when
    // null). Raises rpcz::invalid_message_error, sending nothing and
    // leaving the rpc INACTIVE, when the request does not serialise (a
    // required field unset, more than 2 GiB). The rpc must be INACTIVE:
    // sending a second call through one rpc ends the process.
    virtual void call_method(const std::string& service_name, const google::protobuf::MethodDescriptor* method,
                             const google::protobuf::Message& request, google::protobuf::Message* response,
                             rpc* rpc_, closure* done) = 0;

    // The same with the request and the response as serialised bytes; the
    // response's payload is copied into `response` (dropped when null).
    virtual void call_method_raw(const std::string& service_name, const std::string& method_name,
                                 const std::string& request, std::string* response, rpc* rpc_,
                                 closure* done) = 0;

    virtual ~rpc_channel() = default;
};

}  // namespace rpcz
