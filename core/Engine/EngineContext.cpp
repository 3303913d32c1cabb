#include "Engine/EngineContext.h"

#include <algorithm>

#include "Bank/Loading/BackgroundLoader.h"
#include "Bank/Loading/ProgressList.h"
#include "Bank/Loading/SoundDataPreloader.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Bank/PCM/StreamingManager.h"
#include "Bank/WaveTable/WaveTableGenerator.h"
#include "Database/DatabaseSelectorParameterDescriptor.h"
#include "Database/DatabaseUuidSelectorParameterDescriptor.h"
#include "Database/SoundLibrary.h"
#include "Engine/Context/SharedThreadTimerContext.h"
#include "Engine/EngineSampleData.h"
#include "Engine/Engine.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineSoundLibraryServices.h"
#include "Engine/Meters/SystemMeters.h"
#include "Parameter/Catalogue/MaxNumNotesDescriptor.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoicePool.h"
#include "MIDI/MidiSyncManager.h"
#include "Storage/DefaultsManager.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/ServerObject.h"

namespace Quorvane {

EngineContext::EngineContext()
    : EngineContext(Options())
{
}

EngineContext::EngineContext(const Options& options)
{
    ScopedInstall install(this);
    const std::size_t voices = static_cast<std::size_t>(std::max(options.voiceCount, 0));
    mServerRoot = std::make_unique<ServerObject>("");

    ContextComponents& components = GetComponents();
    // First, so that it goes last: the meters' and the engine's timers run
    // on the timer thread with this context.
    components.Emplace<SharedThreadTimerContext>(*this);
    mLoader = &components.Emplace<BackgroundLoader>(*this);
    mPoolManager = &components.Emplace<DynamicObjectPoolManager>(GetObjectTreeLock(), *mLoader);
    mProgressList = &components.Emplace<ProgressList>();
    mServerRoot->AddChildObject(mProgressList);
    // Sample data: the streaming manager first, so that the banks (which
    // close their PCM files through it) go before it.
    auto& streaming = components.Emplace<StreamingManager>();
    EngineSampleData::Options sampleOptions;
    sampleOptions.pcmHeapMegabytes = options.pcmHeapMegabytes;
    // The banks are read once the library is open (its preload flags).
    sampleOptions.loadBanks = false;
    auto& sampleData = components.Emplace<EngineSampleData>(streaming, sampleOptions);
    // The singletons, the stored defaults every new or reset object reads,
    // the sound library's database and collections, the banks, the
    // collections' preload sizes and the database selectors, in this order.
    DefaultsManager* defaults = DefaultsManager::GetInstance();
    SampleBankManager* banks = SampleBankManager::GetInstance();
    SoundLibrary* library = SoundLibrary::GetInstance();
    components.Emplace<EngineSoundLibraryServices>(*this, *library);
    defaults->LoadAll();
    library->OpenDatabase();
    if (options.loadSampleBanks)
        banks->Initialize();
    library->UpdateCollectionPreloadSizes();
    DatabaseSelectorParameterDescriptor::CreateAll();
    DatabaseUuidSelectorParameterDescriptor::CreateAll();
    components.Emplace<SoundDataPreloader>();
    components.Emplace<WaveTableGenerator>();
    mNoteLimit = &components.Emplace<ProductNoteLimit>();
    mNoteLimit->limit.store(std::min(options.voiceCount, MaxNumNotesDescriptor::kMaximumNotes));
    // Each voice may wait with a second state (a key-off voice beside its
    // key-on one, a request being built while the pool is full).
    mInitialStates = &components.Emplace<VoiceInitialStatePool>(voices * 2);
    mVoicePool = &components.Emplace<VoicePool>(GetSubrateBlockCount(), *mInitialStates, voices, options.vectorCount);
    mMidiSync = &components.Emplace<MidiSyncManager>();
    mSchedule = &components.Emplace<EngineBlockSchedule>(*this);
    mSchedule->SetVoicePool(mVoicePool);
    mSchedule->SetMidiSyncManager(mMidiSync);
    mMeters = &components.Emplace<SystemMeters>(options.meterIntervalMs);
    mMeters->SetSources(&mSchedule->GetCpuUsage(), mVoicePool);
    mServerRoot->AddChildObject(mMeters);
    sampleData.SetMeters(mMeters);
    mEngine = &components.Emplace<Engine>(*this, *mServerRoot, *mSchedule, *mVoicePool, mMeters);
}

EngineContext::~EngineContext()
{
    ScopedInstall install(this);
    mEngine->Stop();
    mSchedule->StopAudioLoop();
    // The loader loads the pools' objects: it ends before the pools go
    // (the engine's stop ends it too, but a context whose loader was
    // started without the engine has only this).
    mLoader->Stop();
    DestroyComponents();
    mServerRoot.reset();
}

} // namespace Quorvane
