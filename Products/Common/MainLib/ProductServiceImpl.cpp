/*
 * Answers the product service's RPC requests. Each method hands its work to Serve, which tests
 * availability, takes the object-tree lock, turns exceptions into a result and sends the answer.
 * The work reaches the engine through the ProductServiceHost; lane and EQ reads run as
 * transactions of the sub-rate fifo, writing into storage prepared on the worker. FillLaneStatus
 * and FillPhysics serve both their own methods and GetAnimationValues, and rely on the lock the
 * caller holds. Reboot only posts its steps, which then run on the engine's task queue.
 */
#include "Products/Common/MainLib/ProductServiceImpl.h"

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "Engine/Context/Context.h"
#include "Products/Common/MainLib/FrontPanelInterface.h"
#include "rpcz/Server/ServiceFailure.h"
#include "rpcz/Server/Utf8Text.h"

namespace Quorvane::CommonProduct {

namespace Msg = ZarnProtocolMessage::CommonProduct;

namespace {

// What a method holds of the object-tree lock while it works.
enum class TreeLock { NONE, READ, WRITE };

// Whether a method answers RESULT_NO_OBJECT while the synthesizer is
// unavailable.
enum class WhenUnavailable { SERVE, REFUSE };

// Holds the object-tree lock for a scope, in the kind given at construction; with NONE it never
// touches the lock. Releasing in the destructor is what frees the lock when the work in Serve
// throws.
class HeldTreeLock {
public:
    HeldTreeLock(ObjectTreeLock& lock, TreeLock kind) : mLock(lock), mKind(kind)
    {
        if (mKind == TreeLock::READ)
            mLock.LockRead();
        else if (mKind == TreeLock::WRITE)
            mLock.LockWrite();
    }
    ~HeldTreeLock()
    {
        if (mKind == TreeLock::READ)
            mLock.UnlockRead();
        else if (mKind == TreeLock::WRITE)
            mLock.UnlockWrite();
    }
    // A copy would release the same lock a second time.
    HeldTreeLock(const HeldTreeLock&) = delete;
    HeldTreeLock& operator=(const HeldTreeLock&) = delete;

private:
    ObjectTreeLock& mLock;
    // Const, so the release matches the way the lock was taken.
    const TreeLock mKind;
};

// Called from inside catch (...) blocks; only the method's name is passed, not the exception.
void ReportException(const char* method)
{
    ReportServiceException("ProductService", method);
}

template <class Response>
void Send(const char* method, const rpcz::reply<Response>& reply, const Response& response)
{
    SendOrFail("ProductService", method, reply, response);
}

// The frame of every method: RESULT_NO_OBJECT at once while unavailable
// (for the methods that refuse then); else `work()` under the method's lock,
// where an exception sets `failureResult` (fields filled before it stay).
// The lock is released before the one answer goes out.
template <class Response, class Work>
void Serve(const char* method, ProductServiceHost& host, WhenUnavailable unavailable, TreeLock lock,
           ZarnProtocolMessage::QueryResult failureResult, const rpcz::reply<Response>& reply, Work&& work)
{
    Response response;
    // Success is the preset, so the work sets a result only when it has something else to say.
    response.set_result(ZarnProtocolMessage::RESULT_OK);
    try {
        // Tested before the lock is taken, so a refused request does not wait for it. The test
        // lies inside the try: an exception from it also ends in `failureResult`.
        if (unavailable == WhenUnavailable::REFUSE && host.IsUnavailable()) {
            response.set_result(ZarnProtocolMessage::RESULT_NO_OBJECT);
        } else {
            // Destroyed at the end of this branch, or during unwinding before the handler below
            // runs, so the report is made without the lock.
            HeldTreeLock held(host.GetContext().GetObjectTreeLock(), lock);
            work(response);
        }
    } catch (...) {
        // Methods that pass RESULT_OK here answer OK even when their work threw; the exception
        // then shows only in the report.
        response.set_result(failureResult);
        ReportException(method);
    }
    Send(method, reply, response);
}

// Values go out as they stand: a lane the patch did not fill arrives as 0 steps with -1 in every
// step field.
void AssignLane(const ProductServiceHost::LaneStatus& lane, Msg::GetPatchSequencerLaneStatusResponse_LaneStatus& out)
{
    out.set_num_steps(lane.numSteps);
    out.set_current_step(lane.currentStep);
    out.set_start_step(lane.startStep);
    out.set_end_step(lane.endStep);
    out.set_loop_start_step(lane.loopStartStep);
    out.set_loop_end_step(lane.loopEndStep);
    out.set_current_seq_control_step(lane.currentSeqControlStep);
}

} // namespace

// Takes ownership of the host. The methods dereference it without a test, so it must not be null.
ProductServiceImpl::ProductServiceImpl(Server& server, std::unique_ptr<ProductServiceHost> host)
    : mServer(server), mHost(std::move(host))
{
}

ProductServiceImpl::~ProductServiceImpl() = default;

void ProductServiceImpl::ShowPopupMessage(const Msg::ShowPopupMessageRequest& request,
                                          rpcz::reply<Msg::ShowPopupMessageResponse> reply)
{
    ProductServiceHost& host = *mHost;
    Serve<Msg::ShowPopupMessageResponse>("ShowPopupMessage", host, WhenUnavailable::SERVE, TreeLock::NONE,
        ZarnProtocolMessage::RESULT_OK, reply, [&](Msg::ShowPopupMessageResponse&) {
            FrontPanelInterface* panel = host.GetFrontPanel();
            if (panel == nullptr)
                return;
            // The text ends at its first NUL.
            const std::string& full = request.text();
            // Without a NUL, find gives npos and substr takes the whole text; "ab", NUL, "cd"
            // gives "ab".
            const std::string text = full.substr(0, full.find('\0'));
            // An empty text, or one that starts with a NUL, is the request to hide the popup; its
            // time is then ignored.
            if (text.empty()) {
                panel->HidePopup();
                return;
            }
            // Cleared first, so the popup shows this text alone and not lines left from an earlier
            // one.
            panel->ClearPopupLines();
            panel->AddPopupLine(text);
            panel->ShowPopup(kPopupX, kPopupY, panel->GetScreenWidth() - kPopupWidthMargin,
                             panel->GetScreenHeight() - kPopupHeightMargin);
            // -1 starts no hide timer; any other value, 0 included, goes to the timer.
            if (request.time_ms() != -1)
                panel->StartPopupHideTimer(request.time_ms());
        });
}

void ProductServiceImpl::PreventActivity(const Msg::PreventActivityRequest& request,
                                         rpcz::reply<Msg::PreventActivityResponse> reply)
{
    ProductServiceHost& host = *mHost;
    Serve<Msg::PreventActivityResponse>("PreventActivity", host, WhenUnavailable::SERVE, TreeLock::NONE,
        ZarnProtocolMessage::RESULT_OK, reply, [&](Msg::PreventActivityResponse&) {
            const bool prevent = request.prevent();
            // This method also serves while the synthesizer is unavailable, so the test is made
            // here: the voices are then left alone, but the flags below are still set. Otherwise
            // the worker waits until the transaction has run before it goes on.
            if (prevent && request.also_steal_voices() && !host.IsUnavailable())
                host.GetContext().GetSubrateTransactionFifo().ExecuteAndWait([&host] { host.StopSoundingVoices(); });
            if (FrontPanelInterface* panel = host.GetFrontPanel()) {
                // Reset only when activity is being prevented, and before the panel learns of it;
                // allowing activity again leaves the page state alone.
                if (prevent)
                    panel->ResetPageState();
                panel->SetActivityPrevented(prevent);
            }
            // Set whether or not there is a panel.
            host.SetEngineActivityPrevented(prevent);
        });
}

void ProductServiceImpl::Reboot(const Msg::RebootRequest&, rpcz::reply<Msg::RebootResponse> reply)
{
    ProductServiceHost& host = *mHost;
    Serve<Msg::RebootResponse>("Reboot", host, WhenUnavailable::SERVE, TreeLock::NONE, ZarnProtocolMessage::RESULT_OK,
        reply, [&](Msg::RebootResponse&) {
            if (FrontPanelInterface* panel = host.GetFrontPanel())
                panel->ShowMessage(kRestartingText);
            // The host outlives the engine's task queue: the engine stops its
            // background thread before the server goes.
            ProductServiceHost* taskHost = &host;
            // The task can run after this method has returned, so it captures a copied pointer and
            // nothing from this stack frame.
            host.PostEngineTask([taskHost] {
                // Serve's try does not cover the task once it runs on the queue, so it needs its
                // own. An exception in one step skips those after it: if writing the settings
                // throws, no restart follows.
                try {
                    // The wait takes place on the engine's queue, not on the RPC worker, which is
                    // thus free to send the answer before the machine restarts.
                    taskHost->Sleep(kRebootDelayMs);
                    // Must come before RebootSystem, whose sync of the file systems then covers
                    // the settings just written.
                    taskHost->WriteGlobalSettings();
                    taskHost->ResetMicroControllers();
                    taskHost->RebootSystem();
                } catch (...) {
                    ReportException("Reboot");
                }
            });
        });
}

void ProductServiceImpl::GetMasterEQCoeffs(const Msg::GetMasterEQCoeffsRequest&,
                                           rpcz::reply<Msg::GetMasterEQCoeffsResponse> reply)
{
    ProductServiceHost& host = *mHost;
    Serve<Msg::GetMasterEQCoeffsResponse>("GetMasterEQCoeffs", host, WhenUnavailable::REFUSE, TreeLock::NONE,
        ZarnProtocolMessage::RESULT_GENERIC_FAILURE, reply, [&](Msg::GetMasterEQCoeffsResponse& response) {
            ProductServiceHost::EqBands bands;
            // Gives each band a defined value before the transaction. The array has a fixed size,
            // so the sub-rate side can write into it without allocating.
            bands.fill(ProductServiceHost::kPassThroughBand);
            // Capturing by reference works because ExecuteAndWait returns only after the block has
            // run, while `bands` is still alive.
            host.GetContext().GetSubrateTransactionFifo().ExecuteAndWait([&] { host.ReadMasterEQBands(bands); });
            for (const ProductServiceHost::EqBand& band : bands) {
                Msg::GetMasterEQCoeffsResponse_Band& out = *response.add_band();
                // The coefficients go out in the order of EqBand. Feedback is in added form, so a
                // reader computes y = b0*x + b1*x1 + b2*x2 + a1*y1 + a2*y2; the pass-through
                // section {1, 0, 0, 0, 0} gives y = x.
                out.set_b0(band[0]);
                out.set_b1(band[1]);
                out.set_b2(band[2]);
                out.set_a1(band[3]);
                out.set_a2(band[4]);
            }
        });
}

void ProductServiceImpl::GetUserSampleBankMemory(const Msg::GetUserSampleBankMemoryRequest&,
                                                 rpcz::reply<Msg::GetUserSampleBankMemoryResponse> reply)
{
    ProductServiceHost& host = *mHost;
    Serve<Msg::GetUserSampleBankMemoryResponse>("GetUserSampleBankMemory", host, WhenUnavailable::SERVE,
        TreeLock::NONE, ZarnProtocolMessage::RESULT_OK, reply,
        [&](Msg::GetUserSampleBankMemoryResponse& response) {
            response.set_memory_bytes(host.GetUserSampleBankMemory());
        });
}

// Needs the tree's read lock, which both callers hold. The result goes into the message passed in:
// within GetAnimationValues that is a nested one, so a layer without a patch is marked there while
// the whole answer stays OK.
void ProductServiceImpl::FillLaneStatus(int layer, bool findNewest, Msg::GetPatchSequencerLaneStatusResponse& response)
{
    ProductServiceHost& host = *mHost;
    // A negative layer is turned away before HasLayerPatch is asked.
    if (!host.HasSoundingPerformance() || layer < 0 || !host.HasLayerPatch(layer)) {
        response.set_result(ZarnProtocolMessage::RESULT_NO_OBJECT);
        return;
    }
    // Prepared on the worker with the lanes' -1 defaults, so the sub-rate side only overwrites
    // fields of a fixed-size struct.
    ProductServiceHost::SequencerStatus status;
    host.GetContext().GetSubrateTransactionFifo().ExecuteAndWait(
        [&] { host.ReadSequencerStatus(layer, findNewest, status); });
    // Lanes 0 to 5 go out in index order, which is how a client tells them apart; 6 and 7 have
    // fields of their own.
    for (int i = 0; i < ProductServiceHost::kValueLaneCount; ++i)
        AssignLane(status.lanes[static_cast<std::size_t>(i)], *response.add_value_lane_status());
    AssignLane(status.lanes[ProductServiceHost::kMasterLane], *response.mutable_master_lane_status());
    AssignLane(status.lanes[ProductServiceHost::kTimingLane], *response.mutable_timing_lane_status());
    // A fraction despite the field's name: halfway through the master lane goes out as 0.5, not
    // 50.
    response.set_master_duration_percent_complete(status.masterDurationComplete);
    // Set here because the preset in Serve reaches only the outer message, not one nested in an
    // animation answer.
    response.set_result(ZarnProtocolMessage::RESULT_OK);
}

void ProductServiceImpl::GetPatchSequencerLaneStatus(const Msg::GetPatchSequencerLaneStatusRequest& request,
                                                     rpcz::reply<Msg::GetPatchSequencerLaneStatusResponse> reply)
{
    Serve<Msg::GetPatchSequencerLaneStatusResponse>("GetPatchSequencerLaneStatus", *mHost, WhenUnavailable::REFUSE,
        TreeLock::READ, ZarnProtocolMessage::RESULT_GENERIC_FAILURE, reply,
        [&](Msg::GetPatchSequencerLaneStatusResponse& response) {
            FillLaneStatus(request.layer_index(), request.find_newest(), response);
        });
}

// Shared like FillLaneStatus: needs the read lock and sets the result of the message it is given,
// outer or nested.
void ProductServiceImpl::FillPhysics(Msg::GetGryzePhysicsPositionResponse& response)
{
    ProductServiceHost& host = *mHost;
    if (!host.HasSoundingPerformance()) {
        response.set_result(ZarnProtocolMessage::RESULT_NO_OBJECT);
        return;
    }
    // While the performance is not active every value stays 0.
    ProductServiceHost::PhysicsState state;
    // Called directly, as the host itself goes to the sub-rate side for the running state. Its
    // return value is not needed: an inactive performance leaves the zeros, and the answer is
    // still RESULT_OK with physics disabled.
    host.ReadPhysics(state);
    response.set_position_x(state.positionX);
    response.set_position_y(state.positionY);
    response.set_gravity_point_position_x(state.gravityPointX);
    response.set_gravity_point_position_y(state.gravityPointY);
    response.set_inverse_gravity_point_strength(state.inverseGravityPointStrength);
    response.set_physics_enabled(state.enabled);
    response.set_result(ZarnProtocolMessage::RESULT_OK);
}

void ProductServiceImpl::GetGryzePhysicsPosition(const Msg::GetGryzePhysicsPositionRequest&,
                                                 rpcz::reply<Msg::GetGryzePhysicsPositionResponse> reply)
{
    Serve<Msg::GetGryzePhysicsPositionResponse>("GetGryzePhysicsPosition", *mHost, WhenUnavailable::REFUSE,
        TreeLock::READ, ZarnProtocolMessage::RESULT_GENERIC_FAILURE, reply,
        [&](Msg::GetGryzePhysicsPositionResponse& response) { FillPhysics(response); });
}

void ProductServiceImpl::SetGryzePhysicsPosition(const Msg::SetGryzePhysicsPositionRequest& request,
                                                 rpcz::reply<Msg::SetGryzePhysicsPositionResponse> reply)
{
    ProductServiceHost& host = *mHost;
    // The position goes into the pass's touch-pad block through the
    // transaction fifo and changes nothing of the tree: the read side keeps
    // the sounding performance while the set waits for the pass, and the
    // other readers go on meanwhile (a touch pad sends many).
    Serve<Msg::SetGryzePhysicsPositionResponse>("SetGryzePhysicsPosition", host, WhenUnavailable::REFUSE,
        TreeLock::READ, ZarnProtocolMessage::RESULT_GENERIC_FAILURE, reply,
        [&](Msg::SetGryzePhysicsPositionResponse& response) {
            if (!host.HasSoundingPerformance()) {
                response.set_result(ZarnProtocolMessage::RESULT_NO_OBJECT);
                return;
            }
            // While the performance's physics are not active the host does nothing with the
            // position, and the answer is still RESULT_OK.
            host.SetPhysicsPosition(request.pad_pressed(), request.position_x(), request.position_y(),
                                    request.velocity_x(), request.velocity_y());
        });
}

void ProductServiceImpl::SelectLayer(const Msg::SelectLayerRequest& request,
                                     rpcz::reply<Msg::SelectLayerResponse> reply)
{
    ProductServiceHost& host = *mHost;
    Serve<Msg::SelectLayerResponse>("SelectLayer", host, WhenUnavailable::REFUSE, TreeLock::WRITE,
        ZarnProtocolMessage::RESULT_GENERIC_FAILURE, reply, [&](Msg::SelectLayerResponse& response) {
            FrontPanelInterface* panel = host.GetFrontPanel();
            if (panel == nullptr) {
                response.set_result(ZarnProtocolMessage::RESULT_NO_OBJECT);
                return;
            }
            // The index goes to the panel as received; OK means that the panel took the call.
            panel->SelectLayer(request.layer_index());
        });
}

// Holds the write lock as SelectLayer does, so the two exclude each other and the index read is
// from before or after a selection, not from the middle of one.
void ProductServiceImpl::GetSelectedLayer(const Msg::GetSelectedLayerRequest&,
                                          rpcz::reply<Msg::GetSelectedLayerResponse> reply)
{
    ProductServiceHost& host = *mHost;
    Serve<Msg::GetSelectedLayerResponse>("GetSelectedLayer", host, WhenUnavailable::REFUSE, TreeLock::WRITE,
        ZarnProtocolMessage::RESULT_GENERIC_FAILURE, reply, [&](Msg::GetSelectedLayerResponse& response) {
            FrontPanelInterface* panel = host.GetFrontPanel();
            if (panel == nullptr) {
                response.set_result(ZarnProtocolMessage::RESULT_NO_OBJECT);
                return;
            }
            response.set_layer_index(panel->GetSelectedLayer());
        });
}

// One read lock spans the whole answer, so the tree stays the same for all its parts. The running
// values are fetched in separate transactions and can stem from different moments.
void ProductServiceImpl::GetAnimationValues(const Msg::GetAnimationValuesRequest& request,
                                            rpcz::reply<Msg::GetAnimationValuesResponse> reply)
{
    ProductServiceHost& host = *mHost;
    Serve<Msg::GetAnimationValuesResponse>("GetAnimationValues", host, WhenUnavailable::REFUSE, TreeLock::READ,
        ZarnProtocolMessage::RESULT_GENERIC_FAILURE, reply, [&](Msg::GetAnimationValuesResponse& response) {
            if (!host.HasProduct()) {
                response.set_result(ZarnProtocolMessage::RESULT_NO_OBJECT);
                return;
            }
            // An absent request reads as an empty one; the answer is there
            // whenever the work ran.
            host.GetModulatedValuesAndSources(request.modulated_values_and_sources_request(),
                                              *response.mutable_modulated_values_and_sources());
            // One entry per requested layer, in request order and with repeats kept. For layers 0
            // and 9, where 9 has no patch, there are two entries, the second holding
            // RESULT_NO_OBJECT, so positions still match the request.
            for (int layer : request.layer_index())
                FillLaneStatus(layer, true, *response.add_layer_values()->mutable_sequence_status());
            // When nothing sounds, this nested message carries RESULT_NO_OBJECT and the outer
            // result stays OK.
            FillPhysics(*response.mutable_gryze_physics());
        });
}

// Runs under the write lock, which the host's Randomize requires. Without a product the || stops
// before that call, so RESULT_NO_OBJECT covers both a missing product and a missing randomizer.
// The amounts are not divided by 100 despite their names: 0.25 is passed on as 0.25.
void ProductServiceImpl::Randomize(const Msg::RandomizeRequest& request, rpcz::reply<Msg::RandomizeResponse> reply)
{
    ProductServiceHost& host = *mHost;
    Serve<Msg::RandomizeResponse>("Randomize", host, WhenUnavailable::REFUSE, TreeLock::WRITE,
        ZarnProtocolMessage::RESULT_GENERIC_FAILURE, reply, [&](Msg::RandomizeResponse& response) {
            // The amounts are fractions of each parameter's range, as they
            // stand.
            if (!host.HasProduct() ||
                !host.Randomize(static_cast<int>(request.scope()), request.scope_index(), request.layer_index(),
                                request.fx_mod_knob_values_scale_percent(),
                                request.modulation_intensities_scale_percent(), request.randomize_fx_enables(),
                                request.speed_scale_percent()))
                response.set_result(ZarnProtocolMessage::RESULT_NO_OBJECT);
        });
}

} // namespace Quorvane::CommonProduct
