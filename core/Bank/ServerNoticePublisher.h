#pragma once

#include <cstdint>
#include <vector>

#include "API/Message/ServerMessages.pb.h"
#include "Engine/Context/Context.h"

namespace Quorvane {

// Where the performances' notices for clients go: the routing-loop report of
// a performance's mixer order (`performance_mixer_feedback`) and the
// synth-running notice of the performance selector (`synth_running_changed`),
// each one ServerPublishMessage. The RPC server side implements it and adds
// the implementation to the engine context as the component found as
// ServerNoticePublisher; with none added nothing is published.
//
// Threads: any control-side thread; never an audio thread.
class ServerNoticePublisher {
public:
    // The object id of server-wide notices.
    static constexpr std::int64_t kServerObjectId = 1;

    virtual ~ServerNoticePublisher() = default;

    // Whether notices go out now: the server runs and has not been stopped.
    virtual bool IsPublishing() const = 0;
    // Sends one notice to every subscribed client; dropped while not
    // publishing.
    virtual void PublishNotice(const ZarnProtocolMessage::ServerPublishMessage& message) = 0;

    // The context's publisher; null when none is installed.
    static ServerNoticePublisher* Find(const Context& context) { return context.GetComponent<ServerNoticePublisher>(); }

    // The routing loops of the performance whose object id is `objectId`:
    // one `performance_mixer_feedback` listing the feedback selectors' object
    // ids in order (also when the list is empty). False when nothing was
    // published (no publisher, or it does not publish now).
    static bool PublishPerformanceMixerFeedback(const Context& context, std::int64_t objectId,
                                                const std::vector<std::int64_t>& feedbackObjectIds);
    // `synth_running_changed` with the running flag, object id 1. False when
    // nothing was published.
    static bool PublishSynthRunningChanged(const Context& context, bool running);
};

inline bool ServerNoticePublisher::PublishPerformanceMixerFeedback(const Context& context, std::int64_t objectId,
                                                                   const std::vector<std::int64_t>& feedbackObjectIds)
{
    ServerNoticePublisher* publisher = Find(context);
    if (publisher == nullptr || !publisher->IsPublishing())
        return false;
    ZarnProtocolMessage::ServerPublishMessage message;
    message.set_object_id(objectId);
    ZarnProtocolMessage::NotifyPerformanceMixerFeedback* feedback = message.mutable_performance_mixer_feedback();
    for (const std::int64_t id : feedbackObjectIds)
        feedback->add_feedback_object_id(id);
    publisher->PublishNotice(message);
    return true;
}

inline bool ServerNoticePublisher::PublishSynthRunningChanged(const Context& context, bool running)
{
    ServerNoticePublisher* publisher = Find(context);
    if (publisher == nullptr || !publisher->IsPublishing())
        return false;
    ZarnProtocolMessage::ServerPublishMessage message;
    message.set_object_id(kServerObjectId);
    message.mutable_synth_running_changed()->set_running(running);
    publisher->PublishNotice(message);
    return true;
}

} // namespace Quorvane
