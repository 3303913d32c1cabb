/*
 * Carries out the requests of the product's service by passing them to the engine, the product,
 * the sounding performance or the server. Each call looks its target up again through the server's
 * context and keeps no pointer to it, so a component that is absent at that moment is handled by
 * the call itself. Depending on the method, absence means a false or zero answer, no action, or
 * running the work directly. The host holds a reference to the server, which must outlive it.
 */
#include "Products/Common/MainLib/EngineProductServiceHost.h"

#include <chrono>
#include <thread>
#include <utility>

#include "Bank/Performance.h"
#include "Bank/SstManager.h"
#include "Engine/Context/Context.h"
#include "Engine/Engine.h"
#include "Engine/Product/ProductBaseWithBonjour.h"
#include "Products/Common/MainLib/CommonProduct.h"
#include "Products/Common/MainLib/Randomizer.h"
#include "System/SystemUtil.h"
#include "rpcz/Server/Server.h"

namespace Quorvane::CommonProduct {

namespace {

// Percent of a parameter on the message's scale.
float Scaled(const IntParameter& parameter)
{
    // Parameters hold whole percent values, so 75 becomes 0.75.
    return static_cast<float>(parameter.GetIntValue()) * 0.01f;
}

} // namespace

EngineProductServiceHost::EngineProductServiceHost(Server& server) : mServer(server) {}

EngineProductServiceHost::~EngineProductServiceHost() = default;

Context& EngineProductServiceHost::GetContext()
{
    return mServer.GetContext();
}

// Null when the context has no engine; the callers here test for that.
Engine* EngineProductServiceHost::GetEngine() const
{
    return mServer.GetContext().GetComponent<Engine>();
}

Product* EngineProductServiceHost::GetProduct() const
{
    // The lookup yields the base type, so the result is null both when no product is registered
    // and when the registered one is not a Product.
    return dynamic_cast<Product*>(ProductBaseWithBonjour::Find(mServer.GetContext()));
}

SstManager* EngineProductServiceHost::GetSstManager() const
{
    return SstManager::Find(mServer.GetContext());
}

// Follows the manager's current performance only. StopSoundingVoices goes through the slots
// instead, because other slots may hold a performance too.
Performance* EngineProductServiceHost::GetSoundingPerformance() const
{
    SstManager* manager = GetSstManager();
    return manager != nullptr ? manager->GetCurrentPerformance() : nullptr;
}

// A missing engine does not count as unavailable: outside shutdown, the answer is true only when
// an engine exists and reports itself not available for clients.
bool EngineProductServiceHost::IsUnavailable()
{
    if (mServer.GetContext().IsShuttingDown())
        return true;
    const Engine* engine = GetEngine();
    return engine != nullptr && !engine->IsAvailableForClients();
}

// Asks for the base type, so it can be true while GetProduct returns null for a product of another
// class.
bool EngineProductServiceHost::HasProduct()
{
    return ProductBaseWithBonjour::Find(mServer.GetContext()) != nullptr;
}

FrontPanelInterface* EngineProductServiceHost::GetFrontPanel()
{
    Product* product = GetProduct();
    return product != nullptr ? product->GetFrontPanel() : nullptr;
}

int EngineProductServiceHost::GetUserSampleBankMemory()
{
    // The base type is enough here, so the figure is also available for a product that GetProduct
    // would not return.
    ProductBaseWithBonjour* product = ProductBaseWithBonjour::Find(mServer.GetContext());
    return product != nullptr ? product->GetUserSampleBankMemory() : 0;
}

void EngineProductServiceHost::SetEngineActivityPrevented(bool prevented)
{
    if (Engine* engine = GetEngine())
        engine->SetActivityPrevented(prevented);
}

void EngineProductServiceHost::StopSoundingVoices()
{
    SstManager* manager = GetSstManager();
    if (manager == nullptr)
        return;
    // Empty slots and empty track positions are skipped, so one gap does not keep the remaining
    // voices from being stopped.
    for (int slot = 0; slot < SstManager::kSlotCount; ++slot) {
        Performance* performance = manager->GetSoundingPerformance(slot);
        if (performance == nullptr)
            continue;
        PerformanceTrackList& tracks = performance->GetTracks();
        for (int i = 0; i < tracks.GetSignalCount(); ++i) {
            if (DynamicTrack* track = tracks.GetTrack(i))
                performance->GetTrackEntry().StopAllVoices(*track);
        }
    }
}

// With an engine the task is handed over as background work; without one it runs here before the
// call returns. A task must therefore suit both cases: what it captures has to outlive this call,
// and it must not need a lock that the caller still holds.
void EngineProductServiceHost::PostEngineTask(std::function<void()> task)
{
    if (Engine* engine = GetEngine())
        engine->PostBackgroundTask(std::move(task));
    else
        task();
}

void EngineProductServiceHost::Sleep(int milliseconds)
{
    // sleep_for resumes after a signal until the whole time has passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void EngineProductServiceHost::WriteGlobalSettings()
{
    if (Engine* engine = GetEngine())
        engine->WriteGlobalSettings();
}

void EngineProductServiceHost::ResetMicroControllers()
{
    // The hook is optional; while it is unset the request does nothing.
    if (mResetMicroControllers)
        mResetMicroControllers();
}

void EngineProductServiceHost::RebootSystem()
{
    // Syncs, then restarts.
    SystemUtil::Reboot();
}

bool EngineProductServiceHost::HasSoundingPerformance()
{
    return GetSoundingPerformance() != nullptr;
}

// Tells whether the layer's program has an object in its first patch position. The range test
// precedes GetTrack, so a layer number equal to the track count is already refused.
bool EngineProductServiceHost::HasLayerPatch(int layer)
{
    Performance* performance = GetSoundingPerformance();
    if (performance == nullptr || layer < 0 || layer >= performance->GetTracks().GetSignalCount())
        return false;
    // The path is the concrete track's: the list entry holds it as "Object".
    DynamicTrack* track = performance->GetTracks().GetTrack(layer);
    // Either step can come back empty, the list entry or the track inside it, and both cases end
    // in false.
    Object* concrete = track != nullptr ? track->GetTrack() : nullptr;
    return concrete != nullptr && concrete->FindObjectByPath("Program|Patches|0|Object") != nullptr;
}

// Fills the state only when the physics position is active; on a false answer the caller's state
// is left as it was.
bool EngineProductServiceHost::ReadPhysics(PhysicsState& state)
{
    Performance* performance = GetSoundingPerformance();
    if (performance == nullptr)
        return false;
    Performance::GryzePhysicsPosition position;
    bool active = false;
    // The position is read inside a subrate transaction. Waiting for it is essential: the lambda
    // writes to locals of this function by reference, and the result is tested right after.
    mServer.GetContext().GetSubrateTransactionFifo().ExecuteAndWait(
        [&] { active = performance->GetGryzePhysicsPosition(position); });
    if (!active)
        return false;
    GryzePhysics& physics = performance->GetPhysics();
    // The position is copied unchanged, whereas the gravity parameters go through Scaled to turn
    // percent into fractions.
    state.positionX = position.x;
    state.positionY = position.y;
    state.gravityPointX = Scaled(physics.GetGravityPointX());
    state.gravityPointY = Scaled(physics.GetGravityPointY());
    state.inverseGravityPointStrength = Scaled(physics.GetInverseGravityPointStrength());
    state.enabled = physics.GetEnablePhysics().IsOn();
    return true;
}

void EngineProductServiceHost::SetPhysicsPosition(bool padPressed, float x, float y, float velocityX,
                                                  float velocityY)
{
    // Without a current performance the movement is dropped, and the caller is not told.
    if (Performance* performance = GetSoundingPerformance())
        performance->SetGryzePhysicsPosition(padPressed, x, y, velocityX, velocityY);
}

void EngineProductServiceHost::GetModulatedValuesAndSources(
    const ZarnProtocolMessage::GetModulatedValuesAndSourcesRequest& request,
    ZarnProtocolMessage::GetModulatedValuesAndSourcesResponse& response)
{
    mServer.GetModulatedValuesAndSources(request, response);
}

// False means that there is no product or that it has no randomizer. True says only that the
// randomizer was called, not that any parameter changed.
bool EngineProductServiceHost::Randomize(int rpcScope, int scopeIndex, int layerIndex, float knobAmount,
                                         float modulationAmount, bool randomizeEffectEnables, float speedAmount)
{
    Product* product = GetProduct();
    Randomizer* randomizer = product != nullptr ? product->GetRandomizer() : nullptr;
    if (randomizer == nullptr)
        return false;
    // The scope number and index of the request are first converted to the randomizer's own scope;
    // the layer and the amounts are passed on as received.
    randomizer->RandomizeScope(randomizer->ConvertScope(rpcScope, scopeIndex), layerIndex, knobAmount,
                               modulationAmount, randomizeEffectEnables, speedAmount, {});
    return true;
}

} // namespace Quorvane::CommonProduct
