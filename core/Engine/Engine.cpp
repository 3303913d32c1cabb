/*
 * Runs a sound engine from start to shutdown: Start brings up the installed services in dependency
 * order, restores the settings, launches the threads and begins the sound-data load, and Stop
 * takes these down again. Services are optional, so their pointers are tested before use. Incoming
 * MIDI splits in HandleMidiMessage: system exclusive is handled on the calling thread, while the
 * rest is queued for the block schedule. Settings writes, the start-up performance and the MIDI
 * sync update can also run later, from timers or the background queue. The context's shutting-down
 * flag, cleared by Start and set by Stop, turns away requests that come too late.
 */
#include "Engine/Engine.h"

#include <cstdio>
#include <utility>

#include "Bank/Loading/BackgroundLoader.h"
#include "Bank/Loading/SoundDataPreloader.h"
#include "Bank/PCM/StreamingManager.h"
#include "Engine/AftertouchCurves.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/CpuInfo.h"
#include "Engine/Context/EditTransactionThread.h"
#include "Engine/Context/ThreadWithContext.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/Meters/SystemMeters.h"
#include "Engine/Voice/VoicePool.h"
#include "MIDI/EventManager.h"
#include "MIDI/MidiClockBroadcaster.h"
#include "MIDI/MidiSyncManager.h"
#include "Storage/ServerObject.h"
#include "System/FileSystem.h"
#include "System/SharedThreadTimer.h"
#include "System/TaskQueueThread.h"

namespace Quorvane {


// Keeps references and starts nothing. The context, server root, schedule and voice pool must
// outlive the engine, because the destructor still uses them through Stop. `meters` may be null.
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
    // Stop returns early on an engine that is not running, so the sync manager's pointer to the
    // broadcaster is cleared here as well, before the broadcaster it points to is destroyed.
    if (mMidiSync)
        mMidiSync->SetClockOutput(nullptr);
    mClockBroadcaster.reset();
}

bool Engine::IsShuttingDown() const
{
    return mContext.IsShuttingDown();
}

bool Engine::IsAvailableForClients() const
{
    return !IsShuttingDown() && !mSchedule.IsSuspended();
}

// Runs on the control thread and may be called again after Stop. A second call while started
// changes nothing, and its options are ignored. It returns without waiting for the sound-data load
// when that was handed to the background thread.
bool Engine::Start(const StartOptions& options)
{
    if (IsStarted())
        return true;
    Context::ScopedInstall install(&mContext);
    // Cleared before any service starts: a flag left set by an earlier Stop would make
    // ScheduleGlobalSettingsWrite and PostStartupPerformance ignore their calls.
    mContext.SetShuttingDown(false);
    {
        // From here until the restore below, a settings timer that fires only marks its write as
        // held. This must precede the product's Initialize, whose objects may already schedule a
        // write.
        std::lock_guard<std::mutex> lock(mSettingsMutex);
        mSettingsRestored = false;
        mSettingsWriteHeld = false;
    }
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
        // Remembered so that Stop takes the object out of the server root only if this start put
        // it there.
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
    // The release store pairs with the acquire load in GetAftertouchCurves, so a thread that sees
    // the pointer also sees the finished curves without a lock.
    mAftertouchCurves.store(mHasAftertouch ? &AftertouchCurves::Get() : nullptr, std::memory_order_release);

    // 4. The MIDI event groups.
    mExternalMidi.AddMidiListener(this);
    mEventManager = std::make_unique<EventManager>();
    mEventManager->AddListener(this);
    mEventManager->Start();
    if (mFrontPanel)
        mFrontPanel->AddListener(this);
    // MIDI sync: the follower hears "External MIDI"; the broadcaster sends
    // the internal clock there.
    mExternalMidi.AddMidiListener(&mClockFollower);
    mMidiSync = mContext.GetComponent<MidiSyncManager>();
    // Stop keeps the broadcaster object, so a later Start finds it here and only starts it again.
    if (!mClockBroadcaster)
        mClockBroadcaster = std::make_unique<MidiClockBroadcaster>(mExternalMidi);
    if (!mClockBroadcaster->Start())
        std::fprintf(stderr, "ERROR: Engine: the MIDI clock broadcaster did not start\n");
    if (mMidiSync)
        mMidiSync->SetClockOutput(mClockBroadcaster.get());

    // 5. Settings restore. A settings write scheduled before (by the
    // product's objects as they were made) is made only now.
    if (preferences)
        RestoreGlobalSettings();
    // The flag is read and cleared under the lock, but the new schedule is made after the lock is
    // released, because ScheduleGlobalSettingsWrite takes the same non-recursive mutex. The
    // restored flag is set even without preferences, since the product's settings are written
    // along the same path.
    bool writeHeld;
    {
        std::lock_guard<std::mutex> lock(mSettingsMutex);
        mSettingsRestored = true;
        writeHeld = std::exchange(mSettingsWriteHeld, false);
    }
    if (writeHeld)
        ScheduleGlobalSettingsWrite();
    // Must follow the restore, which may change the clock source. Without background threads there
    // is no timer to repeat this call.
    UpdateMidiSync();

    // 6. The RPC server.
    if (mServices.server) {
        const std::string name = preferences ? preferences->GetServerName() : std::string();
        // A server that does not start is only reported: the engine carries on without it, and
        // Start still returns true.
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
    if (!CpuInfo::GetInstance().IsMeasured())
        CpuInfo::GetInstance().MeasureCycleBudget();
    if (options.startBackgroundThreads)
        StartBackgroundThreads();
    // The loader always runs: the preload needs it.
    if (BackgroundLoader* loader = mContext.GetComponent<BackgroundLoader>())
        loader->Start();
    if (StreamingManager* streaming = mContext.GetComponent<StreamingManager>()) {
        // The free ring is filled before the streaming thread starts.
        streaming->FillFreeRing();
        const int cores = static_cast<int>(CpuInfo::GetInstance().GetCoreCount());
        // Core numbers count from zero, so 4 cores give core 3; a count of 0 passes -1 instead.
        streaming->Start(cores > 0 ? cores - 1 : -1);
    }
    if (product) {
        product->StartBackgroundLoader();
        product->PreloadData();
    }
    StartSoundDataPreload();
    // Set last, so IsStarted turns true only after every step above has run. The preload may still
    // be going on then.
    mStarted.store(true, std::memory_order_release);
    return true;
}

// Does nothing unless the engine is started, so repeated calls are harmless. The shutting-down
// flag stays set afterwards, until the next Start clears it.
void Engine::Stop()
{
    if (!IsStarted())
        return;
    Context::ScopedInstall install(&mContext);
    mContext.SetShuttingDown(true);
    EngineProduct* const product = mServices.product;

    // The timers go first, so that neither a delayed settings write nor a sync update is left to
    // start in the middle of the teardown.
    if (mSettingsTimer)
        mSettingsTimer->Stop(true);
    if (mMidiSyncTimer)
        mMidiSyncTimer->Stop(true);
    if (EngineSoundingTracks* tracks = mServices.soundingTracks) {
        tracks->ShutdownPerformances();
        tracks->StopTimer();
    }
    if (product) {
        product->ShutdownPerformances();
        product->Shutdown();
    }
    // Written directly, because the delayed write's timer has just been stopped and new schedules
    // are refused during shutdown. It has to come before the product's Destroy, while the product
    // can still supply its settings.
    WriteGlobalSettings();
    // A preload still running stops at its next check; the background
    // thread that runs it is stopped (and waited for) below.
    if (SoundDataPreloader* preloader = mContext.GetComponent<SoundDataPreloader>())
        preloader->CancelLoading();
    if (product)
        product->StopBackgroundLoader();
    if (BackgroundLoader* loader = mContext.GetComponent<BackgroundLoader>())
        loader->Stop();
    StopBackgroundThreads();
    if (StreamingManager* streaming = mContext.GetComponent<StreamingManager>())
        streaming->Stop();

    // mServerStarted holds the result of the server's own Start, so a server that failed to start
    // is not stopped.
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
    if (mMidiSync) {
        mMidiSync->SetClockSending(false);
        mMidiSync->SetClockSource(nullptr);
        // The broadcaster object stays (see the member).
        mMidiSync->SetClockOutput(nullptr);
    }
    if (mClockBroadcaster)
        mClockBroadcaster->Stop(Thread::kDefaultStopTimeoutMs);
    mExternalMidi.RemoveMidiListener(&mClockFollower);
    mFollowingExternalClock.store(false, std::memory_order_relaxed);
    // The engine leaves its groups before the queue is emptied below; otherwise their input
    // threads could keep adding messages behind the ones being waited for.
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
        // The position is looked up now rather than remembered, since other children may have come
        // or gone since Start. A negative index means the object is no longer there.
        const int index = mServerRoot.GetChildIndex(object);
        if (index >= 0)
            mServerRoot.RemoveChildObjects(index, 1, false);
    }
    mPreferencesAdded = false;
    if (product)
        product->Destroy();
    mStarted.store(false, std::memory_order_release);
}

// Whichever path is taken, the start-up performance is requested once at the end: at once without
// a preloader, otherwise after the load.
void Engine::StartSoundDataPreload()
{
    SoundDataPreloader* preloader = mContext.GetComponent<SoundDataPreloader>();
    if (!preloader) {
        RequestStartupPerformance();
        return;
    }
    preloader->SetProductHooks(mServices.product ? mServices.product->GetPreloadHooks() : nullptr);
    preloader->MarkPending();
    // Incoming MIDI waits out the load.
    SetLoadingSoundData(true);
    // Activity is already prevented at this point, on the calling thread, so no MIDI slips through
    // between posting the task and its first step. The task lifts the block before it asks for the
    // performance. If Stop cancelled the load, that request ends in PostStartupPerformance, which
    // does nothing during shutdown.
    if (mBackgroundThread && mBackgroundThread->IsRunning()) {
        mBackgroundThread->Post([this, preloader] {
            preloader->PreloadData();
            SetLoadingSoundData(false);
            RequestStartupPerformance();
        }, false);
        return;
    }
    // Without background threads (tests), on this thread.
    preloader->PreloadData();
    SetLoadingSoundData(false);
    RequestStartupPerformance();
}

// Releasing the hold turns a recorded request into one post. For example, if two requests arrive
// while held, both set the same flag, and SetHold(false) posts once; a second SetHold(false) finds
// the flag cleared and posts nothing.
void Engine::SetHold(bool hold)
{
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(mHoldMutex);
        mHold = hold;
        if (!hold && mStartupPerformancePending) {
            mStartupPerformancePending = false;
            post = true;
        }
    }
    // Posted outside the lock: without a background thread the task runs right here, and a product
    // that called back into the hold methods would lock mHoldMutex twice.
    if (post)
        PostStartupPerformance();
}

bool Engine::IsHeld() const
{
    std::lock_guard<std::mutex> lock(mHoldMutex);
    return mHold;
}

void Engine::RequestStartupPerformance()
{
    {
        // Testing the hold and recording the request under one lock means a release on another
        // thread comes either before both or after both, so the request cannot be lost between
        // them.
        std::lock_guard<std::mutex> lock(mHoldMutex);
        if (mHold) {
            mStartupPerformancePending = true;
            return;
        }
    }
    PostStartupPerformance();
}

bool Engine::IsStartupPerformancePending() const
{
    std::lock_guard<std::mutex> lock(mHoldMutex);
    return mStartupPerformancePending;
}

void Engine::PostStartupPerformance()
{
    EngineProduct* const product = mServices.product;
    if (product == nullptr || IsShuttingDown())
        return;
    PostBackgroundTask([product] { product->SelectStartupPerformance(); });
}

void Engine::StartBackgroundThreads()
{
    mBackgroundThread = std::make_unique<TaskQueueThread<ThreadWithContext>>(kBackgroundThreadName, &mContext);
    mBackgroundThread->Start();
    mEditTransactionThread = std::make_unique<EditTransactionThread>(mContext);
    mEditTransactionThread->Start();
    if (mMeters)
        mMeters->Activate();
    // The timer object survives StopBackgroundThreads and is reused, whereas the two threads are
    // created afresh on each start.
    if (!mMidiSyncTimer)
        mMidiSyncTimer = SharedThreadTimer::CreateFunctionCallTimer([this] { UpdateMidiSync(); });
    mMidiSyncTimer->Start(kMidiSyncIntervalMs);
}

// Each member is tested, so this also works when the threads were never started. Once
// mBackgroundThread is reset, PostBackgroundTask runs its tasks on the caller.
void Engine::StopBackgroundThreads()
{
    if (mMidiSyncTimer)
        mMidiSyncTimer->Stop(true);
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

// On the inline path the task finishes before this returns, so a caller must not hold a lock that
// the task takes.
void Engine::PostBackgroundTask(std::function<void()> task)
{
    // Queued for the thread even while it is still starting up (its queue
    // counts its owner as running only once Run has begun).
    if (mBackgroundThread && mBackgroundThread->IsRunning())
        mBackgroundThread->Post(std::move(task), false);
    else if (task)
        task();
}

// Gathers a burst of changes into one write: with the 1000 ms delay, calls at 0 ms and 600 ms lead
// to a single write at about 1600 ms.
void Engine::ScheduleGlobalSettingsWrite()
{
    if (IsShuttingDown())
        return;
    {
        std::lock_guard<std::mutex> lock(mSettingsMutex);
        if (!mSettingsTimer) {
            mSettingsTimer = SharedThreadTimer::CreateFunctionCallTimer([this] {
                mSettingsTimer->Stop(false);  // once per schedule
                {
                    // This lock covers only the test and must be released before
                    // WriteGlobalSettings, which locks the same mutex itself. A held write is
                    // scheduled anew by Start once the restore is done.
                    std::lock_guard<std::mutex> held(mSettingsMutex);
                    if (!mSettingsRestored) {
                        mSettingsWriteHeld = true;
                        return;
                    }
                }
                WriteGlobalSettings();
            });
        }
    }
    mSettingsTimer->Start(kSettingsWriteDelayMs);
}

// The two writes are independent: a failure of the first is reported and the second is still
// tried. A service that is not installed counts as success. The tree's read lock covers only the
// preferences and is released before the product writes.
bool Engine::WriteGlobalSettings()
{
    std::lock_guard<std::mutex> lock(mSettingsMutex);
    bool ok = true;
    if (EngineSystemPreferences* preferences = mServices.preferences) {
        ObjectTreeLock::ReadGuard treeLock(mContext.GetObjectTreeLock());
        if (!preferences->WriteSettings()) {
            std::fprintf(stderr, "ERROR: Engine: the system preferences could not be written\n");
            ok = false;
        }
    }
    if (EngineProduct* product = mServices.product) {
        if (!product->WriteProductSettings(mSettingsFolder)) {
            std::fprintf(stderr, "ERROR: Engine: the product settings could not be written\n");
            ok = false;
        }
    }
    return ok;
}

bool Engine::RestoreGlobalSettings()
{
    EngineSystemPreferences* preferences = mServices.preferences;
    if (!preferences)
        return false;
    EngineSystemPreferences::LoadResult result;
    {
        // Loading changes objects in the tree, hence the write lock, whereas WriteGlobalSettings
        // only needs the read lock.
        ObjectTreeLock::WriteGuard treeLock(mContext.GetObjectTreeLock());
        result = preferences->LoadSettings();
    }
    if (result == EngineSystemPreferences::LoadResult::UNREADABLE)
        std::fprintf(stderr, "ERROR: Engine: the system preferences could not be read; they keep their defaults\n");
    return result == EngineSystemPreferences::LoadResult::LOADED;
}

void Engine::UpdateMidiSync()
{
    std::lock_guard<std::mutex> lock(mMidiSyncMutex);
    if (!mMidiSync)
        return;
    const int state = mMidiSync->GetSyncState();
    // Following and sending are never both true. In the automatic state, a clock being received
    // gives following = true and sending = false, and its absence swaps them. A state that is none
    // of the three compared here leaves both false.
    const bool following = state == MidiSyncManager::kSyncExternal ||
                           (state == MidiSyncManager::kSyncAuto && mClockFollower.IsReceiving());
    const bool sending = state == MidiSyncManager::kSyncInternal || (state == MidiSyncManager::kSyncAuto && !following);
    mMidiSync->SetClockSource(following ? &mClockFollower : nullptr);
    mMidiSync->SetClockSending(sending);
    // exchange stores the new value and returns the previous one, so the listener hears only
    // changes: false to true calls it with true, and the next update that is still true returns
    // here. The flag starts as false, so a first update that does not follow tells nobody.
    if (following == mFollowingExternalClock.exchange(following, std::memory_order_relaxed))
        return;
    if (mExternalClockListener) {
        ObjectTreeLock::WriteGuard treeLock(mContext.GetObjectTreeLock());
        // Called with mMidiSyncMutex and the tree's write lock held, so the listener must not call
        // UpdateMidiSync or take the tree lock itself.
        mExternalClockListener(following);
    }
}

bool Engine::IsIdentityRequest(const MidiMessage& message, int globalChannel)
{
    // The exact size is checked first, which makes the fixed indexes up to b[5] valid. With
    // globalChannel 3, both F0 7E 03 06 01 F7 and F0 7E 7F 06 01 F7 match, while device 04 does
    // not.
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
    // The product comes first and can claim any message, even an identity request, by returning
    // true.
    if (product && product->HandleSysEx(message))
        return;
    const int globalChannel = preferences ? preferences->GetGlobalChannel() : 0;
    if (IsIdentityRequest(message, globalChannel)) {
        std::uint8_t reply[13] = {};
        if (product && product->GetIdentityReply(reply))
            mExternalMidi.SendMessage(MidiMessage::CreateSysEx(reply, sizeof(reply)));
        // An identity request ends here even when the product has no reply, so it does not reach
        // the preferences or the main output.
        return;
    }
    if (preferences)
        preferences->HandleSysEx(message);
    if (product)
        product->HandleMainOutputSysEx(message);
}

void Engine::HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message)
{
    // Tested before the split, so system exclusive is dropped as well as short messages.
    if (IsActivityPrevented())
        return;
    if (message.IsSystemExclusive()) {
        HandleSysEx(message);
        return;
    }
    // Program changes reach the product from the sub-rate pass, after the
    // sounding tracks (the block schedule's product stage).
    mSchedule.GetMidiInput().Push(context, message);
}

// Request and load each own one bit, changed by an atomic or/and that leaves the other alone. With
// both set the value is 3; when the load ends it becomes 1, and MIDI stays blocked until the
// request is withdrawn too.
void Engine::SetActivityPrevented(bool prevented)
{
    if (prevented)
        mActivityPrevented.fetch_or(kActivityPreventedByRequest, std::memory_order_acq_rel);
    else
        mActivityPrevented.fetch_and(static_cast<std::uint8_t>(~kActivityPreventedByRequest),
                                     std::memory_order_acq_rel);
}

void Engine::SetLoadingSoundData(bool loading)
{
    if (loading)
        mActivityPrevented.fetch_or(kActivityPreventedByLoad, std::memory_order_acq_rel);
    else
        mActivityPrevented.fetch_and(static_cast<std::uint8_t>(~kActivityPreventedByLoad), std::memory_order_acq_rel);
}

} // namespace Quorvane
