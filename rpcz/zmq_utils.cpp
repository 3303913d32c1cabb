/*
 * Wraps the ZeroMQ C calls for sending and receiving message parts, and turns their error codes
 * into a bool or an exception. The send functions build a message and pass it to send_raw, which
 * holds the retry loop and the thread hand-off marks; receive_message sets the matching marks on
 * the other side. The rest converts frames, sets socket options and reads the clock.
 */
#include "rpcz/zmq_utils.h"

#include <cerrno>
#include <sys/time.h>

namespace rpcz {

void message_vector::push_back(zmq::message_t* message) {
    messages_.push_back(std::move(*message));
    delete message;
}

namespace {

bool send_raw(zmq::socket_t& socket, zmq::message_t& message, int flags) {
    // The bytes reach the receiver by pointer or as a copy: see
    // handoff_release_frame.
    if (message.size() != 0) {
        // Both releases must come before the send: once zmq_msg_send succeeds, the message no
        // longer holds these bytes and the receiver may already be reading them.
        handoff_release(message.data());
        handoff_release_frame(message.data(), message.size());
    }
    for (;;) {
        if (zmq_msg_send(message.handle(), socket.handle(), flags) >= 0) return true;
        const int error = zmq_errno();
        if (error == EINTR) continue;
        // The message still holds its content here, so the caller can send it again.
        if (error == EAGAIN) return false;
        throw zmq::error_t(error);
    }
}

}  // namespace

bool send_empty_message(zmq::socket_t& socket, int flags) {
    zmq::message_t message;
    return send_raw(socket, message, flags);
}

bool send_char(zmq::socket_t& socket, char value, int flags) {
    zmq::message_t message(&value, 1);
    return send_raw(socket, message, flags);
}

bool send_string(zmq::socket_t& socket, std::string_view text, int flags) {
    zmq::message_t message(text.data(), text.size());
    return send_raw(socket, message, flags);
}

bool send_uint64(zmq::socket_t& socket, std::uint64_t value, int flags) {
    zmq::message_t message(&value, sizeof value);
    return send_raw(socket, message, flags);
}

bool send_message(zmq::socket_t& socket, zmq::message_t& message, int flags) {
    return send_raw(socket, message, flags);
}

bool write_vector_to_socket(zmq::socket_t& socket, message_vector& data, int flags) {
    bool all_sent = true;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const int part_flags = i + 1 < data.size() ? (flags | ZMQ_SNDMORE) : flags;
        if (!send_raw(socket, data[i], part_flags)) all_sent = false;
    }
    return all_sent;
}

bool send_pointer(zmq::socket_t& socket, closure* pointer, int flags) {
    // Marks the closure itself; the release inside send_raw covers only the 8 bytes that carry its
    // address.
    handoff_release(pointer);
    return send_uint64(socket, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer)), flags);
}

closure* message_to_pointer(const zmq::message_t& message) {
    closure* pointer =
        reinterpret_cast<closure*>(static_cast<std::uintptr_t>(interpret_message<std::uint64_t>(message)));
    handoff_acquire(pointer);
    return pointer;
}

bool receive_message(zmq::socket_t& socket, zmq::message_t* message, int flags) {
    if (zmq_msg_recv(message->handle(), socket.handle(), flags) >= 0) {
        if (message->size() != 0) {
            handoff_acquire(message->data());
            handoff_acquire_frame(message->data(), message->size());
        }
        return true;
    }
    const int error = zmq_errno();
    // An interrupted receive is not repeated, unlike a send: the caller gets false and decides
    // whether to try again.
    if (error == EAGAIN || error == EINTR) return false;
    throw zmq::error_t(error);
}

std::string message_to_string(const zmq::message_t& message) {
    return std::string(static_cast<const char*>(message.data()), message.size());
}

zmq::message_t* string_to_message(std::string_view text) {
    // The bytes are copied, so the text may go away; the caller owns the new message.
    return new zmq::message_t(text.data(), text.size());
}

void set_int_option(zmq::socket_t& socket, int option, int value) {
    if (zmq_setsockopt(socket.handle(), option, &value, sizeof value) != 0) throw zmq::error_t();
}

void set_int64_option(zmq::socket_t& socket, int option, std::int64_t value) {
    if (zmq_setsockopt(socket.handle(), option, &value, sizeof value) != 0) throw zmq::error_t();
}

bool has_more_parts(zmq::socket_t& socket) {
    int more = 0;
    std::size_t size = sizeof more;
    if (zmq_getsockopt(socket.handle(), ZMQ_RCVMORE, &more, &size) != 0) throw zmq::error_t();
    return more != 0;
}

std::uint64_t zclock_time() {
    timeval now;
    gettimeofday(&now, nullptr);
    // 5 s and 250999 us give 5250: the division drops the partial millisecond.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_usec) / 1000;
}

}  // namespace rpcz
