#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "API/Client/QRBClient.h"

namespace ZarnProtocolMessage::CommonProduct {
class ProductService_Stub;
}

namespace Quorvane::CommonProduct {

// The client of the maker's products: joins only servers that report the
// API "Quorvane Development" version 1, and adds the product service. Every
// product operation is one blocking request with the request time-out; a
// failed call, a time-out, a result other than RESULT_OK and a call before
// the first join look the same: no effect, false, or 0.
class CommonProductClient : public QRBClient {
public:
    // One lane of the patch sequencer's status.
    struct LaneStatus {
        std::int32_t numSteps = 0;
        std::int32_t currentStep = 0;
        std::int32_t currentSeqControlStep = 0;
        std::int32_t startStep = 0;
        std::int32_t endStep = 0;
        std::int32_t loopStartStep = 0;
        std::int32_t loopEndStep = 0;
        // The master lane's only.
        float percentComplete = 0.0f;
        std::int32_t reserved = 0;
    };
    // The six value lanes, then the master lane, then the timing lane.
    using LaneStatusSet = std::array<LaneStatus, 8>;

    struct PhysicsPosition {
        bool physicsEnabled = false;
        float positionX = 0.0f;
        float positionY = 0.0f;
        // Left as they are by a read.
        float reserved1 = 0.0f;
        float reserved2 = 0.0f;
        float gravityPointX = 0.0f;
        float gravityPointY = 0.0f;
        float inverseGravityPointStrength = 0.0f;
    };

    struct EqBand {
        float b0 = 0.0f;
        float b1 = 0.0f;
        float b2 = 0.0f;
        float a1 = 0.0f;
        float a2 = 0.0f;
    };
    using MasterEq = std::array<EqBand, 4>;

    CommonProductClient();
    ~CommonProductClient() override;

    std::string GetExpectedApiName() override;
    int GetExpectedApiVersion() override;
    void CreateProductStubs() override;

    void ShowPopupMessage(const char* text, std::int32_t timeMs);
    void PreventActivity(bool prevent, bool alsoStealVoices);
    void Reboot();
    // False, the set untouched, unless exactly six value lanes came.
    bool GetPatchSequencerLaneStatus(LaneStatusSet& lanes, std::int32_t layerIndex, bool findNewest);
    bool GetGryzePhysicsPosition(PhysicsPosition& position);
    bool SetGryzePhysicsPosition(bool padPressed, float positionX, float positionY, float velocityX, float velocityY);
    // False, the bands untouched, unless four bands came.
    bool GetMasterEQCoeffs(MasterEq& bands);
    bool SelectLayer(std::int32_t layerIndex);
    bool GetSelectedLayer(std::int32_t& layerIndex);
    std::int32_t GetUserSampleBankMemory();
    bool Randomize(std::int32_t layerIndex, std::int32_t scope, std::int32_t scopeIndex,
                   float fxModKnobValuesScalePercent, float modulationIntensitiesScalePercent, bool randomizeFxEnables,
                   float speedScalePercent);

private:
    std::shared_ptr<ZarnProtocolMessage::CommonProduct::ProductService_Stub> GetProductStub() const;

    mutable std::mutex mProductStubMutex;
    // On the join's channel, which the stub keeps alive.
    std::shared_ptr<ZarnProtocolMessage::CommonProduct::ProductService_Stub> mProductStub;
};

} // namespace Quorvane::CommonProduct
