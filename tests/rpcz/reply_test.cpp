/*
 * Checks how a reply owns its server_channel from the first copy to the last. Each test hands a
 * recording_channel to an echo_reply and reads the outcome from a record on its own stack, because
 * the channel is deleted by a successful answer or with the last copy. Once an answer has gone
 * out, later ones are dropped; a send that throws leaves the reply open for another answer.
 */
#include "rpcz/reply.h"

#include <gtest/gtest.h>

#include <string>

#include "rpcz/invalid_message_error.h"
#include "rpcz/TestServices.pb.h"

namespace rpcz {
namespace {

// Must outlive the channel that writes to it, so declare it before the reply: the destructor sets
// deleted through a reference.
struct record {
    int sends = 0;
    int errors = 0;
    int code = 0;
    std::string text;
    bool deleted = false;
    bool fail_next_send = false;
};

class recording_channel : public server_channel {
public:
    explicit recording_channel(record& r) : record_(r) {}
    ~recording_channel() override { record_.deleted = true; }
    void send(const google::protobuf::Message&) override {
        // Fails once: the flag is cleared before the throw, so a later send goes through, and only
        // completed sends are counted.
        if (record_.fail_next_send) {
            record_.fail_next_send = false;
            throw invalid_message_error("Invalid response message");
        }
        ++record_.sends;
    }
    void send_error(int code, const std::string& text) override {
        ++record_.errors;
        record_.code = code;
        record_.text = text;
    }
    void send_raw(const char*, std::size_t) override { ++record_.sends; }
    std::string peer_key() const override { return "peer"; }

private:
    record& record_;
};

using echo_reply = reply<rpcz_test::EchoResponse>;

TEST(Reply, SendAnswersOnceAndDeletesTheChannel) {
    record r;
    echo_reply answer(new recording_channel(r));
    EXPECT_FALSE(answer.replied());
    answer.send(rpcz_test::EchoResponse());
    EXPECT_TRUE(answer.replied());
    EXPECT_TRUE(r.deleted);
    answer.send(rpcz_test::EchoResponse());
    answer.send_error(-7, "late");
    EXPECT_EQ(r.sends, 1);
    EXPECT_EQ(r.errors, 0);
}

TEST(Reply, PeerKeyOutlivesTheChannel) {
    record r;
    echo_reply answer(new recording_channel(r));
    EXPECT_EQ(answer.peer_key(), "peer");
    answer.send(rpcz_test::EchoResponse());
    EXPECT_EQ(answer.peer_key(), "peer");
}

TEST(Reply, SendErrorPassesCodeAndText) {
    record r;
    echo_reply answer(new recording_channel(r));
    answer.send_error(12, "twelve");
    EXPECT_TRUE(answer.replied());
    EXPECT_TRUE(r.deleted);
    EXPECT_EQ(r.code, 12);
    EXPECT_EQ(r.text, "twelve");
}

TEST(Reply, CopiesShareTheChannel) {
    record r;
    record other;
    echo_reply first(new recording_channel(r));
    {
        echo_reply kept = first;
        // The assignment drops first's share of r's channel while kept still holds it; the send on
        // kept then deletes it, and first answers through other.
        first = echo_reply(new recording_channel(other));  // the first copy lets go
        EXPECT_FALSE(r.deleted);
        kept.send(rpcz_test::EchoResponse());
        EXPECT_TRUE(r.deleted);
        EXPECT_TRUE(kept.replied());
        first.send(rpcz_test::EchoResponse());
    }
    EXPECT_EQ(r.sends, 1);
    EXPECT_EQ(other.sends, 1);
}

TEST(Reply, LastCopyGoneUnansweredDeletesTheChannel) {
    record r;
    {
        echo_reply answer(new recording_channel(r));
        echo_reply copy = answer;
        (void)copy;
    }
    EXPECT_TRUE(r.deleted);
    EXPECT_EQ(r.sends + r.errors, 0);
}

TEST(Reply, FailedSendLeavesTheReplyUnanswered) {
    record r;
    r.fail_next_send = true;
    echo_reply answer(new recording_channel(r));
    EXPECT_THROW(answer.send(rpcz_test::EchoResponse()), invalid_message_error);
    EXPECT_FALSE(answer.replied());
    EXPECT_FALSE(r.deleted);
    // The failed send kept the channel, so an error can still go out as the one answer.
    answer.send_error(-1, "instead");
    EXPECT_TRUE(answer.replied());
    EXPECT_EQ(r.errors, 1);
}

}  // namespace
}  // namespace rpcz
