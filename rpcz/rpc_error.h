#pragma once

#include <stdexcept>
#include <string>

#include "rpcz/rpc.h"

namespace rpcz {

// A failed call as an exception: the status, error message and application
// error code copied from a completed rpc; what() is the rpc's to_string.
class rpc_error : public std::runtime_error {
public:
    explicit rpc_error(const rpc& rpc_)
        : std::runtime_error(rpc_.to_string()),
          status_(rpc_.get_status()),
          error_message_(rpc_.get_error_message()),
          application_error_code_(rpc_.get_application_error_code()) {}

    status_code get_status() const { return status_; }
    const std::string& get_error_message() const { return error_message_; }
    int get_application_error_code() const { return application_error_code_; }

private:
    status_code status_;
    std::string error_message_;
    int application_error_code_;
};

}  // namespace rpcz
