#pragma once

#include <string>

#include "rpcz/connection_manager.h"
#include "rpcz/rpc_channel.h"

namespace rpcz {

// What a call under way keeps for its response: the rpc to complete, where
// the payload goes (a message, bytes, or neither) and the closure to run
// last.
struct rpc_response_context {
    rpc* rpc_ = nullptr;
    google::protobuf::Message* response_message = nullptr;
    std::string* response_bytes = nullptr;
    closure* done = nullptr;
};

// The channel on one connection of a connection manager.
class rpc_channel_impl : public rpc_channel {
public:
    explicit rpc_channel_impl(connection connection);
    ~rpc_channel_impl() override;

    void call_method(const std::string& service_name, const google::protobuf::MethodDescriptor* method,
                     const google::protobuf::Message& request, google::protobuf::Message* response, rpc* rpc_,
                     closure* done) override;

    void call_method_raw(const std::string& service_name, const std::string& method_name,
                         const std::string& request, std::string* response, rpc* rpc_, closure* done) override;

    const connection& get_connection() const { return connection_; }

private:
    // Exactly one of `request_message` and `request_bytes` is given.
    void call_method_full(const std::string& service_name, const std::string& method_name,
                          const google::protobuf::Message* request_message, const std::string* request_bytes,
                          const rpc_response_context& response_context);

    static void handle_client_response(const rpc_response_context& response_context,
                                       connection_manager::status status, message_iterator& iter);

    connection connection_;
};

}  // namespace rpcz
