#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "rpcz/proto/rpcz.pb.h"

namespace rpcz {

class connection_manager;
class sync_event;

using status_code = rpc_response_header::status_code;
using application_error_code = rpc_response_header::application_error_code;

// The states of a client call, as rpc::get_status gives them.
namespace status {
constexpr status_code OK = rpc_response_header::OK;
constexpr status_code INACTIVE = rpc_response_header::INACTIVE;
constexpr status_code ACTIVE = rpc_response_header::ACTIVE;
constexpr status_code CANCELLED = rpc_response_header::CANCELLED;
constexpr status_code APPLICATION_ERROR = rpc_response_header::APPLICATION_ERROR;
constexpr status_code DEADLINE_EXCEEDED = rpc_response_header::DEADLINE_EXCEEDED;
constexpr status_code TERMINATED = rpc_response_header::TERMINATED;
}  // namespace status

// The codes of the layer's own application errors; services answer codes
// of their own beside them.
namespace application_error {
constexpr application_error_code NO_ERROR = rpc_response_header::NO_ERROR;
constexpr application_error_code INVALID_HEADER = rpc_response_header::INVALID_HEADER;
constexpr application_error_code NO_SUCH_SERVICE = rpc_response_header::NO_SUCH_SERVICE;
constexpr application_error_code NO_SUCH_METHOD = rpc_response_header::NO_SUCH_METHOD;
constexpr application_error_code INVALID_MESSAGE = rpc_response_header::INVALID_MESSAGE;
constexpr application_error_code METHOD_NOT_IMPLEMENTED = rpc_response_header::METHOD_NOT_IMPLEMENTED;
}  // namespace application_error

// The state of one client call: INACTIVE until it is sent, ACTIVE while it
// is under way, then OK, APPLICATION_ERROR or DEADLINE_EXCEEDED. An rpc
// serves one call; sending a second call through it ends the process.
//
// The connection manager completes the call (a worker runs its closure;
// without one, the waiting thread or the broker completes it); the error
// message and code are final once get_status gives a final state or wait
// has returned. The rpc, and the manager, must stay alive until the call has
// completed.
class rpc {
public:
    rpc();
    ~rpc();
    rpc(const rpc&) = delete;
    rpc& operator=(const rpc&) = delete;

    // A call under way without a closure may be completed by this: its
    // response is read here when nobody else reads it.
    status_code get_status() const {
        const status_code status = status_.load(std::memory_order_acquire);
        return status == status::ACTIVE ? poll_status() : status;
    }
    // True when the call has completed with status OK.
    bool ok() const { return get_status() == status::OK; }

    const std::string& get_error_message() const { return error_message_; }
    void set_error_message(const std::string& message) { error_message_ = message; }

    // The server's or the layer's application error code of a call that
    // ended APPLICATION_ERROR; 0 otherwise.
    int get_application_error_code() const { return application_error_code_; }
    void set_application_error_code(int code) { application_error_code_ = code; }

    // Milliseconds from sending within which the response must arrive;
    // -1 (the initial value) for none, and any other negative value counts
    // as 0. Set it before sending the call.
    std::int64_t get_deadline_ms() const { return deadline_ms_; }
    void set_deadline_ms(std::int64_t deadline_ms) { deadline_ms_ = deadline_ms; }

    // Blocks until the call has completed, by a response or by its
    // deadline; returns at once when it already has. Returns 0. Called
    // before the call was sent, it ends the process. A call without a
    // closure usually completes on the waiting thread itself, which reads
    // the connection while it waits. A call with a closure completes on a
    // worker: never wait for one on a worker thread of the same connection
    // manager while every other worker may be waiting too, since nobody
    // would be left to complete it.
    int wait();

    // "status: " and the status's name; for APPLICATION_ERROR the code in
    // parentheses; ": " and the error message when there is one.
    std::string to_string() const;

private:
    friend class rpc_channel_impl;

    void set_status(status_code status) { status_.store(status, std::memory_order_release); }
    // The status of a call under way, after reading what is ready for it.
    status_code poll_status() const;
    // Sets the code and the message, then APPLICATION_ERROR.
    void set_failed(int application_error, const std::string& message);
    // Signalled once, when the call has completed.
    sync_event& completion_event() { return *sync_event_; }
    // The call sent, for wait to read its response itself; a call that
    // completes on a worker has none.
    void set_sent(connection_manager* manager, std::uint64_t connection_index, std::uint64_t event_id);

    std::atomic<status_code> status_{status::INACTIVE};
    std::string error_message_;
    int application_error_code_ = 0;
    std::int64_t deadline_ms_ = -1;
    std::unique_ptr<sync_event> sync_event_;
    connection_manager* manager_ = nullptr;
    std::uint64_t connection_index_ = 0;
    std::atomic<std::uint64_t> event_id_{0};  // 0 until sent
};

}  // namespace rpcz
