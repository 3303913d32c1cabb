/*
 * Exercises the RPC methods of ProductServiceImpl by sending requests through Testing::Call and
 * comparing the responses, first over a scripted host and then over the engine's own host class.
 * The scripted host takes its answers from public fields that a test sets, and writes each piece
 * of work the service asks for into a call list, next to the object-tree lock held at that moment.
 * Tests therefore judge a method by three things: its response, the host calls it caused, and the
 * state left in the recording front panel. The fixture passes ownership of the host to the service
 * but keeps a raw pointer, so a test can change answers between calls. The last test builds its
 * own context and server, and follows a reboot down to the machine-request handler.
 */
#include "Products/Common/MainLib/ProductServiceImpl.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "API/Message/ObjectMessages.pb.h"
#include "Engine/Context/Context.h"
#include "Products/Common/MainLib/EngineProductServiceHost.h"
#include "RecordingFrontPanel.h"
#include "Storage/ServerObject.h"
#include "System/SystemUtil.h"
#include "rpcz/Server/ReplyCapture.h"
#include "rpcz/Server/Server.h"

namespace Quorvane::CommonProduct {
namespace {

namespace Msg = ZarnProtocolMessage::CommonProduct;
using Testing::Call;
using ZarnProtocolMessage::RESULT_GENERIC_FAILURE;
using ZarnProtocolMessage::RESULT_NO_OBJECT;
using ZarnProtocolMessage::RESULT_OK;

// A host that answers what the test sets and records what the service asked,
// with the object-tree lock the service held at the time (tests only).
class FakeHost : public ProductServiceHost {
public:
    // The strongest hold of the calling thread on the object-tree lock, as CurrentHold reports it.
    enum class Held { NONE, READ, WRITE };

    explicit FakeHost(Context& context) : mContext(context) {}

    // The plain queries are not recorded. An empty call list therefore means that no working
    // method was reached, not that the service never consulted the host.
    Context& GetContext() override { return mContext; }
    bool IsUnavailable() override { return unavailable; }
    bool HasProduct() override { return hasProduct; }
    FrontPanelInterface* GetFrontPanel() override { return panel; }
    int GetUserSampleBankMemory() override { return 67108864; }

    // Sets a flag without recording a call, so a test can require an empty call list and still see
    // that the flag changed.
    void SetEngineActivityPrevented(bool prevented) override { engineActivityPrevented = prevented; }
    void StopSoundingVoices() override { Touch("StopSoundingVoices"); }

    // Keeps the task instead of running it. This lets a test look at the state between the answer
    // and the task, then run the task by hand.
    void PostEngineTask(std::function<void()> task) override { postedTasks.push_back(std::move(task)); }
    void Sleep(int milliseconds) override { Touch("Sleep " + std::to_string(milliseconds)); }
    void WriteGlobalSettings() override { Touch("WriteGlobalSettings"); }
    void ResetMicroControllers() override { Touch("ResetMicroControllers"); }
    void RebootSystem() override { Touch("RebootSystem"); }

    bool HasSoundingPerformance() override { return layerCount > 0; }
    // Valid layers are 0 to layerCount - 1. With the default of 4, layer 3 is accepted while 4 and
    // -1 are refused; with a count of 0 every layer is refused.
    bool HasLayerPatch(int layer) override { return layer >= 0 && layer < layerCount; }
    void ReadSequencerStatus(int layer, bool findNewest, SequencerStatus& status) override
    {
        // Recorded before the throw below, so a failing read still shows up in the call list.
        Touch("ReadSequencerStatus " + std::to_string(layer) + (findNewest ? " newest" : " first"));
        if (failWith != nullptr)
            throw std::runtime_error(failWith);
        // Just the sequenced layer gets data, and there only the first lane and the master lane.
        // Whatever is not written here keeps the values the caller put into status, which is how
        // the tests see the service's defaults for an empty lane.
        if (layer == sequencedLayer) {
            status.lanes[0] = {8, 3, 0, 7, 2, 5, 3};
            status.lanes[kMasterLane] = {4, 1, 0, 3, 0, 3, 1};
            status.masterDurationComplete = 0.25f;
        }
    }
    bool ReadPhysics(PhysicsState& state) override
    {
        Touch("ReadPhysics");
        // Returning false leaves state untouched, so the response then shows the caller's initial
        // values. This differs from having no sounding performance, which the service learns from
        // HasSoundingPerformance.
        if (!performanceActive)
            return false;
        state = {0.5f, 0.25f, 0.6f, 0.4f, 0.3f, true};
        return true;
    }
    void SetPhysicsPosition(bool padPressed, float x, float y, float vx, float vy) override
    {
        // std::to_string writes a bool as 0 or 1 and a float with six decimals, so a pressed pad
        // at x 0.5 is recorded as "1 0.500000". Expected strings have to use the same form.
        Touch("SetPhysicsPosition " + std::to_string(padPressed) + " " + std::to_string(x) + " " +
              std::to_string(y) + " " + std::to_string(vx) + " " + std::to_string(vy));
    }
    void ReadMasterEQBands(EqBands& bands) override
    {
        Touch("ReadMasterEQBands");
        // Writes one band only, so the other bands show what the service had filled in before
        // asking.
        bands[1] = {0.9f, -1.8f, 0.85f, 1.7f, -0.75f};
    }
    void GetModulatedValuesAndSources(const ZarnProtocolMessage::GetModulatedValuesAndSourcesRequest& request,
                                      ZarnProtocolMessage::GetModulatedValuesAndSourcesResponse& response) override
    {
        Touch("GetModulatedValuesAndSources");
        // One value per requested path, each different by its index: two paths give 0.5 and 1.5. A
        // lost or swapped value would show.
        for (int i = 0; i < request.object_path_size(); ++i)
            response.add_object_value(0.5f + static_cast<float>(i));
    }
    bool Randomize(int rpcScope, int scopeIndex, int layerIndex, float knob, float modulation, bool enables,
                   float speed) override
    {
        // The scope is recorded as the raw number received, which lets a test see that the service
        // does not convert or limit it.
        Touch("Randomize " + std::to_string(rpcScope) + " " + std::to_string(scopeIndex) + " " +
              std::to_string(layerIndex) + " " + std::to_string(knob) + " " + std::to_string(modulation) + " " +
              std::to_string(enables) + " " + std::to_string(speed));
        if (failWith != nullptr)
            throw std::runtime_error(failWith);
        // False stands for a product without a randomizer; the service turns it into
        // RESULT_NO_OBJECT.
        return hasRandomizer;
    }

    Held CurrentHold() const
    {
        ObjectTreeLock& lock = mContext.GetObjectTreeLock();
        // The write hold is asked for first, so a writing thread is reported as WRITE whatever the
        // more general question below would answer for it.
        if (lock.IsWriteLockedByCurrentThread())
            return Held::WRITE;
        return lock.IsLockedByCurrentThread() ? Held::READ : Held::NONE;
    }

    bool unavailable = false;
    bool hasProduct = true;
    bool hasRandomizer = true;
    bool performanceActive = true;
    int layerCount = 4;
    int sequencedLayer = 1;
    // When set, ReadSequencerStatus and Randomize throw a std::runtime_error with this text; the
    // other methods ignore it.
    const char* failWith = nullptr;
    // Null until the fixture's WithPanel is called, so a test runs without a front panel unless it
    // asks for one.
    FrontPanelInterface* panel = nullptr;
    bool engineActivityPrevented = false;
    std::vector<std::function<void()>> postedTasks;
    std::vector<std::string> calls;
    // Grows in step with calls, so holds[i] belongs to calls[i] as long as neither list is
    // cleared. Several tests clear calls alone, after which the indexes no longer match.
    std::vector<Held> holds;

private:
    // The hold is taken on the service's thread inside the host call, since by the time the method
    // has returned the lock is already released.
    void Touch(const std::string& call)
    {
        calls.push_back(call);
        holds.push_back(CurrentHold());
    }

    Context& mContext;
};

class ProductServiceImplTest : public ::testing::Test {
protected:
    ProductServiceImplTest()
    {
        auto host = std::make_unique<FakeHost>(mContext);
        // The raw pointer must be taken before the move below, which leaves the local unique_ptr
        // empty. The object itself stays where it is, so the pointer holds for as long as the
        // service keeps its host.
        mHost = host.get();
        mService = std::make_unique<ProductServiceImpl>(mServer, std::move(host));
    }

    void WithPanel() { mHost->panel = &mPanel; }

    // After a method the lock is free again: a writer gets it at once.
    void ExpectTreeLockFree()
    {
        // The first check covers the calling thread alone; the reader count and write depth also
        // catch a hold that is left over elsewhere.
        EXPECT_FALSE(mContext.GetObjectTreeLock().IsLockedByCurrentThread());
        EXPECT_EQ(mContext.GetObjectTreeLock().GetReaderCount(), 0);
        EXPECT_EQ(mContext.GetObjectTreeLock().GetWriteDepth(), 0);
    }

    // Members are destroyed in reverse order, so the service and its host go first, while the
    // panel, server, root and context they refer to still exist. Keep mService last and mContext
    // first when adding members.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    ServerObject mRoot{""};
    Server mServer{mRoot, "_test._tcp"};
    RecordingFrontPanel mPanel;
    // Not owned: the host belongs to mService.
    FakeHost* mHost = nullptr;
    std::unique_ptr<ProductServiceImpl> mService;
};

// Each method's result, as one number, for the tables below.
using Caller = std::function<int(ProductServiceImpl&)>;

// The name is used for the failure trace, so that a failing row of the table can be told from the
// others.
struct MethodCase {
    const char* name;
    Caller call;
};

// Lists the methods that refuse to work while the host is unavailable. The requests would succeed
// on the fake's default settings with a panel attached, so a RESULT_NO_OBJECT can only come from
// the unavailable state. Where a response has lists or parts to fill, the lambda also checks that
// they stayed empty.
std::vector<MethodCase> MarkedUnavailableMethods()
{
    // Built here and captured by value, because the lambda runs after this function has returned
    // and its locals are gone.
    Msg::GetAnimationValuesRequest animation;
    animation.add_layer_index(0);
    return {
        {"GetMasterEQCoeffs",
         [](ProductServiceImpl& s) {
             Msg::GetMasterEQCoeffsResponse r = Call(s, &ProductServiceImpl::GetMasterEQCoeffs, {});
             EXPECT_EQ(r.band_size(), 0);
             return static_cast<int>(r.result());
         }},
        {"GetPatchSequencerLaneStatus",
         [](ProductServiceImpl& s) {
             Msg::GetPatchSequencerLaneStatusRequest q;
             // Layer 1 exists and has sequencer data in the fake, so an empty lane list shows that
             // the refusal came before the read.
             q.set_layer_index(1);
             Msg::GetPatchSequencerLaneStatusResponse r = Call(s, &ProductServiceImpl::GetPatchSequencerLaneStatus, q);
             EXPECT_EQ(r.value_lane_status_size(), 0);
             return static_cast<int>(r.result());
         }},
        {"GetGryzePhysicsPosition",
         [](ProductServiceImpl& s) {
             return static_cast<int>(Call(s, &ProductServiceImpl::GetGryzePhysicsPosition, {}).result());
         }},
        {"SetGryzePhysicsPosition",
         [](ProductServiceImpl& s) {
             return static_cast<int>(Call(s, &ProductServiceImpl::SetGryzePhysicsPosition, {}).result());
         }},
        {"SelectLayer",
         [](ProductServiceImpl& s) {
             Msg::SelectLayerRequest q;
             // Differs from the panel's initial selection of 0, so a selection made by mistake
             // would be noticed.
             q.set_layer_index(2);
             return static_cast<int>(Call(s, &ProductServiceImpl::SelectLayer, q).result());
         }},
        {"GetSelectedLayer",
         [](ProductServiceImpl& s) {
             return static_cast<int>(Call(s, &ProductServiceImpl::GetSelectedLayer, {}).result());
         }},
        {"GetAnimationValues",
         [animation](ProductServiceImpl& s) {
             Msg::GetAnimationValuesResponse r = Call(s, &ProductServiceImpl::GetAnimationValues, animation);
             EXPECT_EQ(r.layer_values_size(), 0);
             // The part is absent altogether, unlike in a successful answer, where it is present
             // even when empty.
             EXPECT_FALSE(r.has_modulated_values_and_sources());
             return static_cast<int>(r.result());
         }},
        {"Randomize",
         [](ProductServiceImpl& s) { return static_cast<int>(Call(s, &ProductServiceImpl::Randomize, {}).result()); }},
    };
}

TEST_F(ProductServiceImplTest, WhileUnavailableTheMarkedMethodsAnswerNoObjectAndTouchNothing)
{
    // With a panel attached, SelectLayer and GetSelectedLayer cannot answer RESULT_NO_OBJECT
    // merely for want of one.
    WithPanel();
    mHost->unavailable = true;
    for (const MethodCase& method : MarkedUnavailableMethods()) {
        SCOPED_TRACE(method.name);
        EXPECT_EQ(method.call(*mService), RESULT_NO_OBJECT);
    }
    // Checked after the whole table, so it covers the eight methods together.
    EXPECT_TRUE(mHost->calls.empty());
    EXPECT_EQ(mPanel.selectedLayer, 0);
    ExpectTreeLockFree();

    // The others answer as always.
    EXPECT_EQ(Call(*mService, &ProductServiceImpl::GetUserSampleBankMemory, {}).memory_bytes(), 67108864);
    Msg::PreventActivityRequest prevent;
    prevent.set_prevent(true);
    // Voices would be stolen with these two fields if the host were available; the check below
    // shows that availability decides this part alone.
    prevent.set_also_steal_voices(true);
    EXPECT_EQ(Call(*mService, &ProductServiceImpl::PreventActivity, prevent).result(), RESULT_OK);
    // No voices are stolen while unavailable; the flags are still set.
    EXPECT_TRUE(mHost->calls.empty());
    EXPECT_TRUE(mHost->engineActivityPrevented);
    EXPECT_TRUE(mPanel.activityPrevented);
}

TEST_F(ProductServiceImplTest, AFailureWhileWorkingAnswersGenericFailureAndReleasesTheLock)
{
    // Stays set for the rest of the test, so each of the three calls below meets the exception.
    // The service has to turn it into a result rather than let it reach the caller.
    mHost->failWith = "the patch went away";
    Msg::GetPatchSequencerLaneStatusRequest lanes;
    lanes.set_layer_index(1);
    EXPECT_EQ(Call(*mService, &ProductServiceImpl::GetPatchSequencerLaneStatus, lanes).result(),
              RESULT_GENERIC_FAILURE);
    // Run after each failure, because a lock left behind by the exception would block the next
    // writer.
    ExpectTreeLockFree();

    Msg::RandomizeRequest randomize;
    EXPECT_EQ(Call(*mService, &ProductServiceImpl::Randomize, randomize).result(), RESULT_GENERIC_FAILURE);
    ExpectTreeLockFree();

    // What was filled before the failure stays.
    Msg::GetAnimationValuesRequest animation;
    animation.add_layer_index(1);
    animation.mutable_modulated_values_and_sources_request()->add_object_path();
    Msg::GetAnimationValuesResponse answer = Call(*mService, &ProductServiceImpl::GetAnimationValues, animation);
    EXPECT_EQ(answer.result(), RESULT_GENERIC_FAILURE);
    // The fake throws only on the lane read, so one value here proves that modulated values are
    // gathered before the lanes and are not discarded when a later step fails.
    EXPECT_EQ(answer.modulated_values_and_sources().object_value_size(), 1);
    ExpectTreeLockFree();
}

TEST_F(ProductServiceImplTest, MethodsHoldTheirLocks)
{
    WithPanel();
    // The order of the five calls below fixes the indexes into holds; a call added between them
    // shifts the expectations.
    Msg::GetPatchSequencerLaneStatusRequest lanes;
    lanes.set_layer_index(0);
    Call(*mService, &ProductServiceImpl::GetPatchSequencerLaneStatus, lanes);
    Call(*mService, &ProductServiceImpl::GetGryzePhysicsPosition, {});
    Call(*mService, &ProductServiceImpl::SetGryzePhysicsPosition, {});
    Call(*mService, &ProductServiceImpl::Randomize, {});
    Call(*mService, &ProductServiceImpl::GetMasterEQCoeffs, {});
    using Held = FakeHost::Held;
    // An assertion that stops the test, since the lines below index the list. Five entries for
    // five methods also means that each made exactly one recorded host call.
    ASSERT_EQ(mHost->holds.size(), 5u);
    EXPECT_EQ(mHost->holds[0], Held::READ);   // lanes
    EXPECT_EQ(mHost->holds[1], Held::READ);   // physics read
    EXPECT_EQ(mHost->holds[2], Held::READ);   // physics set: into the pass's block, nothing of the tree
    EXPECT_EQ(mHost->holds[3], Held::WRITE);  // randomize
    // The bands are read without the object-tree lock, so the host's reading of them must not
    // count on the service holding it.
    EXPECT_EQ(mHost->holds[4], Held::NONE);   // master EQ
    ExpectTreeLockFree();
}

TEST_F(ProductServiceImplTest, LaneStatusForLayersInsideAndOutsideThePerformance)
{
    struct Case {
        int layer;
        bool findNewest;
        ZarnProtocolMessage::QueryResult result;
    };
    // With four layers, 0 and 3 are the ends of the valid range and 4 and -1 the first values
    // beyond them. Layer 1 is the one with sequencer data, and the only row that asks for the
    // first voice instead of the newest.
    const Case cases[] = {
        {0, true, RESULT_OK}, {1, false, RESULT_OK}, {3, true, RESULT_OK},
        {4, true, RESULT_NO_OBJECT}, {-1, true, RESULT_NO_OBJECT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layer);
        Msg::GetPatchSequencerLaneStatusRequest request;
        request.set_layer_index(c.layer);
        request.set_find_newest(c.findNewest);
        Msg::GetPatchSequencerLaneStatusResponse response =
            Call(*mService, &ProductServiceImpl::GetPatchSequencerLaneStatus, request);
        EXPECT_EQ(response.result(), c.result);
        // A refused layer leaves the response without any lane, which a client can tell from the
        // empty lanes of a layer that exists.
        if (c.result != RESULT_OK) {
            EXPECT_EQ(response.value_lane_status_size(), 0);
            EXPECT_FALSE(response.has_master_lane_status());
            EXPECT_FALSE(response.has_timing_lane_status());
            EXPECT_EQ(response.master_duration_percent_complete(), 0.0f);
            continue;
        }
        // Six value lanes come as a list, with the master and timing lanes in fields of their own.
        // The size is asserted because lane 0 is read below.
        ASSERT_EQ(response.value_lane_status_size(), 6);
        EXPECT_TRUE(response.has_master_lane_status());
        ASSERT_TRUE(response.has_timing_lane_status());
        // The expected numbers come from the fake's lane tables: 8 steps and loop end 5 from lane
        // 0, and current step 1 from the master lane.
        if (c.layer == mHost->sequencedLayer) {
            EXPECT_EQ(response.value_lane_status(0).num_steps(), 8);
            EXPECT_EQ(response.value_lane_status(0).loop_end_step(), 5);
            EXPECT_EQ(response.master_lane_status().current_step(), 1);
            EXPECT_EQ(response.master_duration_percent_complete(), 0.25f);
        } else {
            // A layer without a wave sequence: every lane empty.
            for (const auto& lane : response.value_lane_status()) {
                EXPECT_EQ(lane.num_steps(), 0);
                // The step positions are -1 when there is no step, while the number of steps is 0.
                // A client must not take -1 for an index.
                EXPECT_EQ(lane.current_step(), -1);
                EXPECT_EQ(lane.start_step(), -1);
                EXPECT_EQ(lane.loop_end_step(), -1);
                EXPECT_EQ(lane.current_seq_control_step(), -1);
            }
            EXPECT_EQ(response.timing_lane_status().end_step(), -1);
            EXPECT_EQ(response.master_duration_percent_complete(), 0.0f);
        }
    }
    // Three reads for five requests: layers 4 and -1 were refused before the host was asked to
    // read.
    EXPECT_EQ(mHost->calls, (std::vector<std::string>{"ReadSequencerStatus 0 newest", "ReadSequencerStatus 1 first",
                                                      "ReadSequencerStatus 3 newest"}));

    // Nothing sounding.
    mHost->layerCount = 0;
    // The layer index is left at its protobuf default of 0, which was valid above and is refused
    // now that no layer exists.
    Msg::GetPatchSequencerLaneStatusRequest request;
    EXPECT_EQ(Call(*mService, &ProductServiceImpl::GetPatchSequencerLaneStatus, request).result(), RESULT_NO_OBJECT);
}

TEST_F(ProductServiceImplTest, AnimationValuesGatherLanesPhysicsAndModulatedValues)
{
    Msg::GetAnimationValuesRequest request;
    request.add_layer_index(1);
    // Layer 9 does not exist and layer 1 is asked for twice. Each request entry gets its own
    // answer in the same position, so a client can match them by index.
    request.add_layer_index(9);
    request.add_layer_index(1);
    request.set_get_modulator_values(true);
    request.mutable_modulated_values_and_sources_request()->add_object_path();
    request.mutable_modulated_values_and_sources_request()->add_object_path();
    Msg::GetAnimationValuesResponse response = Call(*mService, &ProductServiceImpl::GetAnimationValues, request);
    // The missing layer 9 marks its own entry alone; the overall result stays OK.
    EXPECT_EQ(response.result(), RESULT_OK);
    ASSERT_EQ(response.layer_values_size(), 3);
    EXPECT_EQ(response.layer_values(0).sequence_status().result(), RESULT_OK);
    EXPECT_EQ(response.layer_values(0).sequence_status().value_lane_status(0).num_steps(), 8);
    EXPECT_EQ(response.layer_values(1).sequence_status().result(), RESULT_NO_OBJECT);
    EXPECT_EQ(response.layer_values(1).sequence_status().value_lane_status_size(), 0);
    EXPECT_EQ(response.layer_values(2).sequence_status().result(), RESULT_OK);
    // Although modulator values were requested, these lists stay empty for every layer.
    for (const auto& layer : response.layer_values()) {
        EXPECT_EQ(layer.channel_left_value_size(), 0);
        EXPECT_EQ(layer.channel_right_value_size(), 0);
        EXPECT_EQ(layer.modulator_source_size(), 0);
        EXPECT_EQ(layer.voice_model_source_size(), 0);
    }
    ASSERT_EQ(response.modulated_values_and_sources().object_value_size(), 2);
    // The second value is 0.5 + 1, so the order of the paths was kept.
    EXPECT_EQ(response.modulated_values_and_sources().object_value(1), 1.5f);
    EXPECT_EQ(response.gryze_physics().result(), RESULT_OK);
    EXPECT_EQ(response.gryze_physics().position_x(), 0.5f);
    EXPECT_TRUE(response.gryze_physics().physics_enabled());
    EXPECT_EQ(response.vector_eg_x(), 0.0f);
    EXPECT_EQ(response.vector_eg_y(), 0.0f);
    // Every lane read asked for the newest voice.
    EXPECT_EQ(mHost->calls[1], "ReadSequencerStatus 1 newest");

    // No request of modulated values: an empty answer, still present.
    Msg::GetAnimationValuesResponse empty = Call(*mService, &ProductServiceImpl::GetAnimationValues, {});
    EXPECT_EQ(empty.result(), RESULT_OK);
    EXPECT_TRUE(empty.has_modulated_values_and_sources());
    EXPECT_EQ(empty.modulated_values_and_sources().object_value_size(), 0);
    EXPECT_EQ(empty.layer_values_size(), 0);

    // Nothing sounding: the physics part says so.
    mHost->layerCount = 0;
    EXPECT_EQ(Call(*mService, &ProductServiceImpl::GetAnimationValues, {}).gryze_physics().result(),
              RESULT_NO_OBJECT);

    // No product: nothing else is filled.
    mHost->hasProduct = false;
    // Clears the records of the calls above, so that the final check speaks for the call without a
    // product alone.
    mHost->calls.clear();
    Msg::GetAnimationValuesResponse none = Call(*mService, &ProductServiceImpl::GetAnimationValues, request);
    EXPECT_EQ(none.result(), RESULT_NO_OBJECT);
    EXPECT_EQ(none.layer_values_size(), 0);
    EXPECT_TRUE(mHost->calls.empty());
}

TEST_F(ProductServiceImplTest, PhysicsReadsAndSets)
{
    Msg::GetGryzePhysicsPositionResponse physics = Call(*mService, &ProductServiceImpl::GetGryzePhysicsPosition, {});
    EXPECT_EQ(physics.result(), RESULT_OK);
    // The fake's values are all different, so a mix-up between the position, gravity point and
    // strength fields would fail here.
    EXPECT_EQ(physics.position_y(), 0.25f);
    EXPECT_EQ(physics.gravity_point_position_x(), 0.6f);
    EXPECT_EQ(physics.gravity_point_position_y(), 0.4f);
    EXPECT_EQ(physics.inverse_gravity_point_strength(), 0.3f);

    // An inactive performance: zeros, answered OK.
    mHost->performanceActive = false;
    // Layers are still sounding, so the service does ask the host; ReadPhysics returns false and
    // the result remains OK.
    physics = Call(*mService, &ProductServiceImpl::GetGryzePhysicsPosition, {});
    EXPECT_EQ(physics.result(), RESULT_OK);
    EXPECT_EQ(physics.position_x(), 0.0f);
    EXPECT_FALSE(physics.physics_enabled());

    Msg::SetGryzePhysicsPositionRequest set;
    set.set_pad_pressed(true);
    set.set_position_x(0.5f);
    set.set_position_y(0.25f);
    set.set_velocity_x(2.0f);
    set.set_velocity_y(-1.0f);
    // Setting succeeds although performanceActive is still false; only a missing sounding
    // performance, tested below, makes it fail.
    EXPECT_EQ(Call(*mService, &ProductServiceImpl::SetGryzePhysicsPosition, set).result(), RESULT_OK);
    EXPECT_EQ(mHost->calls.back(), "SetPhysicsPosition 1 0.500000 0.250000 2.000000 -1.000000");

    mHost->layerCount = 0;
    mHost->calls.clear();
    EXPECT_EQ(Call(*mService, &ProductServiceImpl::GetGryzePhysicsPosition, {}).result(), RESULT_NO_OBJECT);
    EXPECT_EQ(Call(*mService, &ProductServiceImpl::SetGryzePhysicsPosition, set).result(), RESULT_NO_OBJECT);
    // The service refuses both calls before reaching the host, so neither a read nor a write is
    // recorded.
    EXPECT_TRUE(mHost->calls.empty());
}

TEST_F(ProductServiceImplTest, MasterEQBandsInOrderWithTheAddedFeedbackSign)
{
    Msg::GetMasterEQCoeffsResponse response = Call(*mService, &ProductServiceImpl::GetMasterEQCoeffs, {});
    EXPECT_EQ(response.result(), RESULT_OK);
    // Asserted first, since the bands are then read by index up to 3.
    ASSERT_EQ(response.band_size(), 4);
    // Bands the host leaves alone are pass-through sections.
    for (int band : {0, 2, 3}) {
        EXPECT_EQ(response.band(band).b0(), 1.0f);
        EXPECT_EQ(response.band(band).b1(), 0.0f);
        EXPECT_EQ(response.band(band).a2(), 0.0f);
    }
    EXPECT_EQ(response.band(1).b0(), 0.9f);
    EXPECT_EQ(response.band(1).b1(), -1.8f);
    EXPECT_EQ(response.band(1).b2(), 0.85f);
    // The signs are those the host gave, 1.7 and -0.75. The service passes them on without
    // negating them, so a client has to use the same convention.
    EXPECT_EQ(response.band(1).a1(), 1.7f);
    EXPECT_EQ(response.band(1).a2(), -0.75f);
}

TEST_F(ProductServiceImplTest, PopupShowsHidesAndCutsAtTheFirstNul)
{
    // Without a panel: nothing, answered OK.
    Msg::ShowPopupMessageRequest request;
    request.set_text("Hello");
    request.set_time_ms(1500);
    EXPECT_EQ(Call(*mService, &ProductServiceImpl::ShowPopupMessage, request).result(), RESULT_OK);

    WithPanel();
    // Earlier lines are put in place to show that a new popup replaces them instead of adding to
    // them.
    mPanel.popupLines = {"old line", "another"};
    EXPECT_EQ(Call(*mService, &ProductServiceImpl::ShowPopupMessage, request).result(), RESULT_OK);
    EXPECT_EQ(mPanel.popupLines, std::vector<std::string>{"Hello"});
    EXPECT_TRUE(mPanel.popupShown);
    EXPECT_EQ(mPanel.popupRectangle, (std::vector<int>{8, 18, 112, 28}));
    EXPECT_EQ(mPanel.popupHideMs, 1500);

    // -1: no timer; a NUL ends the text.
    mPanel.popupHideMs = 0;
    // The length is given because the constructor would otherwise stop at the NUL itself: 5
    // letters, the NUL and 4 more letters make 10.
    request.set_text(std::string("Saved\0junk", 10));
    request.set_time_ms(-1);
    Call(*mService, &ProductServiceImpl::ShowPopupMessage, request);
    EXPECT_EQ(mPanel.popupLines, std::vector<std::string>{"Saved"});
    EXPECT_EQ(mPanel.popupHideMs, 0);

    // Empty: hidden, the time not read.
    request.set_text("");
    request.set_time_ms(700);
    Call(*mService, &ProductServiceImpl::ShowPopupMessage, request);
    EXPECT_FALSE(mPanel.popupShown);
    // Still 0 in spite of the 700 in the request, because an empty text leads to hiding alone.
    EXPECT_EQ(mPanel.popupHideMs, 0);
}

TEST_F(ProductServiceImplTest, PreventActivityStealsOnlyWhenPreventingAndSetsEveryFlag)
{
    Msg::PreventActivityRequest request;
    request.set_prevent(true);
    request.set_also_steal_voices(true);
    // Without a panel the engine's flag alone.
    EXPECT_EQ(Call(*mService, &ProductServiceImpl::PreventActivity, request).result(), RESULT_OK);
    EXPECT_TRUE(mHost->engineActivityPrevented);
    EXPECT_EQ(mHost->calls, std::vector<std::string>{"StopSoundingVoices"});

    WithPanel();
    mHost->calls.clear();
    Call(*mService, &ProductServiceImpl::PreventActivity, request);
    // Page state is reset when prevention starts; the count is still 1 after input is let through
    // again at the end.
    EXPECT_EQ(mPanel.pageStateResets, 1);
    EXPECT_TRUE(mPanel.activityPrevented);

    // The updater's call: lets input through again, steals nothing.
    mHost->calls.clear();
    // The request still asks to steal voices, so the empty call list below shows that this wish
    // counts only together with prevent.
    request.set_prevent(false);
    EXPECT_EQ(Call(*mService, &ProductServiceImpl::PreventActivity, request).result(), RESULT_OK);
    EXPECT_TRUE(mHost->calls.empty());
    EXPECT_FALSE(mHost->engineActivityPrevented);
    EXPECT_FALSE(mPanel.activityPrevented);
    EXPECT_EQ(mPanel.pageStateResets, 1);
}

TEST_F(ProductServiceImplTest, LayerSelectionWithAndWithoutAPanel)
{
    Msg::SelectLayerRequest select;
    select.set_layer_index(2);
    // Here a missing panel is an error, unlike for popups and prevention, because the selection is
    // kept by the panel.
    EXPECT_EQ(Call(*mService, &ProductServiceImpl::SelectLayer, select).result(), RESULT_NO_OBJECT);
    EXPECT_EQ(Call(*mService, &ProductServiceImpl::GetSelectedLayer, {}).result(), RESULT_NO_OBJECT);

    WithPanel();
    EXPECT_EQ(Call(*mService, &ProductServiceImpl::SelectLayer, select).result(), RESULT_OK);
    Msg::GetSelectedLayerResponse selected = Call(*mService, &ProductServiceImpl::GetSelectedLayer, {});
    EXPECT_EQ(selected.result(), RESULT_OK);
    EXPECT_EQ(selected.layer_index(), 2);
    // Out of range: answered OK, nothing changes.
    for (int layer : {4, -1}) {
        select.set_layer_index(layer);
        // The OK does not tell a client that the value was ignored; only reading the selection
        // back shows that it is still 2.
        EXPECT_EQ(Call(*mService, &ProductServiceImpl::SelectLayer, select).result(), RESULT_OK);
        EXPECT_EQ(Call(*mService, &ProductServiceImpl::GetSelectedLayer, {}).layer_index(), 2);
    }
}

TEST_F(ProductServiceImplTest, RandomizeHandsTheRequestOnAsItStands)
{
    Msg::RandomizeRequest request;
    request.set_scope(Msg::RandomizeRequest::SCOPE_EFFECT);
    request.set_scope_index(2);
    request.set_layer_index(3);
    request.set_fx_mod_knob_values_scale_percent(0.5f);
    // An explicit zero, which must arrive as 0.000000 and not be replaced by some default.
    request.set_modulation_intensities_scale_percent(0.0f);
    request.set_randomize_fx_enables(true);
    request.set_speed_scale_percent(0.25f);
    EXPECT_EQ(Call(*mService, &ProductServiceImpl::Randomize, request).result(), RESULT_OK);
    // The leading 5 is the number of SCOPE_EFFECT; the rest follows the order of the host's
    // parameters, with the enable flag written as 1.
    EXPECT_EQ(mHost->calls, std::vector<std::string>{"Randomize 5 2 3 0.500000 0.000000 1 0.250000"});

    // A number beyond the enumeration is passed on for the randomizer's
    // conversion (which takes it as the whole performance).
    request.set_scope(static_cast<Msg::RandomizeRequest::Scope>(99));
    Call(*mService, &ProductServiceImpl::Randomize, request);
    // Searching backwards from position 0 can only match at the start, so this tests the prefix
    // and leaves the other arguments out.
    EXPECT_EQ(mHost->calls.back().rfind("Randomize 99 ", 0), 0u);

    // Two ways to the same result: without a randomizer the host is asked and returns false, while
    // without a product it is not asked at all.
    mHost->hasRandomizer = false;
    EXPECT_EQ(Call(*mService, &ProductServiceImpl::Randomize, request).result(), RESULT_NO_OBJECT);
    mHost->hasProduct = false;
    mHost->calls.clear();
    EXPECT_EQ(Call(*mService, &ProductServiceImpl::Randomize, request).result(), RESULT_NO_OBJECT);
    EXPECT_TRUE(mHost->calls.empty());
}

TEST_F(ProductServiceImplTest, RebootAnswersAtOnceAndItsTaskRunsLaterInOrder)
{
    WithPanel();
    EXPECT_EQ(Call(*mService, &ProductServiceImpl::Reboot, {}).result(), RESULT_OK);
    EXPECT_EQ(mPanel.messages, std::vector<std::string>{"Restarting..."});
    // Answered before anything of the task ran.
    EXPECT_TRUE(mHost->calls.empty());
    // Must hold before the task is taken by index and run here in place of the engine.
    ASSERT_EQ(mHost->postedTasks.size(), 1u);
    mHost->postedTasks[0]();
    // The order matters: the settings have to be written before the micro-controllers are reset
    // and the machine goes down, and the wait comes ahead of all of it.
    EXPECT_EQ(mHost->calls, (std::vector<std::string>{"Sleep 2000", "WriteGlobalSettings", "ResetMicroControllers",
                                                      "RebootSystem"}));
}

TEST_F(ProductServiceImplTest, ShowPopupPreventRebootAndMemoryAlwaysAnswerOk)
{
    // The least favourable state: unavailable, no product and, as WithPanel is not called, no
    // panel. These four methods still answer OK, and the reboot task is merely stored.
    mHost->unavailable = true;
    mHost->hasProduct = false;
    EXPECT_EQ(Call(*mService, &ProductServiceImpl::ShowPopupMessage, {}).result(), RESULT_OK);
    EXPECT_EQ(Call(*mService, &ProductServiceImpl::PreventActivity, {}).result(), RESULT_OK);
    EXPECT_EQ(Call(*mService, &ProductServiceImpl::Reboot, {}).result(), RESULT_OK);
    EXPECT_EQ(Call(*mService, &ProductServiceImpl::GetUserSampleBankMemory, {}).result(), RESULT_OK);
}

// The instrument's host over a context without an engine or a product: the
// answers of an instrument whose product has not been installed, and the
// reboot through the machine-request handler.
class RebootRecordingHost : public EngineProductServiceHost {
public:
    RebootRecordingHost(Server& server, std::vector<std::string>& steps)
        : EngineProductServiceHost(server), mSteps(steps)
    {
        // Set in the body, after mSteps is bound. The callback captures this, so it must not be
        // called once the host is gone.
        SetMicroControllerReset([this] { mSteps.push_back("reset micro-controllers"); });
    }
    // Records the wait instead of sleeping, which keeps the test from really pausing for two
    // seconds. The posting of tasks and the restart itself are left to the base class.
    void Sleep(int milliseconds) override { mSteps.push_back("sleep " + std::to_string(milliseconds)); }
    void WriteGlobalSettings() override { mSteps.push_back("write settings"); }

private:
    // Refers to the caller's list, which must outlive the host; the test below declares it before
    // the service that owns the host.
    std::vector<std::string>& mSteps;
};

TEST(EngineProductServiceHostTest, WithoutAProductTheProductMethodsAnswerNoObject)
{
    Context context;
    Context::ScopedInstall install(&context);
    ServerObject root("");
    Server server(root, "_test._tcp");
    std::vector<std::string> steps;
    ProductServiceImpl service(server, std::make_unique<RebootRecordingHost>(server, steps));

    // A missing product does not make the host unavailable, so the refusals below come from the
    // separate checks for a product, a panel or a performance.
    EXPECT_FALSE(service.GetHost().IsUnavailable());
    EXPECT_EQ(Call(service, &ProductServiceImpl::GetAnimationValues, {}).result(), RESULT_NO_OBJECT);
    EXPECT_EQ(Call(service, &ProductServiceImpl::Randomize, {}).result(), RESULT_NO_OBJECT);
    EXPECT_EQ(Call(service, &ProductServiceImpl::SelectLayer, {}).result(), RESULT_NO_OBJECT);
    EXPECT_EQ(Call(service, &ProductServiceImpl::GetGryzePhysicsPosition, {}).result(), RESULT_NO_OBJECT);
    EXPECT_EQ(Call(service, &ProductServiceImpl::GetPatchSequencerLaneStatus, {}).result(), RESULT_NO_OBJECT);
    // The master EQ answers with its four bands even without a product.
    EXPECT_EQ(Call(service, &ProductServiceImpl::GetMasterEQCoeffs, {}).band_size(), 4);

    // Reboot: with no engine thread the task runs on the caller; the
    // machine's restart is the handler's.
    std::vector<SystemUtil::MachineRequest> requests;
    // The handler is shared beyond this test and captures a local list by reference, so the
    // earlier one is kept and put back before that list goes away.
    SystemUtil::MachineRequestHandler earlier = SystemUtil::SetMachineRequestHandler(
        [&](SystemUtil::MachineRequest request) { requests.push_back(request); });
    EXPECT_EQ(Call(service, &ProductServiceImpl::Reboot, {}).result(), RESULT_OK);
    // Can be put back right after the call, because the task has already run to its end on this
    // thread.
    SystemUtil::SetMachineRequestHandler(earlier);
    // The restart is missing from the steps because it goes through the handler and lands in
    // requests instead.
    EXPECT_EQ(steps, (std::vector<std::string>{"sleep 2000", "write settings", "reset micro-controllers"}));
    EXPECT_EQ(requests, std::vector<SystemUtil::MachineRequest>{SystemUtil::MachineRequest::kReboot});

    // Shutting down: unavailable.
    context.SetShuttingDown(true);
    EXPECT_TRUE(service.GetHost().IsUnavailable());
    // The same method returned four bands above, so the refusal is due to the shutdown flag alone.
    EXPECT_EQ(Call(service, &ProductServiceImpl::GetMasterEQCoeffs, {}).result(), RESULT_NO_OBJECT);
    context.SetShuttingDown(false);
}

} // namespace
} // namespace Quorvane::CommonProduct
