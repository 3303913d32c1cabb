#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "rpcz/reply.h"
#include "rpcz/server_channel.h"

#include <google/protobuf/message.h>

namespace Quorvane::Testing {

// What a service method answered through a reply made by ReplyCapture. The
// answer may come from another thread after the method returned (a call
// queued behind another): its fields are written under the mutex, and
// WaitForSend waits for the first.
struct CapturedAnswer {
    int sends = 0;
    std::string payload;  // the serialised response of the last send
    int applicationError = 0;

    std::mutex mutex;
    std::condition_variable sent;

    // True once an answer came (false after 10 s without one).
    bool WaitForSend()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return sent.wait_for(lock, std::chrono::seconds(10), [this] { return sends > 0; });
    }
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
        std::string payload = response.SerializeAsString();
        std::lock_guard<std::mutex> lock(mAnswer->mutex);
        ++mAnswer->sends;
        mAnswer->payload = std::move(payload);
        mAnswer->sent.notify_all();
    }
    void send_error(int applicationError, const std::string&) override
    {
        std::lock_guard<std::mutex> lock(mAnswer->mutex);
        ++mAnswer->sends;
        mAnswer->applicationError = applicationError;
        mAnswer->sent.notify_all();
    }
    void send_raw(const char* data, std::size_t size) override
    {
        std::lock_guard<std::mutex> lock(mAnswer->mutex);
        ++mAnswer->sends;
        mAnswer->payload.assign(data, size);
        mAnswer->sent.notify_all();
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
    EXPECT_TRUE(answer->WaitForSend()) << "no answer within 10 s";
    std::lock_guard<std::mutex> lock(answer->mutex);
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
