#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "rpcz/server_channel.h"

namespace rpcz {

// The answer of one request, handed to a typed service method. It owns the
// request's channel: send or send_error answers through it, deletes it and
// marks the reply replied; a reply answers once, later calls do nothing.
//
// A reply is a small value: copies share the channel and the replied flag,
// so a method may keep a copy and answer later, on any thread. When the
// last copy goes without having answered, the channel is deleted and the
// caller is left to its deadline.
template <typename MessageType>
class reply {
public:
    // Takes ownership of the channel.
    explicit reply(server_channel* channel) : state_(std::make_shared<state>(channel)) {}

    // Raises rpcz::invalid_message_error when the response does not
    // serialise; the reply then stays unanswered.
    void send(const MessageType& response) const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->replied) return;
        state_->channel->send(response);
        state_->finish();
    }

    void send_error(int application_error, const std::string& error_message = "") const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->replied) return;
        state_->channel->send_error(application_error, error_message);
        state_->finish();
    }

    bool replied() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->replied;
    }

    // The channel's peer_key, also after the reply has gone.
    const std::string& peer_key() const { return state_->peer; }

private:
    struct state {
        explicit state(server_channel* c) : channel(c), peer(c != nullptr ? c->peer_key() : std::string()) {}
        ~state() { delete channel; }
        state(const state&) = delete;
        state& operator=(const state&) = delete;

        void finish() {
            delete channel;
            channel = nullptr;
            replied = true;
        }

        std::mutex mutex;
        server_channel* channel;
        const std::string peer;
        bool replied = false;
    };

    std::shared_ptr<state> state_;
};

}  // namespace rpcz
