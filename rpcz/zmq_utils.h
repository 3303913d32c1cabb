#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zmq.hpp>

namespace rpcz {

class closure;

// An ordered list of owned ZeroMQ messages; destroying the vector closes and
// frees every message. Sending a vector moves each message's content out.
class message_vector {
public:
    message_vector() = default;
    message_vector(message_vector&&) = default;
    message_vector& operator=(message_vector&&) = default;
    message_vector(const message_vector&) = delete;
    message_vector& operator=(const message_vector&) = delete;

    std::size_t size() const { return messages_.size(); }
    bool empty() const { return messages_.empty(); }
    zmq::message_t& operator[](std::size_t index) { return messages_[index]; }
    const zmq::message_t& operator[](std::size_t index) const { return messages_[index]; }

    // Takes ownership of a heap message (its content moves into the vector
    // and the object is deleted).
    void push_back(zmq::message_t* message);
    void push_back(zmq::message_t&& message) { messages_.push_back(std::move(message)); }
    void clear() { messages_.clear(); }

private:
    std::vector<zmq::message_t> messages_;
};

// Send functions. `flags` is 0 or ZMQ_SNDMORE (ZMQ_DONTWAIT may be added).
// A send that a signal interrupts is repeated; each returns false when the
// socket would block (EAGAIN) and raises zmq::error_t on any other failure.
bool send_empty_message(zmq::socket_t& socket, int flags = 0);
bool send_char(zmq::socket_t& socket, char value, int flags = 0);
bool send_string(zmq::socket_t& socket, std::string_view text, int flags = 0);
// 8 bytes in the host's byte order.
bool send_uint64(zmq::socket_t& socket, std::uint64_t value, int flags = 0);
// Sends the message's content; the message is left empty.
bool send_message(zmq::socket_t& socket, zmq::message_t& message, int flags = 0);
// Every part but the last goes with ZMQ_SNDMORE added to `flags`. A part
// that would block is skipped and the next one is sent; the result is false
// when any part was skipped.
bool write_vector_to_socket(zmq::socket_t& socket, message_vector& data, int flags = 0);
// A pointer frame: the closure's address in 8 bytes. In-process only.
bool send_pointer(zmq::socket_t& socket, closure* pointer, int flags = 0);

// Receives one message part. True on success, false on EAGAIN or EINTR;
// zmq::error_t otherwise.
bool receive_message(zmq::socket_t& socket, zmq::message_t* message, int flags = 0);

std::string message_to_string(const zmq::message_t& message);
zmq::message_t* string_to_message(std::string_view text);

// The frame's bytes as a value of T (for example the 8 bytes of an index).
// The frame must hold exactly sizeof(T) bytes.
template <typename T>
T interpret_message(const zmq::message_t& message) {
    T value;
    std::memcpy(&value, message.data(), sizeof(T));
    return value;
}

// ZeroMQ hands a frame from one thread to another through its own lock-free
// pipes and, between the two ends of a TCP connection in one process,
// through the kernel, neither of which ThreadSanitizer can see into
// (Debian's libzmq is not instrumented). Every frame sent and received here
// tells it about the hand-off:
//  - handoff_release / handoff_acquire: on an address, for the objects and
//    pointers of ours that a frame carries (the same address on both
//    sides);
//  - handoff_release_frame / handoff_acquire_frame: on the frame's bytes,
//    for the frame itself, which reaches the receiver as a copy (small frames
//    in process, every frame over TCP): the sync object is one of a fixed
//    set picked by the size and the bytes, so the sender's release and the
//    receiver's acquire of the same bytes meet. Two frames of other bytes
//    may share a sync object; that only orders more than the program does.
// Nothing in other builds.
#if defined(__SANITIZE_THREAD__)
#define RPCZ_TSAN_HANDOFF 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RPCZ_TSAN_HANDOFF 1
#endif
#endif
#if defined(RPCZ_TSAN_HANDOFF)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
inline void handoff_release(const void* address) { __tsan_release(const_cast<void*>(address)); }
inline void handoff_acquire(const void* address) { __tsan_acquire(const_cast<void*>(address)); }
namespace internal {
// The sync object of a frame's bytes: FNV-1a over the size, the first and
// the last 64 bytes.
inline void* frame_sync_object(const void* data, std::size_t size) {
    static char slots[4096];
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint64_t hash = 14695981039346656037ull ^ size;
    const auto mix = [&hash](unsigned char byte) { hash = (hash ^ byte) * 1099511628211ull; };
    for (std::size_t i = 0; i < size && i < 64; ++i) mix(bytes[i]);
    for (std::size_t i = size > 128 ? size - 64 : (size > 64 ? 64 : size); i < size; ++i) mix(bytes[i]);
    return &slots[hash % sizeof slots];
}
}  // namespace internal
inline void handoff_release_frame(const void* data, std::size_t size) {
    if (size != 0) __tsan_release(internal::frame_sync_object(data, size));
}
inline void handoff_acquire_frame(const void* data, std::size_t size) {
    if (size != 0) __tsan_acquire(internal::frame_sync_object(data, size));
}
#else
inline void handoff_release(const void*) {}
inline void handoff_acquire(const void*) {}
inline void handoff_release_frame(const void*, std::size_t) {}
inline void handoff_acquire_frame(const void*, std::size_t) {}
#endif

// The closure address of a pointer frame.
closure* message_to_pointer(const zmq::message_t& message);

// True when the frame holds exactly 8 bytes.
inline bool is_uint64_frame(const zmq::message_t& message) { return message.size() == sizeof(std::uint64_t); }

// Object frames (in-process only): the frame's data is a heap copy of the
// object, which ZeroMQ destroys through the frame's release function when
// the last holder closes the frame, on whatever thread that is. A receiver
// copies the object out with object_from_message, naming the same type.
namespace internal {
template <typename T>
void release_object(void* data, void*) {
    handoff_acquire(data);
    delete static_cast<T*>(data);
}
}  // namespace internal

template <typename T>
zmq::message_t* object_to_message(const T& object) {
    T* copy = new T(object);
    handoff_release(copy);
    return new zmq::message_t(copy, sizeof(T), &internal::release_object<T>, nullptr);
}

template <typename T>
bool send_object(zmq::socket_t& socket, const T& object, int flags = 0) {
    T* copy = new T(object);
    handoff_release(copy);
    zmq::message_t message(copy, sizeof(T), &internal::release_object<T>, nullptr);
    return send_message(socket, message, flags);
}

template <typename T>
T object_from_message(const zmq::message_t& message) {
    handoff_acquire(message.data());
    return *static_cast<const T*>(message.data());
}

// An int option of 4 bytes; zmq::error_t on failure.
void set_int_option(zmq::socket_t& socket, int option, int value);
void set_int64_option(zmq::socket_t& socket, int option, std::int64_t value);
// True when the last part received on the socket has more parts after it.
bool has_more_parts(zmq::socket_t& socket);

// Wall-clock time in milliseconds since the epoch (seconds * 1000 +
// microseconds / 1000).
std::uint64_t zclock_time();

}  // namespace rpcz
