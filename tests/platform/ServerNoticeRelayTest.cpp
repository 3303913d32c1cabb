/*
 * Checks that notices published through a Context reach a message publisher only while that
 * publisher reports itself running. The test adopts a relay into the context's components, calls
 * the static publish functions with that context, and reads what a recording publisher received.
 */
#include "platform/ServerNoticeRelay.h"

#include <gtest/gtest.h>

#include <vector>

#include "rpcz/Server/MessagePublisher.h"

namespace Quorvane {
namespace {

class RecordingPublisher : public MessagePublisher {
public:
    bool IsRunning() const override { return running; }
    void PublishMessage(const ZarnProtocolMessage::ServerPublishMessage& message) override { sent.push_back(message); }

    bool running = false;
    std::vector<ZarnProtocolMessage::ServerPublishMessage> sent;
};

TEST(ServerNoticeRelayTest, NoticesReachTheServerOnlyWhileItRuns)
{
    Context context;
    RecordingPublisher server;
    context.GetComponents().Adopt<ServerNoticePublisher>(std::make_unique<ServerNoticeRelay>(server));

    // A notice sent while the server is stopped is dropped, not kept for later: three are
    // published in all, and the count below is 2.
    EXPECT_FALSE(ServerNoticePublisher::PublishSynthRunningChanged(context, true));
    EXPECT_TRUE(server.sent.empty());

    server.running = true;
    EXPECT_TRUE(ServerNoticePublisher::PublishSynthRunningChanged(context, true));
    EXPECT_TRUE(ServerNoticePublisher::PublishPerformanceMixerFeedback(context, 42, {7, 9}));
    // Asserted rather than expected, because the lines below index into sent.
    ASSERT_EQ(server.sent.size(), 2u);
    EXPECT_EQ(server.sent[0].object_id(), 1);
    EXPECT_TRUE(server.sent[0].synth_running_changed().running());
    EXPECT_EQ(server.sent[1].object_id(), 42);
    ASSERT_EQ(server.sent[1].performance_mixer_feedback().feedback_object_id_size(), 2);
    EXPECT_EQ(server.sent[1].performance_mixer_feedback().feedback_object_id(1), 9);
}

} // namespace
} // namespace Quorvane
