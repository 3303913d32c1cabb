#pragma once

#include <cstdint>
#include <exception>
#include <memory>

#include "API/Client/PendingClientCalls.h"
#include "API/Message/QueryResult.pb.h"
#include "rpcz/closure.h"

namespace Quorvane {

// True when a blocking stub call came back with an answer; false when the
// stub is missing (before the first join) or the call threw (a failed
// status, the deadline, a broken connection).
template <class Stub, class Request, class Response>
bool CallStub(Stub* stub, void (Stub::*method)(const Request&, Response*, std::int64_t), const Request& request,
              Response& response, int deadlineMs)
{
    if (stub == nullptr)
        return false;
    try {
        (stub->*method)(request, &response, deadlineMs);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// CallStub and an answer whose result is RESULT_OK.
template <class Stub, class Request, class Response>
bool CallStubOk(Stub* stub, void (Stub::*method)(const Request&, Response*, std::int64_t), const Request& request,
                Response& response, int deadlineMs)
{
    return CallStub(stub, method, request, response, deadlineMs)
        && response.result() == ZarnProtocolMessage::RESULT_OK;
}

// An asynchronous call whose answer nobody reads: its record lives in the
// client's pending calls until the RPC layer has completed it.
template <class Stub, class Request, class Response>
void CallStubWithoutAnswer(PendingClientCalls& pending, Stub* stub,
                           void (Stub::*method)(const Request&, Response*, rpcz::rpc*, rpcz::closure*),
                           const Request& request, int deadlineMs)
{
    if (stub == nullptr)
        return;
    class Record : public PendingClientCalls::Call {
    protected:
        void Deliver(bool) override {}
    };
    const auto record = std::make_shared<Record>();
    record->Rpc().set_deadline_ms(deadlineMs);
    rpcz::closure* done = pending.Add(record, /*edit=*/true);
    try {
        (stub->*method)(request, nullptr, &record->Rpc(), done);
    } catch (const std::exception&) {
        pending.Abandon(record);
        delete done;
    }
}

} // namespace Quorvane
