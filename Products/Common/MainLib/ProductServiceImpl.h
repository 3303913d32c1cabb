#pragma once

#include <memory>

#include "Products/Common/MainLib/CommonProductMessages.rpcz.h"
#include "Products/Common/MainLib/ProductServiceHost.h"

namespace Quorvane {
class Server;
}

namespace Quorvane::CommonProduct {

// The product's RPC service "ProductService": the popup, the activity hold,
// the restart, the master EQ's coefficients, the sample memory, the wave
// sequence's lanes, the touch-pad physics, the panel's layer, the animation
// values and the randomizer.
//
// Conditions, per method:
//  - unavailable (the host says the engine shuts down or is suspended):
//    GetMasterEQCoeffs, GetPatchSequencerLaneStatus, the physics, the layer
//    methods, GetAnimationValues and Randomize answer RESULT_NO_OBJECT and
//    touch nothing;
//  - the lane status, the physics read and GetAnimationValues hold the
//    object-tree read lock and read on the sub-rate side (a transaction of
//    the sub-rate fifo, waited for); SetGryzePhysicsPosition holds the read
//    lock too and writes the pass's touch-pad block the same way; the layer
//    methods and Randomize hold the write lock;
//  - a failure while those work answers RESULT_GENERIC_FAILURE (with an
//    "ERROR: " line; what was filled stays); locks are released first.
// ShowPopupMessage, PreventActivity, Reboot and GetUserSampleBankMemory
// always answer RESULT_OK. Every method answers once, after its work; Reboot
// at once, its task running later on the engine's task queue.
//
// Threads: RPC workers, several at once.
class ProductServiceImpl : public ZarnProtocolMessage::CommonProduct::ProductService {
public:
    // The popup's place on the screen: 8 in from the sides, 18 from top and
    // bottom.
    static constexpr int kPopupX = 8;
    static constexpr int kPopupY = 18;
    static constexpr int kPopupWidthMargin = 16;
    static constexpr int kPopupHeightMargin = 36;
    // The reboot task's pause before it writes the settings, so that the
    // reply reaches the client first.
    static constexpr int kRebootDelayMs = 2000;
    static constexpr const char* kRestartingText = "Restarting...";

    // `server` made the service and outlives it; `host` reaches the engine.
    ProductServiceImpl(Server& server, std::unique_ptr<ProductServiceHost> host);
    ~ProductServiceImpl() override;

    Server& GetServer() const { return mServer; }
    ProductServiceHost& GetHost() const { return *mHost; }

    void ShowPopupMessage(const ZarnProtocolMessage::CommonProduct::ShowPopupMessageRequest& request,
                          rpcz::reply<ZarnProtocolMessage::CommonProduct::ShowPopupMessageResponse> reply) override;
    void PreventActivity(const ZarnProtocolMessage::CommonProduct::PreventActivityRequest& request,
                         rpcz::reply<ZarnProtocolMessage::CommonProduct::PreventActivityResponse> reply) override;
    void Reboot(const ZarnProtocolMessage::CommonProduct::RebootRequest& request,
                rpcz::reply<ZarnProtocolMessage::CommonProduct::RebootResponse> reply) override;
    void GetMasterEQCoeffs(const ZarnProtocolMessage::CommonProduct::GetMasterEQCoeffsRequest& request,
                           rpcz::reply<ZarnProtocolMessage::CommonProduct::GetMasterEQCoeffsResponse> reply) override;
    void GetUserSampleBankMemory(
        const ZarnProtocolMessage::CommonProduct::GetUserSampleBankMemoryRequest& request,
        rpcz::reply<ZarnProtocolMessage::CommonProduct::GetUserSampleBankMemoryResponse> reply) override;
    void GetPatchSequencerLaneStatus(
        const ZarnProtocolMessage::CommonProduct::GetPatchSequencerLaneStatusRequest& request,
        rpcz::reply<ZarnProtocolMessage::CommonProduct::GetPatchSequencerLaneStatusResponse> reply) override;
    void GetGryzePhysicsPosition(
        const ZarnProtocolMessage::CommonProduct::GetGryzePhysicsPositionRequest& request,
        rpcz::reply<ZarnProtocolMessage::CommonProduct::GetGryzePhysicsPositionResponse> reply) override;
    void SetGryzePhysicsPosition(
        const ZarnProtocolMessage::CommonProduct::SetGryzePhysicsPositionRequest& request,
        rpcz::reply<ZarnProtocolMessage::CommonProduct::SetGryzePhysicsPositionResponse> reply) override;
    void SelectLayer(const ZarnProtocolMessage::CommonProduct::SelectLayerRequest& request,
                     rpcz::reply<ZarnProtocolMessage::CommonProduct::SelectLayerResponse> reply) override;
    void GetSelectedLayer(const ZarnProtocolMessage::CommonProduct::GetSelectedLayerRequest& request,
                          rpcz::reply<ZarnProtocolMessage::CommonProduct::GetSelectedLayerResponse> reply) override;
    void GetAnimationValues(const ZarnProtocolMessage::CommonProduct::GetAnimationValuesRequest& request,
                            rpcz::reply<ZarnProtocolMessage::CommonProduct::GetAnimationValuesResponse> reply) override;
    void Randomize(const ZarnProtocolMessage::CommonProduct::RandomizeRequest& request,
                   rpcz::reply<ZarnProtocolMessage::CommonProduct::RandomizeResponse> reply) override;

private:
    // The lane status of `layer` into `response` (its result included).
    void FillLaneStatus(int layer, bool findNewest,
                        ZarnProtocolMessage::CommonProduct::GetPatchSequencerLaneStatusResponse& response);
    // The physics into `response`; RESULT_NO_OBJECT without a sounding
    // performance.
    void FillPhysics(ZarnProtocolMessage::CommonProduct::GetGryzePhysicsPositionResponse& response);

    Server& mServer;
    std::unique_ptr<ProductServiceHost> mHost;
};

} // namespace Quorvane::CommonProduct
