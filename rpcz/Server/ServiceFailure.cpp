/*
 * Writes the exception being handled to stderr, under the service and method names.
 */
#include "rpcz/Server/ServiceFailure.h"

#include <cstdio>
#include <exception>
#include <string>

#include "rpcz/Server/Utf8Text.h"

namespace Quorvane {

void ReportServiceException(const char* service, const char* method)
{
    std::string text;
    try {
        // Rethrown to learn its type; outside a catch block this would end the program through
        // std::terminate.
        throw;
    } catch (const std::exception& error) {
        text = error.what();
    } catch (...) {
        text = "an exception of unknown type";
    }
    std::fprintf(stderr, "ERROR: %s %s: %s\n", service, method, MakeValidUtf8(text).c_str());
}

} // namespace Quorvane
