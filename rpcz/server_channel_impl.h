#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "rpcz/connection_manager.h"
#include "rpcz/server_channel.h"

namespace google::protobuf {
class Message;
}

namespace rpcz {

class rpc_response_header;

// The server_channel of a request that arrived on a bound endpoint: it
// answers through the request's client_connection, and it keeps the parsed
// request message, which lives as long as the channel.
//
// Channels made with the same answered flag answer their request once
// between them: the request handler keeps the flag to answer a request
// whose service method failed before anyone answered it.
class server_channel_impl : public server_channel {
public:
    explicit server_channel_impl(const client_connection& connection,
                                 std::shared_ptr<std::atomic<bool>> answered = nullptr);
    ~server_channel_impl() override;

    void send(const google::protobuf::Message& response) override;
    void send_error(int application_error, const std::string& error_message = "") override;
    void send_raw(const char* data, std::size_t size) override;
    // The bound socket's index (8 bytes) and the client's routing identity.
    std::string peer_key() const override;

    // Takes ownership of the request message; one held before is deleted.
    void set_request(google::protobuf::Message* request);
    google::protobuf::Message* request() const { return request_.get(); }

    // True once the request has been answered through any channel sharing
    // the flag.
    bool answered() const { return answered_->load(); }
    const std::shared_ptr<std::atomic<bool>>& answered_flag() const { return answered_; }

private:
    // Sends header and payload unless the request has been answered already.
    void send_generic_response(const rpc_response_header& generic_rpc_response, zmq::message_t* payload);

    client_connection connection_;
    std::unique_ptr<google::protobuf::Message> request_;
    std::shared_ptr<std::atomic<bool>> answered_;
};

}  // namespace rpcz
