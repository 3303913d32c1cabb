#pragma once

// The failure answers the service implementations share: an exception that
// reached a method is printed as an "ERROR: " line, and a response that
// cannot be sent is answered with RESULT_GENERIC_FAILURE alone.

#include "API/Message/QueryResult.pb.h"
#include "rpcz/reply.h"

namespace Quorvane {

// Prints the exception being handled as "ERROR: <service> <method>: <text>";
// call from inside a catch block.
void ReportServiceException(const char* service, const char* method);

// Sends `response`; when it cannot be sent, RESULT_GENERIC_FAILURE alone.
template <class Response>
void SendOrFail(const char* service, const char* method, const rpcz::reply<Response>& reply,
                const Response& response)
{
    try {
        reply.send(response);
        return;
    } catch (...) {
        ReportServiceException(service, method);
    }
    Response failure;
    failure.set_result(ZarnProtocolMessage::RESULT_GENERIC_FAILURE);
    try {
        reply.send(failure);
    } catch (...) {
        ReportServiceException(service, method);
    }
}

} // namespace Quorvane
