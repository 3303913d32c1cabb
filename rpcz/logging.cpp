#include "rpcz/logging.h"

#include <cstdlib>
#include <google/protobuf/stubs/common.h>
#include <google/protobuf/stubs/logging.h>

namespace rpcz {
namespace internal {

fatal_message::~fatal_message() {
    try {
        // With exceptions enabled protobuf throws after logging a fatal
        // message; nothing must be able to catch it, so it ends here.
        ::google::protobuf::internal::LogFinisher() =
            ::google::protobuf::internal::LogMessage(::google::protobuf::LOGLEVEL_FATAL, source_, line_)
            << text_.str();
    } catch (...) {
    }
    std::abort();
}

}  // namespace internal
}  // namespace rpcz
