/*
 * Sends frames through connected in-process sockets and checks what arrives: the more flags, the
 * byte encodings, and objects or pointers that cross as frames. Failures come in two kinds: an
 * operation that would block returns false, any other tested here throws with its error number.
 * The iterator test joins two socket pairs to check both dropping and forwarding of parts.
 */
#include "rpcz/zmq_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rpcz/closure.h"
#include "rpcz/message_iterator.h"

namespace rpcz {
namespace {

// Two connected sockets with a context of their own, so inproc names can't clash between pairs.
// The context is declared first: it must exist before the sockets are built and outlive them on
// destruction.
struct socket_pair {
    explicit socket_pair(const std::string& name) : in(context, ZMQ_PAIR), out(context, ZMQ_PAIR) {
        in.bind("inproc://" + name);
        out.connect("inproc://" + name);
    }
    zmq::context_t context;
    zmq::socket_t in;
    zmq::socket_t out;
};

// Receives one whole message: each part with whether more followed it.
std::vector<std::pair<std::string, bool>> receive_parts(zmq::socket_t& socket) {
    std::vector<std::pair<std::string, bool>> parts;
    bool more = true;
    while (more) {
        zmq::message_t m;
        EXPECT_TRUE(receive_message(socket, &m));
        // The flag belongs to the part just received, so it has to be read before the next
        // receive.
        more = has_more_parts(socket);
        parts.emplace_back(message_to_string(m), more);
    }
    return parts;
}

TEST(ZmqUtils, MessageVectorSetsSendMoreOnAllButTheLastPart) {
    socket_pair pair("utils-vector");
    message_vector v;
    v.push_back(string_to_message("a"));
    v.push_back(string_to_message("bb"));
    v.push_back(zmq::message_t(std::string("ccc")));
    ASSERT_TRUE(write_vector_to_socket(pair.out, v));
    const auto parts = receive_parts(pair.in);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], (std::pair<std::string, bool>{"a", true}));
    EXPECT_EQ(parts[1], (std::pair<std::string, bool>{"bb", true}));
    EXPECT_EQ(parts[2], (std::pair<std::string, bool>{"ccc", false}));
}

TEST(ZmqUtils, FrameEncodings) {
    socket_pair pair("utils-frames");
    send_empty_message(pair.out, ZMQ_SNDMORE);
    send_char(pair.out, 0x12, ZMQ_SNDMORE);
    // On a little-endian host the lowest byte, 08, leads in the frame. The integer is sent in host
    // order, so both ends need the same endianness.
    send_uint64(pair.out, 0x0102030405060708ULL, ZMQ_SNDMORE);
    send_string(pair.out, "tcp://x", 0);
    const auto parts = receive_parts(pair.in);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].first, "");
    EXPECT_EQ(parts[1].first, "\x12");
    EXPECT_EQ(parts[2].first, std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));  // little-endian host
    EXPECT_EQ(parts[3].first, "tcp://x");
}

// `live` is constructions minus destructions. Declaring the copy constructor suppresses the
// implicit move, so a copy made inside send_object can't escape the count.
struct counted {
    static int live;
    int value;
    explicit counted(int v) : value(v) { ++live; }
    counted(const counted& other) : value(other.value) { ++live; }
    ~counted() { --live; }
};
int counted::live = 0;

TEST(ZmqUtils, ObjectFrameOwnershipPassesWithTheFrame) {
    socket_pair pair("utils-object");
    {
        counted original(42);
        ASSERT_TRUE(send_object(pair.out, original));
        // The original and the copy that travels in the frame. The copy must not depend on the
        // original, which dies at the end of this block.
        EXPECT_EQ(counted::live, 2);
    }
    EXPECT_EQ(counted::live, 1);  // the frame's heap copy
    {
        zmq::message_t frame;
        ASSERT_TRUE(receive_message(pair.in, &frame));
        EXPECT_EQ(object_from_message<counted>(frame).value, 42);
    }
    // Receiving the frame hands over the duty to free the object: once the block that read it has
    // ended, nothing may be left alive.
    EXPECT_EQ(counted::live, 0);
}

TEST(ZmqUtils, PointerFrameCarriesTheClosureAddress) {
    socket_pair pair("utils-pointer");
    bool ran = false;
    closure* c = new_callback([&] { ran = true; });
    send_pointer(pair.out, c);
    zmq::message_t frame;
    ASSERT_TRUE(receive_message(pair.in, &frame));
    ASSERT_EQ(frame.size(), 8u);
    // The address is compared before it is followed, so a damaged frame ends the test here instead
    // of running through a wild pointer.
    ASSERT_EQ(message_to_pointer(frame), c);
    message_to_pointer(frame)->run();
    EXPECT_TRUE(ran);
}

TEST(ZmqUtils, WouldBlockIsFalseNotAnError) {
    zmq::context_t context;
    zmq::socket_t dealer(context, ZMQ_DEALER);  // no peer: a send would block
    EXPECT_FALSE(send_string(dealer, "x", ZMQ_DONTWAIT));
    zmq::message_t m;
    EXPECT_FALSE(receive_message(dealer, &m, ZMQ_DONTWAIT));
}

TEST(ZmqUtils, OtherFailuresRaiseTheErrorNumber) {
    zmq::context_t context;
    zmq::socket_t sub(context, ZMQ_SUB);
    try {
        send_string(sub, "x");  // a SUB socket cannot send
        // Without this a send that raised nothing would let the test pass.
        FAIL();
    } catch (const zmq::error_t& e) {
        EXPECT_EQ(e.num(), ENOTSUP);
    }
}

TEST(MessageIterator, DropsTheRestOfAMessageAndForwardsWithItsFlags) {
    socket_pair source("iterator-source");
    socket_pair target("iterator-target");
    for (const char* first : {"one", "two"}) {
        send_string(source.out, first, ZMQ_SNDMORE);
        send_string(source.out, "x", ZMQ_SNDMORE);
        send_string(source.out, "y", 0);
    }
    {
        // Only "one" is read from the first message. Leaving the block must discard its x and y,
        // or the next iterator would start in the middle of that message.
        message_iterator iter(source.in);
        EXPECT_EQ(message_to_string(iter.next()), "one");
        EXPECT_TRUE(iter.has_more());
    }
    message_iterator iter(source.in);
    EXPECT_EQ(message_to_string(iter.next()), "two");
    // Forwarding starts after "two", which was already taken, so the target receives two parts,
    // and y still ends the message.
    forward_messages(iter, target.out);
    EXPECT_FALSE(iter.has_more());
    const auto parts = receive_parts(target.in);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], (std::pair<std::string, bool>{"x", true}));
    EXPECT_EQ(parts[1], (std::pair<std::string, bool>{"y", false}));
}

}  // namespace
}  // namespace rpcz
