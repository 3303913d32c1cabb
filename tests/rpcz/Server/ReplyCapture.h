#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "rpcz/reply.h"
#include "rpcz/server_channel.h"

#include <google/protobuf/message.h>

namespace Quorvane::Testing {

// What a service method answered through a reply made by ReplyCapture.
struct CapturedAnswer {
    int sends = 0;
    std::string payload;  // the serialised response of the last send
    int applicationError = 0;
};

// A channel that records the answer instead of sending it; it tells the
// connection `peer` as its peer key.
class CapturingChannel : public rpcz::server_channel {
public:
    explicit CapturingChannel(std::shared_ptr<CapturedAnswer> answer, std::string peer = {})
        : mAnswer(std::move(answer)), mPeer(std::move(peer))
    {
    }
    void send(const google::protobuf::Message& response) override
    {
        ++mAnswer->sends;
        mAnswer->payload = response.SerializeAsString();
    }
    void send_error(int applicationError, const std::string&) override
    {
        ++mAnswer->sends;
        mAnswer->applicationError = applicationError;
    }
    void send_raw(const char* data, std::size_t size) override
    {
        ++mAnswer->sends;
        mAnswer->payload.assign(data, size);
    }
    std::string peer_key() const override { return mPeer; }

private:
    std::shared_ptr<CapturedAnswer> mAnswer;
    const std::string mPeer;
};

// Calls `method` of `service` with `request` as if it came over connection
// `peer` and returns the one response it sent (a test failure when it
// answered other than once).
template <class Response, class Service, class Request>
Response CallFrom(const std::string& peer, Service& service,
                  void (Service::*method)(const Request&, rpcz::reply<Response>), const Request& request)
{
    auto answer = std::make_shared<CapturedAnswer>();
    (service.*method)(request, rpcz::reply<Response>(new CapturingChannel(answer, peer)));
    EXPECT_EQ(answer->sends, 1) << "a request is answered exactly once";
    Response response;
    EXPECT_TRUE(response.ParseFromString(answer->payload));
    return response;
}

// CallFrom a connection that is not known (an empty peer key).
template <class Response, class Service, class Request>
Response Call(Service& service, void (Service::*method)(const Request&, rpcz::reply<Response>), const Request& request)
{
    return CallFrom(std::string(), service, method, request);
}

} // namespace Quorvane::Testing
