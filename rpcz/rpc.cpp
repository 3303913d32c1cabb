#include "rpcz/rpc.h"

#include "rpcz/logging.h"
#include "rpcz/sync_event.h"

#define RPCZ_LOG_SOURCE "rpcz/rpc"

namespace rpcz {

rpc::rpc() : sync_event_(std::make_unique<sync_event>()) {}

rpc::~rpc() = default;

int rpc::wait() {
    const status_code status = get_status();
    RPCZ_CHECK_NE(status, status::INACTIVE) << "Request must be sent before calling wait()";
    sync_event_->wait();
    return 0;
}

std::string rpc::to_string() const {
    const status_code status = get_status();
    std::string text = "status: ";
    text.append(rpc_response_header::status_code_Name(status));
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
    set_status(status::APPLICATION_ERROR);
}

}  // namespace rpcz
