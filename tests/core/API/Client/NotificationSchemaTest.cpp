// The two cases of the notification that bracket a recall: their wire form
// and accessors, as protoc encodes them.

#include <gtest/gtest.h>

#include <cstdio>

#include "API/Message/ServerMessages.pb.h"
#include "TestSupport/ProtocDecode.h"

namespace Quorvane {
namespace {

using ZarnProtocolMessage::ServerPublishMessage;

// Fixes the wire bytes of the two recall notifications in three ways: a literal byte string, the
// C++ serialiser and protoc encoding the same message from text. This helper puts the text in a
// temporary file named by process id, so two test processes do not share it, and hands that file
// to protoc as input. A failing run is reported here but its output is still returned, so the
// caller's comparison goes on.
std::string EncodeWithProtoc(const std::string& text)
{
    namespace fs = std::filesystem;
    const fs::path input = fs::temp_directory_path() / ("protoc-encode-" + std::to_string(::getpid()) + ".txt");
    // The unnamed stream closes at the end of this statement, so the text is on disk before protoc
    // starts.
    std::ofstream(input) << text;
    const auto run = TestSupport::RunTool({"protoc", "--proto_path=" + (TestSupport::SourceRoot() / "core").string(),
                                           "--encode=ZarnProtocolMessage.ServerPublishMessage",
                                           "API/Message/ServerMessages.proto"},
                                          input.string(), false);
    fs::remove(input);
    EXPECT_EQ(run.status, 0);
    return run.output;
}

TEST(NotificationSchemaTest, RecallCasesOnTheWire)
{
    ServerPublishMessage started;
    started.set_object_id(7);
    started.mutable_object_recall_started();
    EXPECT_EQ(started.server_message_type_case(), ServerPublishMessage::kObjectRecallStarted);
    // Field 45 with wire type 2 gives the tag 45 * 8 + 2 = 362, as a varint EA 02. The length 5 is
    // spelled out because the literal ends in a zero byte.
    EXPECT_EQ(started.SerializeAsString(), std::string("\x08\x07\xea\x02\x00", 5));
    EXPECT_EQ(EncodeWithProtoc("object_id: 7 object_recall_started {}"), started.SerializeAsString());

    ServerPublishMessage completed;
    completed.set_object_id(7);
    completed.mutable_object_recall_completed();
    EXPECT_EQ(completed.SerializeAsString(), std::string("\x08\x07\xf2\x02\x00", 5));
    EXPECT_EQ(EncodeWithProtoc("object_id: 7 object_recall_completed {}"), completed.SerializeAsString());

    ServerPublishMessage parsed;
    ASSERT_TRUE(parsed.ParseFromString(std::string("\x08\x07\xf2\x02\x00", 5)));
    EXPECT_EQ(parsed.object_id(), 7);
    EXPECT_TRUE(parsed.has_object_recall_completed());
    EXPECT_FALSE(parsed.has_object_recall_started());
    EXPECT_EQ(ServerPublishMessage::descriptor()->FindFieldByNumber(45)->name(), "object_recall_started");
    EXPECT_EQ(ServerPublishMessage::descriptor()->FindFieldByNumber(46)->name(), "object_recall_completed");
}

} // namespace
} // namespace Quorvane
