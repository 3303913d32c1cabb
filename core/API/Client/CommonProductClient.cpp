/*
 * Turns plain C++ calls into remote calls on the product service. Each one fills a request
 * message, sends it through the shared stub with the client's request timeout, and copies any
 * reply fields into the caller's variables. CreateProductStubs has to run once a join channel
 * exists, since it is what supplies the stub. The stub pointer is guarded by mProductStubMutex,
 * while the calls themselves run outside that lock. Methods with output parameters write them only
 * after a successful reply.
 */
#include "API/Client/CommonProductClient.h"

#include "API/Client/StubCall.h"
#include "Products/Common/MainLib/CommonProductMessages.stub.h"

namespace Quorvane::CommonProduct {

namespace {

namespace Wire = ZarnProtocolMessage::CommonProduct;
using Stub = Wire::ProductService_Stub;

// Leaves percentComplete alone, because the lane message has no such value copied here; the master
// lane gets it separately from the response.
void CopyLane(const Wire::GetPatchSequencerLaneStatusResponse_LaneStatus& from, CommonProductClient::LaneStatus& to)
{
    to.numSteps = from.num_steps();
    to.currentStep = from.current_step();
    to.currentSeqControlStep = from.current_seq_control_step();
    to.startStep = from.start_step();
    to.endStep = from.end_step();
    to.loopStartStep = from.loop_start_step();
    to.loopEndStep = from.loop_end_step();
}

} // namespace

CommonProductClient::CommonProductClient() = default;

CommonProductClient::~CommonProductClient()
{
    // Shutdown runs while this class's members still exist, and the stub is let go only
    // afterwards.
    Shutdown();
    std::lock_guard<std::mutex> lock(mProductStubMutex);
    mProductStub.reset();
}

std::string CommonProductClient::GetExpectedApiName()
{
    return "Quorvane Development";
}

int CommonProductClient::GetExpectedApiVersion()
{
    return 1;
}

void CommonProductClient::CreateProductStubs()
{
    // Without a channel the method returns early and any stub set before stays in place.
    const std::shared_ptr<rpcz::rpc_channel> channel = GetJoinChannel();
    if (!channel)
        return;
    // The stub holds the join's channel (shared with the client's own
    // stubs) for as long as it lives.
    auto holder = std::make_shared<std::pair<std::shared_ptr<rpcz::rpc_channel>, Stub>>(
        std::piecewise_construct, std::forward_as_tuple(channel), std::forward_as_tuple(channel.get(), false));
    std::lock_guard<std::mutex> lock(mProductStubMutex);
    // This shared pointer points at the stub but counts references on the whole pair, so anyone
    // holding the stub also keeps the channel alive. Building the pair before taking the lock
    // keeps the locked part short.
    mProductStub = std::shared_ptr<Stub>(holder, &holder->second);
}

// Returns a counted copy, so a call under way keeps its stub even if the member is replaced or
// reset meanwhile. The lock covers just the copying, so a slow remote call does not hold up other
// threads that need the stub.
std::shared_ptr<Stub> CommonProductClient::GetProductStub() const
{
    std::lock_guard<std::mutex> lock(mProductStubMutex);
    return mProductStub;
}

void CommonProductClient::ShowPopupMessage(const char* text, std::int32_t timeMs)
{
    Wire::ShowPopupMessageRequest request;
    request.set_text(text != nullptr ? text : "");
    request.set_time_ms(timeMs);
    Wire::ShowPopupMessageResponse response;
    // The temporary shared pointer lives until the end of this full expression, and so through the
    // call. Storing the raw pointer in a variable first would lose that protection. The caller
    // gets no word of a failure.
    CallStub(GetProductStub().get(), &Stub::ShowPopupMessage, request, response, GetRequestTimeout());
}

void CommonProductClient::PreventActivity(bool prevent, bool alsoStealVoices)
{
    Wire::PreventActivityRequest request;
    request.set_prevent(prevent);
    request.set_also_steal_voices(alsoStealVoices);
    Wire::PreventActivityResponse response;
    CallStub(GetProductStub().get(), &Stub::PreventActivity, request, response, GetRequestTimeout());
}

void CommonProductClient::Reboot()
{
    Wire::RebootResponse response;
    CallStub(GetProductStub().get(), &Stub::Reboot, Wire::RebootRequest(), response, GetRequestTimeout());
}

// Fills lanes 0 to 5 with the value lanes, 6 with the master lane and 7 with the timing lane. Only
// lane 6 has its percentComplete set; in the other lanes that field keeps what the caller had in
// it.
bool CommonProductClient::GetPatchSequencerLaneStatus(LaneStatusSet& lanes, std::int32_t layerIndex, bool findNewest)
{
    Wire::GetPatchSequencerLaneStatusRequest request;
    request.set_layer_index(layerIndex);
    request.set_find_newest(findNewest);
    Wire::GetPatchSequencerLaneStatusResponse response;
    if (!CallStubOk(GetProductStub().get(), &Stub::GetPatchSequencerLaneStatus, request, response,
                    GetRequestTimeout())
        || response.value_lane_status_size() != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        CopyLane(response.value_lane_status(i), lanes[static_cast<std::size_t>(i)]);
    CopyLane(response.master_lane_status(), lanes[6]);
    lanes[6].percentComplete = response.master_duration_percent_complete();
    CopyLane(response.timing_lane_status(), lanes[7]);
    return true;
}

bool CommonProductClient::GetGryzePhysicsPosition(PhysicsPosition& position)
{
    Wire::GetGryzePhysicsPositionResponse response;
    if (!CallStubOk(GetProductStub().get(), &Stub::GetGryzePhysicsPosition, Wire::GetGryzePhysicsPositionRequest(),
                    response, GetRequestTimeout()))
        return false;
    position.physicsEnabled = response.physics_enabled();
    position.positionX = response.position_x();
    position.positionY = response.position_y();
    position.gravityPointX = response.gravity_point_position_x();
    position.gravityPointY = response.gravity_point_position_y();
    position.inverseGravityPointStrength = response.inverse_gravity_point_strength();
    return true;
}

bool CommonProductClient::SetGryzePhysicsPosition(bool padPressed, float positionX, float positionY, float velocityX,
                                                  float velocityY)
{
    Wire::SetGryzePhysicsPositionRequest request;
    request.set_pad_pressed(padPressed);
    request.set_position_x(positionX);
    request.set_position_y(positionY);
    request.set_velocity_x(velocityX);
    request.set_velocity_y(velocityY);
    Wire::SetGryzePhysicsPositionResponse response;
    return CallStubOk(GetProductStub().get(), &Stub::SetGryzePhysicsPosition, request, response, GetRequestTimeout());
}

// Needs at least four bands and ignores further ones, unlike the lane status, which insists on an
// exact count. On false, the caller's bands are unchanged.
bool CommonProductClient::GetMasterEQCoeffs(MasterEq& bands)
{
    Wire::GetMasterEQCoeffsResponse response;
    if (!CallStubOk(GetProductStub().get(), &Stub::GetMasterEQCoeffs, Wire::GetMasterEQCoeffsRequest(), response,
                    GetRequestTimeout())
        || response.band_size() < 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        const auto& band = response.band(i);
        // The values are matched by position, so their order has to follow the field order of
        // EqBand.
        bands[static_cast<std::size_t>(i)] = EqBand{band.b0(), band.b1(), band.b2(), band.a1(), band.a2()};
    }
    return true;
}

bool CommonProductClient::SelectLayer(std::int32_t layerIndex)
{
    Wire::SelectLayerRequest request;
    request.set_layer_index(layerIndex);
    Wire::SelectLayerResponse response;
    return CallStubOk(GetProductStub().get(), &Stub::SelectLayer, request, response, GetRequestTimeout());
}

// On failure layerIndex keeps its earlier value, so the return value must be checked before using
// it.
bool CommonProductClient::GetSelectedLayer(std::int32_t& layerIndex)
{
    Wire::GetSelectedLayerResponse response;
    if (!CallStubOk(GetProductStub().get(), &Stub::GetSelectedLayer, Wire::GetSelectedLayerRequest(), response,
                    GetRequestTimeout()))
        return false;
    layerIndex = response.layer_index();
    return true;
}

// A failed call gives 0, the same result as a reply reporting zero bytes.
std::int32_t CommonProductClient::GetUserSampleBankMemory()
{
    Wire::GetUserSampleBankMemoryResponse response;
    if (!CallStubOk(GetProductStub().get(), &Stub::GetUserSampleBankMemory, Wire::GetUserSampleBankMemoryRequest(),
                    response, GetRequestTimeout()))
        return 0;
    return response.memory_bytes();
}

// The percentages are sent as given, with no clamping or conversion to fractions here. The result
// tells whether the call succeeded; nothing from the reply is passed on.
bool CommonProductClient::Randomize(std::int32_t layerIndex, std::int32_t scope, std::int32_t scopeIndex,
                                    float fxModKnobValuesScalePercent, float modulationIntensitiesScalePercent,
                                    bool randomizeFxEnables, float speedScalePercent)
{
    Wire::RandomizeRequest request;
    request.set_layer_index(layerIndex);
    // The cast does not check the range, so the caller must pass a number that is one of the Scope
    // values.
    request.set_scope(static_cast<Wire::RandomizeRequest::Scope>(scope));
    request.set_scope_index(scopeIndex);
    request.set_fx_mod_knob_values_scale_percent(fxModKnobValuesScalePercent);
    request.set_modulation_intensities_scale_percent(modulationIntensitiesScalePercent);
    request.set_randomize_fx_enables(randomizeFxEnables);
    request.set_speed_scale_percent(speedScalePercent);
    Wire::RandomizeResponse response;
    return CallStubOk(GetProductStub().get(), &Stub::Randomize, request, response, GetRequestTimeout());
}

} // namespace Quorvane::CommonProduct
