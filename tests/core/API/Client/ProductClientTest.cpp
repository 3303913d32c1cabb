// The product client: its API, its stub on the join's channel and its
// product operations.

#include <gtest/gtest.h>

#include "ClientTestSupport.h"
#include "Products/Common/MainLib/CommonProductMessages.pb.h"

namespace Quorvane {
namespace ProductClientTests {

using Testing::JoinedClient;
using Testing::ScriptedServer;
namespace Wire = ZarnProtocolMessage::CommonProduct;

// Drives the product client through its calls, first without a connection and then joined to a
// scripted server. In the joined tests the pattern is to set the server's answer, make the call,
// and then look at the returned values or at the request the server recorded. Much of it concerns
// what a failed read leaves behind: values passed by reference keep what the caller put in them.
TEST(ProductClientTest, OperationsBeforeTheFirstJoinFailQuietly)
{
    Tessal8::TessaloomClient client;
    client.ShowPopupMessage("x", 1);
    client.Reboot();
    EXPECT_EQ(client.GetUserSampleBankMemory(), 0);
    // A value other than 0, so that a failed read which cleared the layer would show.
    std::int32_t layer = 3;
    EXPECT_FALSE(client.GetSelectedLayer(layer));
    EXPECT_EQ(layer, 3);
    CommonProduct::CommonProductClient::MasterEq bands{};
    EXPECT_FALSE(client.GetMasterEQCoeffs(bands));
    EXPECT_EQ(client.GetExpectedApiName(), "Quorvane Development");
    EXPECT_EQ(client.GetExpectedApiVersion(), 1);
}

// Each test gets a fresh server and client that are joined before its body runs; a failed join is
// fatal in SetUp, so the body is then skipped.
class ProductClientJoinedTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(joined.Join()); }

    // Returns the newest recorded request of a method, parsed as the given type. The call must
    // have reached the server before, because back() on an empty list is undefined.
    template <class Request>
    Request Last(const char* method)
    {
        return joined.server.GetRequests("ProductService", method).back().As<Request>();
    }

    JoinedClient joined;
};

TEST_F(ProductClientJoinedTest, TheUpdatersCallsAfterConnecting)
{
    // The two flags differ, so an exchange of them on the way to the request would be seen.
    joined.client.PreventActivity(false, true);
    // An empty text and a negative time are sent as given; the client neither rejects nor replaces
    // them.
    joined.client.ShowPopupMessage("", -1);
    const auto prevent = Last<Wire::PreventActivityRequest>("PreventActivity");
    EXPECT_FALSE(prevent.prevent());
    EXPECT_TRUE(prevent.also_steal_voices());
    const auto popup = Last<Wire::ShowPopupMessageRequest>("ShowPopupMessage");
    EXPECT_EQ(popup.text(), "");
    EXPECT_EQ(popup.time_ms(), -1);
    joined.client.Reboot();
    EXPECT_EQ(joined.server.CountRequests("ProductService", "Reboot"), 1u);
    // The product stub shares the join's connection.
    EXPECT_EQ(joined.server.GetRequests("ProductService", "Reboot").front().peer,
              joined.server.GetRequests("ClientService", "Add").front().peer);
}

TEST_F(ProductClientJoinedTest, FailedAnswersGiveFailure)
{
    Wire::GetUserSampleBankMemoryResponse memory;
    memory.set_result(ZarnProtocolMessage::RESULT_GENERIC_FAILURE);
    // The answer carries 1000 bytes along with a failure result, and the result decides: the
    // client returns 0 and not the number.
    memory.set_memory_bytes(1000);
    joined.server.SetResponse("ProductService", "GetUserSampleBankMemory", memory);
    EXPECT_EQ(joined.client.GetUserSampleBankMemory(), 0);
    joined.server.SetSilent("ProductService", "GetUserSampleBankMemory");
    // The server does not answer this method now, so the call lasts until the timeout; a short one
    // keeps the test quick. It is raised again before the next call, which has to succeed.
    joined.client.SetRequestTimeout(100);
    EXPECT_EQ(joined.client.GetUserSampleBankMemory(), 0);
    joined.client.SetRequestTimeout(5000);
    memory.set_result(ZarnProtocolMessage::RESULT_OK);
    joined.server.SetResponse("ProductService", "GetUserSampleBankMemory", memory);
    EXPECT_EQ(joined.client.GetUserSampleBankMemory(), 1000);

    // This time the call itself ends in an error instead of an answer with a failure result; the
    // caller's layer stays 2.
    joined.server.SetError("ProductService", "GetSelectedLayer", -6, "no");
    std::int32_t layer = 2;
    EXPECT_FALSE(joined.client.GetSelectedLayer(layer));
    EXPECT_EQ(layer, 2);
}

TEST_F(ProductClientJoinedTest, MasterEqNeedsFourBands)
{
    Wire::GetMasterEQCoeffsResponse eq;
    // Three bands with b0 of 1, 2 and 3, one short of what the client accepts.
    for (int i = 0; i < 3; ++i)
        eq.add_band()->set_b0(static_cast<float>(i + 1));
    joined.server.SetResponse("ProductService", "GetMasterEQCoeffs", eq);
    CommonProduct::CommonProductClient::MasterEq bands{};
    // A marker that differs from the 1 the server sends for this band: it shows that a short
    // answer is refused before any band is copied.
    bands[0].b0 = 9.0f;
    EXPECT_FALSE(joined.client.GetMasterEQCoeffs(bands));
    EXPECT_EQ(bands[0].b0, 9.0f);
    auto* fourth = eq.add_band();
    fourth->set_b0(4.0f);
    fourth->set_a2(-0.5f);
    joined.server.SetResponse("ProductService", "GetMasterEQCoeffs", eq);
    ASSERT_TRUE(joined.client.GetMasterEQCoeffs(bands));
    EXPECT_EQ(bands[0].b0, 1.0f);
    EXPECT_EQ(bands[3].a2, -0.5f);
}

TEST_F(ProductClientJoinedTest, LaneStatusNeedsSixValueLanes)
{
    // Answers with the given number of value lanes, where lane i has i + 1 steps and control step
    // 100 + i. The master and timing parts are filled in each time, so the lane count is the only
    // thing wrong in the refused answers.
    auto respond = [&](int lanes) {
        Wire::GetPatchSequencerLaneStatusResponse status;
        for (int i = 0; i < lanes; ++i) {
            auto* lane = status.add_value_lane_status();
            lane->set_num_steps(i + 1);
            lane->set_current_seq_control_step(100 + i);
        }
        status.mutable_master_lane_status()->set_loop_end_step(7);
        status.set_master_duration_percent_complete(42.5f);
        status.mutable_timing_lane_status()->set_current_step(-1);
        joined.server.SetResponse("ProductService", "GetPatchSequencerLaneStatus", status);
    };
    CommonProduct::CommonProductClient::LaneStatusSet lanes{};
    // A marker in a word the read does not touch; it must outlast the refused reads and the good
    // one.
    lanes[0].reserved = 77;
    // One lane too few and one too many: the count has to match exactly, so extra lanes are not
    // just cut off.
    for (const int wrong : {5, 7}) {
        respond(wrong);
        lanes[0].numSteps = -9;
        EXPECT_FALSE(joined.client.GetPatchSequencerLaneStatus(lanes, 1, true));
        EXPECT_EQ(lanes[0].numSteps, -9);
    }
    respond(6);
    ASSERT_TRUE(joined.client.GetPatchSequencerLaneStatus(lanes, 2, false));
    EXPECT_EQ(lanes[5].numSteps, 6);
    EXPECT_EQ(lanes[5].currentSeqControlStep, 105) << "copied by name";
    // Slots 0 to 5 hold the value lanes, slot 6 the master lane and slot 7 the timing lane.
    EXPECT_EQ(lanes[6].loopEndStep, 7);
    // The master's percentage comes from a field of the answer itself, not from its lane message,
    // and is copied into slot 6.
    EXPECT_FLOAT_EQ(lanes[6].percentComplete, 42.5f);
    EXPECT_EQ(lanes[7].currentStep, -1);
    EXPECT_EQ(lanes[0].reserved, 77) << "the words the read does not write";
    const auto asked = Last<Wire::GetPatchSequencerLaneStatusRequest>("GetPatchSequencerLaneStatus");
    EXPECT_EQ(asked.layer_index(), 2);
    EXPECT_FALSE(asked.find_newest());
}

TEST_F(ProductClientJoinedTest, PhysicsLayersAndRandomize)
{
    Wire::GetGryzePhysicsPositionResponse physics;
    physics.set_physics_enabled(true);
    physics.set_position_x(0.25f);
    physics.set_gravity_point_position_y(-0.5f);
    joined.server.SetResponse("ProductService", "GetGryzePhysicsPosition", physics);
    CommonProduct::CommonProductClient::PhysicsPosition position;
    position.reserved1 = 3.0f;
    ASSERT_TRUE(joined.client.GetGryzePhysicsPosition(position));
    EXPECT_TRUE(position.physicsEnabled);
    EXPECT_EQ(position.positionX, 0.25f);
    EXPECT_EQ(position.gravityPointY, -0.5f);
    EXPECT_EQ(position.reserved1, 3.0f);

    // Four different numbers, so the last argument can be told from the others when it arrives as
    // the vertical velocity.
    EXPECT_TRUE(joined.client.SetGryzePhysicsPosition(true, 0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(Last<Wire::SetGryzePhysicsPositionRequest>("SetGryzePhysicsPosition").velocity_y(), 0.4f);
    EXPECT_TRUE(joined.client.SelectLayer(3));
    EXPECT_EQ(Last<Wire::SelectLayerRequest>("SelectLayer").layer_index(), 3);
    // The layer comes first in the call, then the scope and its index; 1 and 2 differ so that a
    // swap of layer and scope index would fail.
    EXPECT_TRUE(joined.client.Randomize(1, Wire::RandomizeRequest::SCOPE_FILTER, 2, 10.0f, 20.0f, true, 30.0f));
    const auto randomize = Last<Wire::RandomizeRequest>("Randomize");
    EXPECT_EQ(randomize.scope(), Wire::RandomizeRequest::SCOPE_FILTER);
    EXPECT_EQ(randomize.scope_index(), 2);
    EXPECT_EQ(randomize.layer_index(), 1);
    EXPECT_TRUE(randomize.randomize_fx_enables());
    EXPECT_EQ(randomize.speed_scale_percent(), 30.0f);
}

} // namespace ProductClientTests
} // namespace Quorvane
