#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "API/Client/ServerMessageListener.h"
#include "Parameter/Descriptors/LockedListenerList.h"

namespace Quorvane {

class Client;

// The instrument's performance mixer feedback: the objects of the last
// NotifyPerformanceMixerFeedback (ids, duplicates and order kept), handed
// to the listeners on the client thread. Made at each join, deleted at each
// teardown.
class RemotePerformanceMixerFeedback : public ServerMessageListener {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void MixerFeedbackChanged(const std::vector<std::int64_t>& objectIds) = 0;
    };

    explicit RemotePerformanceMixerFeedback(Client& client);
    ~RemotePerformanceMixerFeedback() override;

    void HandleServerMessage(const ZarnProtocolMessage::ServerPublishMessage& message) override;

    void AddListener(Listener* listener) { mListeners.Add(listener); }
    // Waits for a call of the listener running on the client thread.
    void RemoveListener(Listener* listener) { mListeners.RemoveAndWait(listener); }
    // A copy of the current list, for any thread.
    std::vector<std::int64_t> GetFeedbackObjectIds() const;

private:
    Client& mClient;
    LockedListenerList<Listener> mListeners;
    mutable std::mutex mMutex;
    std::vector<std::int64_t> mFeedbackObjectIds;
};

} // namespace Quorvane
