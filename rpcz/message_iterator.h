#pragma once

#include <cstddef>
#include <zmq.hpp>

namespace rpcz {

class message_vector;

// Reads the parts of one multipart message, one by one: from a socket, or
// from frames already read (a message that the broker took off a socket
// and handed to a worker). When the iterator goes, it receives and drops
// whatever is left of a socket's message, so the next reader starts at a
// message boundary. Not copyable; it belongs to the thread that reads.
class message_iterator {
public:
    explicit message_iterator(zmq::socket_t& socket) : socket_(&socket) {}
    // With `has_more` false, an iterator already at the end of a message: it
    // reads nothing (for a callback that is handed no frames).
    message_iterator(zmq::socket_t& socket, bool has_more) : socket_(&socket), has_more_(has_more) {}
    // The frames of `frames` from `first` on; they stay the caller's, and
    // next hands each one out in place.
    message_iterator(message_vector& frames, std::size_t first);
    ~message_iterator();
    message_iterator(const message_iterator&) = delete;
    message_iterator& operator=(const message_iterator&) = delete;

    // True while parts of the current message are left to read.
    bool has_more() const { return has_more_; }
    // Receives the next part (blocking; repeated when a signal interrupts
    // it) and returns it; the part stays valid until the next call.
    zmq::message_t& next();
    // Reads and drops the rest of the message.
    void drain();

private:
    zmq::socket_t* socket_ = nullptr;
    message_vector* frames_ = nullptr;
    std::size_t index_ = 0;
    zmq::message_t message_;
    bool has_more_ = true;
};

// Sends every remaining part of the iterator's message on `socket`, each
// with ZMQ_SNDMORE exactly when more parts follow it.
void forward_messages(message_iterator& iter, zmq::socket_t& socket);

}  // namespace rpcz
