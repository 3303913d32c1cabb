#include "Engine/Engine.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Engine/Context/Context.h"
#include "Engine/Context/CpuInfo.h"
#include "Engine/Context/EditTransactionThread.h"
#include "Engine/Context/ThreadWithContext.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/Meters/SystemMeters.h"
#include "Engine/Voice/VoicePool.h"
#include "MIDI/EventManager.h"
#include "Storage/ServerObject.h"
#include "System/AtomicFileWriter.h"
#include "System/FileSystem.h"
#include "System/SharedThreadTimer.h"
#include "System/TaskQueueThread.h"

namespace Quorvane {

namespace {

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream contents;
    contents << file.rdbuf();
    if (file.bad())
        return false;
    bytes = contents.str();
    return true;
}

} // namespace

Engine::Engine(Context& context, ServerObject& serverRoot, EngineBlockSchedule& schedule, VoicePool& voices,
               SystemMeters* meters)
    : mContext(context)
    , mServerRoot(serverRoot)
    , mSchedule(schedule)
    , mVoices(voices)
    , mMeters(meters)
{
}

Engine::~Engine()
{
    Stop();
}

bool Engine::IsShuttingDown() const
{
    return mContext.IsShuttingDown();
}

bool Engine::IsAvailableForClients() const
{
    return !IsShuttingDown() && !mSchedule.IsSuspended();
}

std::string Engine::GetSettingsFilePath() const
{
    return mSettingsFolder + "/" + kSettingsFileName;
}

bool Engine::Start(const StartOptions& options)
{
    if (IsStarted())
        return true;
    Context::ScopedInstall install(&mContext);
    mContext.SetShuttingDown(false);
    mSettingsFolder = options.settingsFolder.empty() ? FileSystem::GetInstance()->GetRootPath()
                                                     : options.settingsFolder;
    EngineProduct* const product = mServices.product;
    EngineSystemPreferences* const preferences = mServices.preferences;

    // 1.-3. The product's objects and the system preferences.
    if (product) {
        product->Initialize();
        product->CreateMainOutput(mServerRoot);
    }
    if (preferences && preferences->GetObject()) {
        mServerRoot.AddChildObject(preferences->GetObject());
        mPreferencesAdded = true;
    }
    if (product) {
        product->CreateRootObject(mServerRoot);
        product->CreateMidiRouter();
        mFrontPanel = product->CreateFrontPanel(options.startMode);
        product->RestoreProductSettings(mSettingsFolder);
        product->LoadCalibration();
        mHasAftertouch = product->HasAftertouch();
    }

    // 4. The MIDI event groups.
    mExternalMidi.AddMidiListener(this);
    mEventManager = std::make_unique<EventManager>();
    mEventManager->AddListener(this);
    mEventManager->Start();
    if (mFrontPanel)
        mFrontPanel->AddListener(this);

    // 5. Settings restore.
    if (preferences)
        RestoreGlobalSettings();

    // 6. The RPC server.
    if (mServices.server) {
        const std::string name = preferences ? preferences->GetServerName() : std::string();
        mServerStarted = mServices.server->Start(options.apiPort, name, true);
        if (!mServerStarted)
            std::fprintf(stderr, "ERROR: Engine: the RPC server did not start on port %d\n", options.apiPort);
    }
    if (product)
        product->OnServerStarted();

    // 7. Storage of the voice models for every vector of the voice pool.
    if (product)
        product->AllocateEngineStorage(mVoices);

    // 8. Background threads.
    CpuInfo::GetInstance().MeasureCycleBudget();
    if (options.startBackgroundThreads)
        StartBackgroundThreads();
    if (product) {
        product->StartBackgroundLoader();
        product->PreloadData();
    }
    mStarted.store(true, std::memory_order_release);
    return true;
}

void Engine::Stop()
{
    if (!IsStarted())
        return;
    Context::ScopedInstall install(&mContext);
    mContext.SetShuttingDown(true);
    EngineProduct* const product = mServices.product;

    if (mSettingsTimer)
        mSettingsTimer->Stop(true);
    if (product) {
        product->ShutdownPerformances();
        product->Shutdown();
    }
    WriteGlobalSettings();
    if (product)
        product->StopBackgroundLoader();
    StopBackgroundThreads();

    if (mServerStarted && mServices.server)
        mServices.server->Stop();
    mServerStarted = false;

    if (mFrontPanel)
        mFrontPanel->RemoveListener(this);
    mFrontPanel = nullptr;
    if (mEventManager) {
        mEventManager->Stop();
        mEventManager->RemoveListener(this);
    }
    mExternalMidi.RemoveMidiListener(this);
    mExternalMidi.RemoveAllDevices();
    // Messages of the devices just left may still be queued: let the pass
    // take them, or drop them when no pass runs.
    mSchedule.GetMidiInput().WaitUntilConsumed([this] { return mSchedule.IsAudioLoopRunning(); });
    if (!mSchedule.IsAudioLoopRunning())
        mSchedule.GetMidiInput().Discard();
    mEventManager.reset();

    if (mPreferencesAdded && mServices.preferences) {
        ServerObject* object = mServices.preferences->GetObject();
        const int index = mServerRoot.GetChildIndex(object);
        if (index >= 0)
            mServerRoot.RemoveChildObjects(index, 1, false);
    }
    mPreferencesAdded = false;
    if (product)
        product->Destroy();
    mStarted.store(false, std::memory_order_release);
}

void Engine::StartBackgroundThreads()
{
    mBackgroundThread = std::make_unique<TaskQueueThread<ThreadWithContext>>(kBackgroundThreadName, &mContext);
    mBackgroundThread->Start();
    mEditTransactionThread = std::make_unique<EditTransactionThread>(mContext);
    mEditTransactionThread->Start();
    if (mMeters)
        mMeters->Activate();
}

void Engine::StopBackgroundThreads()
{
    if (mMeters)
        mMeters->Deactivate();
    if (mEditTransactionThread) {
        mEditTransactionThread->Stop(Thread::kDefaultStopTimeoutMs);
        mEditTransactionThread.reset();
    }
    if (mBackgroundThread) {
        mBackgroundThread->Stop(Thread::kDefaultStopTimeoutMs);
        mBackgroundThread.reset();
    }
}

void Engine::PostBackgroundTask(std::function<void()> task)
{
    // Queued for the thread even while it is still starting up (its queue
    // counts its owner as running only once Run has begun).
    if (mBackgroundThread && mBackgroundThread->IsRunning())
        mBackgroundThread->Post(std::move(task), false);
    else if (task)
        task();
}

void Engine::ScheduleGlobalSettingsWrite()
{
    if (IsShuttingDown())
        return;
    {
        std::lock_guard<std::mutex> lock(mSettingsMutex);
        if (!mSettingsTimer) {
            mSettingsTimer = SharedThreadTimer::CreateFunctionCallTimer([this] {
                mSettingsTimer->Stop(false);  // once per schedule
                WriteGlobalSettings();
            });
        }
    }
    mSettingsTimer->Start(kSettingsWriteDelayMs);
}

bool Engine::WriteGlobalSettings()
{
    std::lock_guard<std::mutex> lock(mSettingsMutex);
    bool ok = true;
    if (EngineSystemPreferences* preferences = mServices.preferences) {
        std::string bytes;
        bool serialized = false;
        {
            ObjectTreeLock::ReadGuard treeLock(mContext.GetObjectTreeLock());
            serialized = preferences->Serialize(bytes);
        }
        if (serialized) {
            const std::string path = GetSettingsFilePath();
            if (!AtomicFileWriter::Write(path, bytes)) {
                std::fprintf(stderr, "ERROR: Engine: could not write %s\n", path.c_str());
                ok = false;
            } else if (!AtomicFileWriter::Write(path + kBackupSuffix, bytes)) {
                std::fprintf(stderr, "ERROR: Engine: could not write %s%s\n", path.c_str(), kBackupSuffix);
                ok = false;
            }
        }
    }
    if (EngineProduct* product = mServices.product)
        ok = product->WriteProductSettings(mSettingsFolder) && ok;
    return ok;
}

bool Engine::ReadSettingsFile(const std::string& path)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    ObjectTreeLock::WriteGuard treeLock(mContext.GetObjectTreeLock());
    return mServices.preferences->Restore(bytes);
}

bool Engine::RestoreGlobalSettings()
{
    if (!mServices.preferences)
        return false;
    const std::string path = GetSettingsFilePath();
    if (ReadSettingsFile(path))
        return true;
    const bool exists = static_cast<bool>(std::ifstream(path));
    if (ReadSettingsFile(path + kBackupSuffix)) {
        if (exists)
            std::fprintf(stderr, "ERROR: Engine: %s could not be read; its backup copy was used\n", path.c_str());
        return true;
    }
    if (exists)
        std::fprintf(stderr, "ERROR: Engine: %s could not be read; the preferences keep their defaults\n",
                     path.c_str());
    return false;
}

bool Engine::IsIdentityRequest(const MidiMessage& message, int globalChannel)
{
    if (message.GetSize() != 6)
        return false;
    const std::uint8_t* b = message.GetData();
    const bool device = b[2] == 0x7F || b[2] == (globalChannel & 0x7F);
    return b[0] == 0xF0 && b[1] == 0x7E && device && b[3] == 0x06 && b[4] == 0x01 && b[5] == 0xF7;
}

void Engine::HandleSysEx(const MidiMessage& message)
{
    EngineProduct* const product = mServices.product;
    EngineSystemPreferences* const preferences = mServices.preferences;
    if (product && product->HandleSysEx(message))
        return;
    const int globalChannel = preferences ? preferences->GetGlobalChannel() : 0;
    if (IsIdentityRequest(message, globalChannel)) {
        std::uint8_t reply[13] = {};
        if (product && product->GetIdentityReply(reply))
            mExternalMidi.SendMessage(MidiMessage::CreateSysEx(reply, sizeof(reply)));
        return;
    }
    if (preferences)
        preferences->HandleSysEx(message);
    if (product)
        product->HandleMainOutputSysEx(message);
}

void Engine::HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message)
{
    if (message.IsSystemExclusive()) {
        HandleSysEx(message);
        return;
    }
    mSchedule.GetMidiInput().Push(context, message);
    if (message.GetCommand() == MidiMessage::kProgramChange && context.kind == kMidiSourceExternal &&
        mServices.product)
        mServices.product->HandleProgramChange(context, message);
}

} // namespace Quorvane
