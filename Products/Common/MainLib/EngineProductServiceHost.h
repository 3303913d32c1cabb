#pragma once

#include <functional>

#include "Products/Common/MainLib/ProductServiceHost.h"

namespace Quorvane {
class Engine;
class Performance;
class Server;
class SstManager;
}

namespace Quorvane::CommonProduct {

class Product;

// The product service's host over the server's engine context: the engine
// (a component of the context), its product, the sounding-track manager's
// current performance, the server's modulated values and the machine's
// restart (SystemUtil::Reboot, which the machine-request handler of tests
// takes over).
//
// The wave sequence's lanes are left as the service prepares them (the
// voice's patch reports none here), and the master EQ reads as pass-through
// sections: an instrument whose patches and master EQ report them derives
// its host and overrides ReadSequencerStatus and ReadMasterEQBands.
class EngineProductServiceHost : public ProductServiceHost {
public:
    explicit EngineProductServiceHost(Server& server);
    ~EngineProductServiceHost() override;

    // Run by the reboot task before the system restarts (the product's
    // micro-controllers); none by default.
    void SetMicroControllerReset(std::function<void()> reset) { mResetMicroControllers = std::move(reset); }

    Context& GetContext() override;
    bool IsUnavailable() override;
    bool HasProduct() override;
    FrontPanelInterface* GetFrontPanel() override;
    int GetUserSampleBankMemory() override;

    void SetEngineActivityPrevented(bool prevented) override;
    void StopSoundingVoices() override;

    void PostEngineTask(std::function<void()> task) override;
    void Sleep(int milliseconds) override;
    void WriteGlobalSettings() override;
    void ResetMicroControllers() override;
    void RebootSystem() override;

    bool HasSoundingPerformance() override;
    bool HasLayerPatch(int layer) override;
    void ReadSequencerStatus(int layer, bool findNewest, SequencerStatus& status) override {}
    bool ReadPhysics(PhysicsState& state) override;
    void SetPhysicsPosition(bool padPressed, float x, float y, float velocityX, float velocityY) override;
    void ReadMasterEQBands(EqBands& bands) override {}
    void GetModulatedValuesAndSources(const ZarnProtocolMessage::GetModulatedValuesAndSourcesRequest& request,
                                      ZarnProtocolMessage::GetModulatedValuesAndSourcesResponse& response) override;

    bool Randomize(int rpcScope, int scopeIndex, int layerIndex, float knobAmount, float modulationAmount,
                   bool randomizeEffectEnables, float speedAmount) override;

protected:
    Server& GetServer() const { return mServer; }
    // Null when not built.
    Engine* GetEngine() const;
    Product* GetProduct() const;
    SstManager* GetSstManager() const;
    // The current sounding performance; null while none is loaded.
    Performance* GetSoundingPerformance() const;

private:
    Server& mServer;
    std::function<void()> mResetMicroControllers;
};

} // namespace Quorvane::CommonProduct
