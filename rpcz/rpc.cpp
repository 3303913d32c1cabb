/*
 * Waits for, polls and describes the outcome of one client call. Once set_sent has stored a
 * nonzero event id, wait and poll_status let the manager read the connection on the calling
 * thread. Without an id, wait only blocks on sync_event_ until another thread signals it.
 */
#include "rpcz/rpc.h"

#include "rpcz/connection_manager.h"
#include "rpcz/logging.h"
#include "rpcz/sync_event.h"

#define RPCZ_LOG_SOURCE "rpcz/rpc"

namespace rpcz {

rpc::rpc() : sync_event_(std::make_unique<sync_event>()) {}

rpc::~rpc() = default;

int rpc::wait() {
    const status_code status = get_status();
    RPCZ_CHECK_NE(status, status::INACTIVE) << "Request must be sent before calling wait()";
    // A completed call touches its manager no more.
    const std::uint64_t event_id = event_id_.load(std::memory_order_acquire);
    if (status == status::ACTIVE && event_id != 0)
        manager_->wait_for_response(connection_index_, event_id, *sync_event_);
    sync_event_->wait();
    return 0;
}

status_code rpc::poll_status() const {
    const std::uint64_t event_id = event_id_.load(std::memory_order_acquire);
    if (event_id != 0) manager_->poll_response(connection_index_, *sync_event_);
    // Loaded afresh, since poll_response may just have completed the call.
    return status_.load(std::memory_order_acquire);
}

void rpc::set_sent(connection_manager* manager, std::uint64_t connection_index, std::uint64_t event_id) {
    manager_ = manager;
    connection_index_ = connection_index;
    // Stored last, with release: a thread that acquires a nonzero id also sees the two plain
    // fields above.
    event_id_.store(event_id, std::memory_order_release);
}

std::string rpc::to_string() const {
    const status_code status = get_status();
    std::string text = "status: ";
    text.append(rpc_response_header::status_code_Name(status));
    // Code 7 with the message "busy" gives "status: APPLICATION_ERROR(7): busy".
    if (status == status::APPLICATION_ERROR) {
        text.push_back('(');
        text.append(std::to_string(application_error_code_));
        text.push_back(')');
    }
    if (!error_message_.empty()) {
        text.append(": ");
        text.append(error_message_);
    }
    return text;
}

void rpc::set_failed(int application_error, const std::string& message) {
    application_error_code_ = application_error;
    error_message_ = message;
    // The status goes last, so that a thread seeing the final state also sees the code and
    // message.
    set_status(status::APPLICATION_ERROR);
}

}  // namespace rpcz
