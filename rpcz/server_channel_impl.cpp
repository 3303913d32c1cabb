/*
 * Builds the answer to a request as two frames, header then payload, and sends it over the
 * request's connection at most once. The send methods differ only in the header and payload they
 * prepare; all end in send_generic_response, where the shared flag decides which answer goes out.
 * A response that does not serialise raises before the flag is touched, so an error can still be
 * sent instead.
 */
#include "rpcz/server_channel_impl.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <google/protobuf/message.h>
#include <utility>

#include "rpcz/invalid_message_error.h"
#include "rpcz/logging.h"
#include "rpcz/proto/rpcz.pb.h"
#include "rpcz/zmq_utils.h"

#define RPCZ_LOG_SOURCE "rpcz/server"

namespace rpcz {

// Without a flag from the caller the channel makes its own, so answered_ is never null.
server_channel_impl::server_channel_impl(const client_connection& connection,
                                         std::shared_ptr<std::atomic<bool>> answered)
    : connection_(connection),
      answered_(answered ? std::move(answered) : std::make_shared<std::atomic<bool>>(false)) {}

server_channel_impl::~server_channel_impl() = default;

void server_channel_impl::set_request(google::protobuf::Message* request) { request_.reset(request); }

void server_channel_impl::send(const google::protobuf::Message& response) {
    // protobuf serialises a message with unset required fields without
    // complaint in release builds, and the client then fails to parse it.
    const std::size_t size = response.ByteSizeLong();
    // SerializeToArray takes its size as an int: 2147483647 bytes still pass, one more raises.
    if (size > static_cast<std::size_t>(INT_MAX) || !response.IsInitialized())
        throw invalid_message_error("Invalid response message");
    auto payload = std::make_unique<zmq::message_t>(size);
    if (!response.SerializeToArray(payload->data(), static_cast<int>(size)))
        throw invalid_message_error("Invalid response message");
    // The header stays at its defaults, which the client reads as status OK.
    rpc_response_header generic_rpc_response;
    send_generic_response(generic_rpc_response, payload.release());
}

void server_channel_impl::send_error(int application_error, const std::string& error_message) {
    rpc_response_header generic_rpc_response;
    generic_rpc_response.set_status(rpc_response_header::APPLICATION_ERROR);
    generic_rpc_response.set_application_error(application_error);
    if (!error_message.empty()) generic_rpc_response.set_error(error_message);
    // The empty payload keeps the answer at two frames; the client returns on the status before
    // reading it.
    send_generic_response(generic_rpc_response, new zmq::message_t());
}

void server_channel_impl::send_raw(const char* data, std::size_t size) {
    rpc_response_header generic_rpc_response;
    send_generic_response(generic_rpc_response, new zmq::message_t(data, size));
}

std::string server_channel_impl::peer_key() const {
    // The index takes a fixed 8 bytes in front, so index and sender cannot run into each other: a
    // 5-byte sender gives a 13-byte key.
    const std::uint64_t index = connection_.socket_index();
    std::string key(sizeof(index), '\0');
    std::memcpy(key.data(), &index, sizeof(index));
    return key + connection_.sender();
}

void server_channel_impl::send_generic_response(const rpc_response_header& generic_rpc_response,
                                                zmq::message_t* payload) {
    // Owned at once, so the payload is freed when the answer is dropped below.
    std::unique_ptr<zmq::message_t> owned_payload(payload);
    const std::size_t msg_size = generic_rpc_response.ByteSizeLong();
    auto zmq_response_message = std::make_unique<zmq::message_t>(msg_size);
    RPCZ_CHECK(generic_rpc_response.SerializeToArray( zmq_response_message->data(), msg_size));
    // Tests and sets in one step: of two threads answering together, one sees false and sends, the
    // other sees true and returns.
    if (answered_->exchange(true)) return;
    message_vector frames;
    frames.push_back(zmq_response_message.release());
    frames.push_back(owned_payload.release());
    connection_.reply(frames);
}

}  // namespace rpcz
