/*
 * Keeps the newest list of feedback object ids from the server messages and hands each new list to
 * the listeners, from construction to destruction.
 */
#include "API/Client/RemotePerformanceMixerFeedback.h"

#include "API/Client/Client.h"
#include "API/Message/ServerMessages.pb.h"

namespace Quorvane {

RemotePerformanceMixerFeedback::RemotePerformanceMixerFeedback(Client& client) : mClient(client)
{
    mClient.AddServerMessageListener(1, this);
}

RemotePerformanceMixerFeedback::~RemotePerformanceMixerFeedback()
{
    mClient.RemoveServerMessageListener(1, this);
}

void RemotePerformanceMixerFeedback::HandleServerMessage(const ZarnProtocolMessage::ServerPublishMessage& message)
{
    if (message.server_message_type_case()
        != ZarnProtocolMessage::ServerPublishMessage::kPerformanceMixerFeedback)
        return;
    const auto& ids = message.performance_mixer_feedback().feedback_object_id();
    std::vector<std::int64_t> current(ids.begin(), ids.end());
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // mMutex covers only the assignment. The listeners get the local copy after it is
        // released, so a callback may call GetFeedbackObjectIds without locking the same mutex
        // twice.
        mFeedbackObjectIds = current;
    }
    mListeners.Call(&Listener::MixerFeedbackChanged, current);
}

std::vector<std::int64_t> RemotePerformanceMixerFeedback::GetFeedbackObjectIds() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mFeedbackObjectIds;
}

} // namespace Quorvane
