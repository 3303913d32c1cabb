#pragma once

#include <sstream>
#include <string>

namespace rpcz {
namespace internal {

// Collects the text of a failed check and, when destroyed, writes it through
// protobuf's log facility at the fatal level with the source name and line,
// then ends the process. Use it only through the RPCZ_CHECK macros.
class fatal_message {
public:
    fatal_message(const char* source, int line) : source_(source), line_(line) {}
    fatal_message(const fatal_message&) = delete;
    fatal_message& operator=(const fatal_message&) = delete;
    ~fatal_message();  // never returns

    std::ostream& stream() { return text_; }

private:
    const char* source_;
    int line_;
    std::ostringstream text_;
};

}  // namespace internal
}  // namespace rpcz

// Fatal checks of the layer: "CHECK failed: " with the expression, then any
// text streamed after the macro. A source file defines RPCZ_LOG_SOURCE (for
// example "rpcz/reactor") before using them.
#define RPCZ_CHECK(expression)                                            \
    if (expression) {                                                     \
    } else                                                                \
        ::rpcz::internal::fatal_message(RPCZ_LOG_SOURCE, __LINE__).stream() \
            << "CHECK failed: " #expression ": "

#define RPCZ_CHECK_EQ(a, b) RPCZ_CHECK((a) == (b))
#define RPCZ_CHECK_NE(a, b) RPCZ_CHECK((a) != (b))
