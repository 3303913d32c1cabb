#pragma once

namespace google::protobuf {
class Message;
class MethodDescriptor;
class ServiceDescriptor;
}  // namespace google::protobuf

namespace rpcz {

class server_channel;

// A protocol-buffer service as the server runs it. The generated service
// bases implement it; implementations derive from those and override the
// methods they serve.
//
// call_method may run on several worker threads at once; an implementation
// takes its own locks.
class service {
public:
    virtual ~service() = default;

    virtual const google::protobuf::ServiceDescriptor* GetDescriptor() = 0;
    // The default instance of a method's request or response message.
    virtual const google::protobuf::Message& GetRequestPrototype(
        const google::protobuf::MethodDescriptor* method) const = 0;
    virtual const google::protobuf::Message& GetResponsePrototype(
        const google::protobuf::MethodDescriptor* method) const = 0;
    // Runs the method on a request of its request type. Takes ownership of
    // the channel, through which the method answers once (or never, leaving
    // the caller to its deadline).
    virtual void call_method(const google::protobuf::MethodDescriptor* method,
                             const google::protobuf::Message& request, server_channel* channel) = 0;
};

}  // namespace rpcz
