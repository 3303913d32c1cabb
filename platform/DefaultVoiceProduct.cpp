/*
 * Puts the voice-model components into the installed context, hooks the manager into the block
 * schedule and unhooks it at the end. Initialize has to come first, since AllocateEngineStorage
 * returns at once while mManager is null; both work on the context that is installed when they are
 * called. mSchedule tells Destroy whether a schedule was ever reached.
 */
#include "platform/DefaultVoiceProduct.h"

#include <memory>

#include "Database/SoundLibrary.h"
#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineContext.h"
#include "Engine/Voice/VoicePool.h"
#include "Products/Tessal8/MainLib/VoiceModelTessal8.h"
#include "SubRate/VoiceModels/PatchSlotManager.h"
#include "SubRate/VoiceModels/VoiceModelManager.h"

namespace Quorvane {

DefaultVoiceProduct::~DefaultVoiceProduct() = default;

void DefaultVoiceProduct::OnServerStarted()
{
    // Once the server runs: what was put into the internal auto-import folder
    // is taken into the library opened at start-up.
    SoundLibrary* library = SoundLibrary::GetInstanceIfCreated();
    if (library != nullptr && library->GetDatabase() != nullptr)
        library->AutoImport(false);
}

void DefaultVoiceProduct::Initialize()
{
    // The engine's start runs with its context installed.
    if (Context::sContext == nullptr)
        return;
    Context& context = *Context::sContext;
    ContextComponents& components = context.GetComponents();
    mManager = components.Find<VoiceModelManager>();
    if (mManager == nullptr)
        mManager = &components.Emplace<VoiceModelManager>();
    // Looked up on its own, so a context that already has a manager but no patch-slot manager
    // still gets one.
    if (components.Find<PatchSlotManager>() == nullptr)
        components.Emplace<PatchSlotManager>();
    // A restarted engine keeps the model it registered the first time.
    if (mManager->FindVoiceModelIndex(VoiceModelTessal8::kTypeNumber) == 0)
        mManager->RegisterVoiceModel(std::make_unique<VoiceModelTessal8>());
}

void DefaultVoiceProduct::AllocateEngineStorage(VoicePool& voices)
{
    if (mManager == nullptr || Context::sContext == nullptr)
        return;
    Context& context = *Context::sContext;
    mManager->AllocateEngineStorage(voices, context.GetSystemCost(), static_cast<int>(voices.GetVoiceCount()));
    // A context of another type gets its storage but no stage; mSchedule then stays as it was.
    if (auto* engineContext = dynamic_cast<EngineContext*>(&context)) {
        mSchedule = &engineContext->GetBlockSchedule();
        // SetStages takes the whole set, so the current one is read first and only the voice-model
        // entry changed.
        EngineStages stages = mSchedule->GetStages();
        stages.voiceModels = mManager;
        mSchedule->SetStages(stages);
    }
}

void DefaultVoiceProduct::Destroy()
{
    if (mSchedule != nullptr) {
        EngineStages stages = mSchedule->GetStages();
        // A stage that someone else has put in since is left in place.
        if (stages.voiceModels == mManager) {
            stages.voiceModels = nullptr;
            mSchedule->SetStages(stages);
        }
        mSchedule = nullptr;
    }
}

} // namespace Quorvane
