#pragma once

#include <mutex>
#include <vector>

#include "Bank/ServerNoticePublisher.h"

namespace Quorvane::Testing {

// A notice publisher that keeps what it is given (any thread). While
// `publishing` is false it counts as a stopped server.
class ServerNoticePublisherCapture : public ServerNoticePublisher {
public:
    using Message = ZarnProtocolMessage::ServerPublishMessage;

    bool IsPublishing() const override { return publishing; }
    void PublishNotice(const Message& message) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mMessages.push_back(message);
    }

    std::vector<Message> GetMessages()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mMessages;
    }
    // The captured messages of one case.
    std::vector<Message> GetMessages(Message::ServerMessageTypeCase which)
    {
        std::vector<Message> found;
        for (const Message& message : GetMessages()) {
            if (message.server_message_type_case() == which)
                found.push_back(message);
        }
        return found;
    }

    // Adds a capture to `context` as its notice publisher (owned by the
    // context from then on).
    static ServerNoticePublisherCapture& Install(Context& context)
    {
        return context.GetComponents().Adopt<ServerNoticePublisher>(std::make_unique<ServerNoticePublisherCapture>());
    }

    bool publishing = true;

private:
    std::mutex mMutex;
    std::vector<Message> mMessages;
};

} // namespace Quorvane::Testing
