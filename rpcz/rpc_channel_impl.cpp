#include "rpcz/rpc_channel_impl.h"

#include <climits>
#include <cstdint>
#include <exception>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <memory>
#include <utility>

#include "rpcz/closure.h"
#include "rpcz/invalid_message_error.h"
#include "rpcz/logging.h"
#include "rpcz/message_iterator.h"
#include "rpcz/rpc.h"
#include "rpcz/sync_event.h"
#include "rpcz/zmq_utils.h"

#define RPCZ_LOG_SOURCE "rpcz/rpc_channel_impl"

namespace rpcz {

namespace {

// The request's payload frame, or null when the message does not
// serialise. protobuf serialises a message with unset required fields
// without complaint in release builds, and the server then fails to parse
// it, so completeness is checked here.
zmq::message_t* serialize_request(const google::protobuf::Message& request) {
    const std::size_t size = request.ByteSizeLong();
    if (size > static_cast<std::size_t>(INT_MAX) || !request.IsInitialized()) return nullptr;
    auto payload = std::make_unique<zmq::message_t>(size);
    if (!request.SerializeToArray(payload->data(), static_cast<int>(size))) return nullptr;
    return payload.release();
}

enum class response_outcome { ok, server_error, malformed };

// Reads the response that the iterator stands on into the context's
// response; `header` holds the server's error when that is the outcome.
response_outcome read_response(const rpc_response_context& context, message_iterator& iter,
                               rpc_response_header& header) {
    if (!iter.has_more()) return response_outcome::malformed;
    zmq::message_t& header_frame = iter.next();
    if (!header.ParseFromArray(header_frame.data(), static_cast<int>(header_frame.size())))
        return response_outcome::malformed;
    if (header.status() != rpc_response_header::OK) return response_outcome::server_error;
    if (!iter.has_more()) return response_outcome::malformed;
    zmq::message_t& payload = iter.next();
    if (context.response_message != nullptr) {
        if (!context.response_message->ParseFromArray(payload.data(), static_cast<int>(payload.size())))
            return response_outcome::malformed;
    } else if (context.response_bytes != nullptr) {
        context.response_bytes->assign(static_cast<const char*>(payload.data()), payload.size());
    }
    return response_outcome::ok;
}

}  // namespace

rpc_channel_impl::rpc_channel_impl(connection connection) : connection_(connection) {}

rpc_channel_impl::~rpc_channel_impl() = default;

void rpc_channel_impl::call_method(const std::string& service_name,
                                   const google::protobuf::MethodDescriptor* method,
                                   const google::protobuf::Message& request, google::protobuf::Message* response,
                                   rpc* rpc_, closure* done) {
    call_method_full(service_name, method->name(), &request, nullptr, {rpc_, response, nullptr, done});
}

void rpc_channel_impl::call_method_raw(const std::string& service_name, const std::string& method_name,
                                       const std::string& request, std::string* response, rpc* rpc_,
                                       closure* done) {
    call_method_full(service_name, method_name, nullptr, &request, {rpc_, nullptr, response, done});
}

void rpc_channel_impl::call_method_full(const std::string& service_name, const std::string& method_name,
                                        const google::protobuf::Message* request_message,
                                        const std::string* request_bytes,
                                        const rpc_response_context& response_context) {
    rpc* rpc_ = response_context.rpc_;
    RPCZ_CHECK_EQ(rpc_->get_status(), status::INACTIVE);

    rpc_request_header generic_request;
    generic_request.set_service(service_name);
    generic_request.set_method(method_name);
    const int msg_size = static_cast<int>(generic_request.ByteSizeLong());
    auto msg_out = std::make_unique<zmq::message_t>(static_cast<std::size_t>(msg_size));
    RPCZ_CHECK(generic_request.SerializeToArray(msg_out->data(), msg_size));

    std::unique_ptr<zmq::message_t> payload;
    if (request_message != nullptr) {
        payload.reset(serialize_request(*request_message));
        if (!payload) throw invalid_message_error("Request serialization failed.");
    } else {
        payload = std::make_unique<zmq::message_t>(request_bytes->data(), request_bytes->size());
    }

    message_vector frames;
    frames.push_back(msg_out.release());
    frames.push_back(payload.release());

    rpc_->set_status(status::ACTIVE);
    try {
        // -1 is no deadline; any other negative one is already due.
        const std::int64_t deadline_ms = rpc_->get_deadline_ms() < -1 ? 0 : rpc_->get_deadline_ms();
        // Without a closure, completing the call is parsing the response and
        // signalling the rpc: the thread that waits for it does that itself,
        // reading the connection meanwhile, without a hand-off (the broker
        // when nobody reads there). A closure is user code and runs on a
        // worker.
        const callback_thread where =
            response_context.done == nullptr ? callback_thread::caller : callback_thread::worker;
        const std::uint64_t event_id = connection_.send_request(
            frames, deadline_ms,
            [response_context](connection_manager::status status, message_iterator& iter) {
                handle_client_response(response_context, status, iter);
            },
            where);
        if (where == callback_thread::caller)
            rpc_->set_sent(connection_.manager(), connection_.connection_index(), event_id);
    } catch (...) {
        // Not sent: the rpc may be used again, and wait stays refused rather
        // than blocking for ever.
        rpc_->set_status(status::INACTIVE);
        throw;
    }
}

void rpc_channel_impl::handle_client_response(const rpc_response_context& response_context,
                                              connection_manager::status status, message_iterator& iter) {
    rpc* rpc_ = response_context.rpc_;
    switch (status) {
    case connection_manager::REPLIED: {
        rpc_response_header header;
        response_outcome outcome;
        try {
            outcome = read_response(response_context, iter, header);
        } catch (const std::exception&) {
            // The frames could not be read (the context is going away): as
            // good as malformed.
            outcome = response_outcome::malformed;
        }
        switch (outcome) {
        case response_outcome::ok: rpc_->set_status(status::OK); break;
        case response_outcome::server_error: rpc_->set_failed(header.application_error(), header.error()); break;
        case response_outcome::malformed: rpc_->set_failed(application_error::INVALID_MESSAGE, ""); break;
        }
        break;
    }
    case connection_manager::EXPIRED:
        rpc_->set_status(status::DEADLINE_EXCEEDED);
        break;
    default:
        RPCZ_CHECK(false) << "Unexpected status: " << static_cast<int>(status);
    }
    // The caller may free the rpc as soon as the event is signalled.
    closure* done = response_context.done;
    rpc_->completion_event().signal();
    if (done != nullptr) done->run();
}

}  // namespace rpcz
