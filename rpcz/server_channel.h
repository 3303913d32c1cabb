#pragma once

#include <cstddef>
#include <string>

namespace google::protobuf {
class Message;
}

namespace rpcz {

// The reply channel of one request. A request is answered once: the first
// send, send_error or send_raw goes out and later ones are dropped. Any
// thread may answer; whoever holds the channel last deletes it.
class server_channel {
public:
    // Answers with status OK and the response. Raises
    // rpcz::invalid_message_error, answering nothing, when the response does
    // not serialise (a required field unset, more than 2 GiB); the channel
    // can still answer afterwards.
    virtual void send(const google::protobuf::Message& response) = 0;
    // Answers APPLICATION_ERROR with the code and, unless empty, the text;
    // the payload is empty.
    virtual void send_error(int application_error, const std::string& error_message = "") = 0;
    virtual ~server_channel() = default;
    // Answers with status OK and a copy of the bytes as the payload.
    virtual void send_raw(const char* data, std::size_t size) = 0;
    // Who sent the request: opaque bytes, equal for requests that came over
    // the same connection to the same bound endpoint and different otherwise;
    // empty when unknown. A peer that reconnects gets a new key.
    virtual std::string peer_key() const { return std::string(); }
};

}  // namespace rpcz
