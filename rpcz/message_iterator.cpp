/*
 * Walks the parts of one multipart message taken from either a frame vector or a socket; a
 * non-null frames_ selects the vector. Both paths keep has_more_ current, and drain and
 * forward_messages loop on it.
 */
#include "rpcz/message_iterator.h"

#include "rpcz/zmq_utils.h"

namespace rpcz {

message_iterator::message_iterator(message_vector& frames, std::size_t first)
    : frames_(&frames), index_(first), has_more_(first < frames.size()) {}

message_iterator::~message_iterator() {
    try {
        drain();
    } catch (const zmq::error_t&) {
        // The context is going away; nothing is left to read.
    }
}

zmq::message_t& message_iterator::next() {
    if (frames_ != nullptr) {
        if (index_ >= frames_->size()) {
            // Past the end: an empty part, as a message without more.
            message_.rebuild();
            has_more_ = false;
            return message_;
        }
        zmq::message_t& part = (*frames_)[index_++];
        // With 3 frames and a start at 1, the second call returns frame 2, leaves index_ at 3 and
        // clears has_more_.
        has_more_ = index_ < frames_->size();
        return part;
    }
    message_.rebuild();
    while (!receive_message(*socket_, &message_)) {
    }
    has_more_ = has_more_parts(*socket_);
    return message_;
}

void message_iterator::drain() {
    if (frames_ != nullptr) {
        index_ = frames_->size();
        has_more_ = false;
        return;
    }
    while (has_more_) next();
}

void forward_messages(message_iterator& iter, zmq::socket_t& socket) {
    while (iter.has_more()) {
        // Read the part first: has_more speaks of what follows it, which decides its ZMQ_SNDMORE
        // flag.
        zmq::message_t& part = iter.next();
        send_message(socket, part, iter.has_more() ? ZMQ_SNDMORE : 0);
    }
}

}  // namespace rpcz
