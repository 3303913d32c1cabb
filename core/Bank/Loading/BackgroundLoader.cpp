/*
 * Loads pool objects, either from a queue on a thread of its own or at once on the calling thread.
 * RequestLoad chooses between the two; Run takes queued entries through ProcessFrontEntry, and
 * both ways end in LoadAndFinish, which loads, sets the outcome, wakes waiters and settles whether
 * a dying object is deleted. mMutex guards the queue, the list of running loads and mCurrent.
 * Where the object-tree lock is needed as well, it is taken before mMutex, and new code must keep
 * that order.
 */
#include "Bank/Loading/BackgroundLoader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <typeinfo>

#include <cxxabi.h>

#include "Bank/Loading/SoundingDataReleaser.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Storage/PoolObject.h"

namespace Quorvane {

namespace {

// The loads running on this thread, innermost last (loads started from
// inside other loads nest).
struct ThreadLoad {
    // Kept with the object because the list belongs to the thread, not to one loader: the same
    // thread may run loads of several.
    const BackgroundLoader* loader;
    const PoolObject* object;
};
thread_local std::vector<ThreadLoad> tThreadLoads;

// Pops on each way out, also by exception. The destructor removes the last entry, not a particular
// one, so scopes must end in reverse order; a copy would pop twice, hence none is allowed.
class ThreadLoadScope {
public:
    ThreadLoadScope(const BackgroundLoader* loader, const PoolObject* object)
    {
        tThreadLoads.push_back(ThreadLoad{loader, object});
    }
    ~ThreadLoadScope() { tThreadLoads.pop_back(); }
    ThreadLoadScope(const ThreadLoadScope&) = delete;
    ThreadLoadScope& operator=(const ThreadLoadScope&) = delete;
};

std::string DescribeObject(const PoolObject& object)
{
    const char* mangled = typeid(object).name();
    int error = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &error);
    // The demangled name is a malloc buffer, so it is copied into the string before std::free. If
    // demangling fails, the mangled name is used, and freeing null does nothing.
    std::string type = error == 0 && demangled != nullptr ? demangled : mangled;
    std::free(demangled);
    const char* pool = object.GetPoolName();
    return "object " + std::to_string(object.GetId()) + " of pool \"" + (pool != nullptr ? pool : "") + "\" (" +
           type + ")";
}

bool IsFinalStatus(int status)
{
    // Relies on the order of the status numbers: whatever lies from LOADED to ABORTED counts as an
    // outcome, so a new status placed between them would be accepted as one.
    return status >= PoolObject::LOADED && status <= PoolObject::ABORTED;
}

} // namespace

BackgroundLoader::BackgroundLoader(Context& context) : ThreadWithContext(kThreadName, &context), mContext(context)
{
    mRunning.reserve(8);
}

BackgroundLoader::~BackgroundLoader()
{
    Stop();
    // Run uses the members: a thread that outlived Stop's wait is waited for.
    if (IsRunning() && !IsCurrentThread())
        Thread::Stop(-1);
}

bool BackgroundLoader::Start()
{
    return Thread::Start(kThreadPriority, kPolicyOther, -1);
}

void BackgroundLoader::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Lets a load in progress give up early; without it the wait below could last as long as
        // the load.
        mCancelCurrent = true;
    }
    if (!Thread::Stop(kStopTimeoutMs) && !IsCurrentThread() && IsRunning()) {
        // Holding the mutex keeps mCurrent alive while it is described: LoadAndFinish has to clear
        // mCurrent under this mutex before it deletes the object.
        std::lock_guard<std::mutex> lock(mMutex);
        const std::string loading = mCurrent != nullptr ? DescribeObject(*mCurrent) : std::string("nothing");
        std::fprintf(stderr,
                     "ERROR: Background Loader: still busy after %d ms (loading %s); it is left to end on its own\n",
                     kStopTimeoutMs, loading.c_str());
    }
    std::lock_guard<std::mutex> lock(mMutex);
    // The dropped entries get no new status; their objects keep the one they had.
    mQueue.clear();
}

void BackgroundLoader::OnStopRequested()
{
    // Without the lock the wake could fall between the loader's test of its condition and its
    // sleep, and be lost.
    std::lock_guard<std::mutex> lock(mMutex);
    WakeLocked();
}

void BackgroundLoader::WakeLocked()
{
    // The caller holds mMutex. The flag remembers a wake that arrives while the loader is busy and
    // not waiting.
    mWakePending = true;
    mWakeCondition.notify_one();
}

bool BackgroundLoader::IsIgnoringRequests() const
{
    // True before Start and again once a stop is requested. RequestLoad then leaves the object as
    // it is, even for a load at once.
    return !IsRunning() || ShouldStop();
}

// The caller holds mMutex and uses the iterator only under that same lock, since a change to the
// queue may invalidate it.
std::deque<BackgroundLoader::Entry>::iterator BackgroundLoader::FindEntry(const PoolObject* object)
{
    return std::find_if(mQueue.begin(), mQueue.end(), [object](const Entry& entry) { return entry.object == object; });
}

std::deque<BackgroundLoader::Entry>::const_iterator BackgroundLoader::FindEntry(const PoolObject* object) const
{
    return std::find_if(mQueue.begin(), mQueue.end(), [object](const Entry& entry) { return entry.object == object; });
}

void BackgroundLoader::WaitUntilLoadEnded(const PoolObject* object)
{
    // From inside the object's own load the wait could not end, because that load would be waiting
    // for itself.
    if (object == nullptr || IsLoadingOnCurrentThread(object))
        return;
    std::unique_lock<std::mutex> lock(mMutex);
    // Waits for the running entry to go, not for a final status, which is set earlier while the
    // loader still uses the object. The caller must not hold the object-tree lock: the end of the
    // load needs it for writing before it removes the entry.
    mLoadEndedCondition.wait(lock, [this, object] { return !IsLoadRunning(object); });
}

bool BackgroundLoader::IsLoading(const PoolObject* object) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return IsLoadRunning(object);
}

bool BackgroundLoader::IsLoadRunning(const PoolObject* object) const
{
    // The caller holds mMutex.
    return std::find(mRunning.begin(), mRunning.end(), object) != mRunning.end();
}

void BackgroundLoader::Run()
{
    SubrateTaskQueue& tasks = mContext.GetSubrateTaskQueue();
    tasks.RegisterProducerThread();
    while (!ShouldStop()) {
        {
            std::unique_lock<std::mutex> lock(mMutex);
            if (mQueue.empty()) {
                mWakeCondition.wait(lock, [this] { return mWakePending || ShouldStop(); });
                mWakePending = false;
                // Goes back to test for a stop and look at the queue again, since a wake may mean
                // either. One left over from an entry already served costs just one extra round.
                continue;
            }
        }
        ProcessFrontEntry();
    }
    tasks.UnregisterProducerThread();
}

void BackgroundLoader::ProcessFrontEntry()
{
    PoolObject* object = nullptr;
    LoadPriority priority = kLoadQueued;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Run released the mutex before this call, so a cancel or a load at once may have emptied
        // the queue meanwhile.
        if (mQueue.empty())
            return;
        const Entry entry = mQueue.front();
        mQueue.pop_front();
        const int status = entry.object->GetLoadStatus();
        // Running or loaded already; a dying object is left to CancelLoad
        // and its holders.
        if (status == PoolObject::LOADING || status == PoolObject::LOADED || entry.object->IsDying())
            return;
        object = entry.object;
        priority = entry.priority;
        mCurrent = object;
        mCancelCurrent = false;
        // Status and running entry are set in the same locked step that takes the entry off the
        // queue. A request or cancel on another thread thus finds the object either queued or
        // running, not in between.
        object->SetLoadStatus(PoolObject::LOADING);
        mRunning.push_back(object);
    }
    LoadAndFinish(object, priority, &mCancelCurrent, true);
}

int BackgroundLoader::RequestLoad(PoolObject* object, int priority)
{
    if (object == nullptr)
        return PoolObject::NOT_LOADED;
    if (priority < kLoadQueued || priority > kNoLoad) {
        std::fprintf(stderr, "ERROR: Background Loader: load priority %d for %s is not one of 0 to 4; nothing is loaded\n",
                     priority, DescribeObject(*object).c_str());
        return object->GetLoadStatus();
    }
    if (IsIgnoringRequests() || priority == kNoLoad || object->IsDying())
        return object->GetLoadStatus();
    if (object->GetLoadStatus() == PoolObject::LOADED)
        return PoolObject::LOADED;

    const bool onLoaderThread = IsCurrentThread();
    // kLoadNow loads at once and kLoadLater is queued, on whatever thread. The other priorities
    // are queued too, except on the loader thread itself, where a load that needs another object
    // gets it loaded in place.
    if ((!onLoaderThread || priority == kLoadLater) && priority != kLoadNow) {
        std::lock_guard<std::mutex> lock(mMutex);
        // Read again, since the tests above ran without the mutex and another thread may have
        // started or finished the load since.
        const int status = object->GetLoadStatus();
        if (IsIgnoringRequests() || status == PoolObject::LOADING || status == PoolObject::LOADED)
            return status;
        auto found = FindEntry(object);
        if (priority == kLoadUrgent) {
            std::int32_t count = 1;
            if (found != mQueue.end()) {
                // An urgent request moves a waiting entry to the front and keeps its count: an
                // entry asked for twice becomes urgent with count 3. The latest urgent request is
                // served first.
                count = found->count + 1;
                mQueue.erase(found);
            }
            mQueue.push_front(Entry{object, kLoadUrgent, count});
        } else if (found != mQueue.end()) {
            // A repeated plain request only counts; the entry keeps its place and priority, even
            // when it is urgent.
            ++found->count;
        } else {
            mQueue.push_back(Entry{object, priority, 1});
        }
        WakeLocked();
        return status;
    }

    // At once, on this thread.
    if (IsLoadingOnCurrentThread(object))
        return PoolObject::LOADING;  // asked for from inside its own load
    // A kLoadNow load gets this flag of its own, so Stop or a cancel of the loader's current
    // object does not abort it. A nested load on the loader thread shares mCancelCurrent and ends
    // with the outer one.
    std::atomic<bool> privateCancel = false;
    {
        std::unique_lock<std::mutex> lock(mMutex);
        const int status = object->GetLoadStatus();
        if (status == PoolObject::LOADED)
            return status;
        if (status != PoolObject::LOADING) {
            object->SetLoadStatus(PoolObject::LOADING);
            // This load answers the queued requests as well, so the entry goes whatever its count.
            if (auto found = FindEntry(object); found != mQueue.end())
                mQueue.erase(found);
            mRunning.push_back(object);
            // LoadAndFinish locks mMutex itself, and it is not recursive.
            lock.unlock();
            return LoadAndFinish(object, priority, priority == kLoadNow ? &privateCancel : &mCancelCurrent, false);
        }
    }
    // Another thread loads it: wait a bounded time for the outcome.
    for (int i = 0; i < kBusyPollCount && object->GetLoadStatus() == PoolObject::LOADING; ++i)
        Thread::SleepMilliseconds(kBusyPollMs);
    // Still LOADING if the wait ran out, so a caller must not take the result for an outcome.
    return object->GetLoadStatus();
}

int BackgroundLoader::LoadAndFinish(PoolObject* object, LoadPriority priority, std::atomic<bool>* cancel, bool isCurrent)
{
    int status = PoolObject::FAILED;
    bool cancelled = false;
    bool statusSet = false;
    {
        ThreadLoadScope scope(this, object);
        status = LoadCatching(object, cancel);
        // Only urgent and immediate loads may free held sounding data, and they try again just
        // once; a queued load simply fails. If nothing was released, there is no second try.
        if (status == PoolObject::FAILED_NO_MEMORY && (priority == kLoadUrgent || priority == kLoadNow) &&
            ReleaseHeldSoundingData()) {
            Thread::SleepMilliseconds(kRetryDelayMs);
            status = LoadCatching(object, cancel);
        }
        // Read once, so the decisions below agree even if the flag changes meanwhile. A cancel
        // wins over the result: a load that succeeded but was cancelled still ends as ABORTED.
        cancelled = *cancel;
        if (cancelled)
            status = PoolObject::ABORTED;
        // A dying object whose load was cancelled gets no status: it is
        // about to go. Listeners are told with no lock held.
        if (!(cancelled && object->IsDying())) {
            object->SetLoadStatus(status);
            statusSet = true;
        }
    }

    ObjectTreeLock::WriteGuard tree(mContext.GetObjectTreeLock());
    bool runningElsewhere = false;
    // Read before the entry goes: once it has gone, an owner waiting in
    // WaitUntilLoadEnded may delete an object that is not dying.
    const bool dying = object->IsDying();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (auto found = std::find(mRunning.begin(), mRunning.end(), object); found != mRunning.end())
            mRunning.erase(found);
        // The final status was set before the entry goes, so after a failure another thread may
        // already be loading the object again. One entry is erased, and a second one means the
        // object must not be deleted here.
        runningElsewhere = IsLoadRunning(object);
        // Only the load started by ProcessFrontEntry resets these. A nested load leaves the flag
        // set, so that the outer load sees the cancel too.
        if (isCurrent) {
            mCurrent = nullptr;
            mCancelCurrent = false;
        }
    }
    // Waiters may be waiting for different objects, so all are woken and each tests its own.
    mLoadEndedCondition.notify_all();
    // Releases and discards take the tree lock too, so the dying mark and
    // the reference count are settled here. Only a dying object is touched
    // after its entry went: its deletion is this loader's (or its holders').
    if (dying) {
        if (object->GetReferenceCount() == 0 && !runningElsewhere)
            delete object;
        else if (!statusSet)
            object->SetLoadStatus(PoolObject::ABORTED);  // its holders' last Release deletes it
    }
    return status;
}

// Turns exceptions into a status. One that escaped would skip the end of LoadAndFinish, leaving
// the running entry in place and its waiters blocked.
int BackgroundLoader::LoadCatching(PoolObject* object, std::atomic<bool>* cancel)
{
    try {
        const int status = object->DoBackgroundLoad(cancel);
        if (IsFinalStatus(status))
            return status;
        std::fprintf(stderr, "ERROR: Background Loader: the load of %s ended with status %d; counted as failed\n",
                     DescribeObject(*object).c_str(), status);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "ERROR: Background Loader: out of memory while loading %s\n",
                     DescribeObject(*object).c_str());
        // Gives a failed allocation the status that allows the retry in LoadAndFinish; other
        // exceptions end as plain FAILED.
        return PoolObject::FAILED_NO_MEMORY;
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "ERROR: Background Loader: the load of %s failed: %s\n", DescribeObject(*object).c_str(),
                     exception.what());
    } catch (...) {
        std::fprintf(stderr, "ERROR: Background Loader: the load of %s failed with an unknown exception\n",
                     DescribeObject(*object).c_str());
    }
    return PoolObject::FAILED;
}

bool BackgroundLoader::ReleaseHeldSoundingData()
{
    SoundingDataReleaser* releaser = mContext.GetComponent<SoundingDataReleaser>();
    if (releaser == nullptr)
        return false;
    // On the sub-rate thread itself the release may run here; elsewhere it
    // runs inside a sub-rate transaction (on this thread while the audio
    // loop does not run), never while the sub-rate pass uses the data.
    if (mContext.IsOnSubrateThread())
        return releaser->ReleaseHeldSoundingData();
    // The task may write to this local by reference because ExecuteAndWait returns only after it
    // has run. A failure counts as nothing released, so the load is not retried.
    bool released = false;
    try {
        mContext.GetSubrateTransactionFifo().ExecuteAndWait(
            [releaser, &released] { released = releaser->ReleaseHeldSoundingData(); });
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "ERROR: Background Loader: releasing held sounding data failed: %s\n", exception.what());
        return false;
    }
    return released;
}

void BackgroundLoader::CancelLoad(PoolObject* object, bool force)
{
    if (object == nullptr)
        return;
    ObjectTreeLock::WriteGuard tree(mContext.GetObjectTreeLock());
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The tree lock held here keeps the load from settling its object at the same time, so the
        // flag is set while the load can still act on it or the object's end is still open.
        if (object == mCurrent) {
            mCancelCurrent = true;  // the end of its load deletes a dying object
            return;
        }
        if (auto found = FindEntry(object); found != mQueue.end()) {
            // A dying object leaves the queue whatever its count: it may be
            // deleted right below.
            if (found->count <= 1 || force || object->IsDying())
                mQueue.erase(found);
            else
                --found->count;
        }
        running = IsLoadRunning(object);
    }
    // If the object is being loaded elsewhere, its deletion is left to the end of that load, which
    // makes the same test.
    if (object->IsDying() && object->GetReferenceCount() == 0 && !running)
        delete object;
}

bool BackgroundLoader::IsLoadingOnCurrentThread(const PoolObject* object) const
{
    // Needs no lock, since the list is the thread's own.
    return object != nullptr && std::any_of(tThreadLoads.begin(), tThreadLoads.end(), [this, object](const ThreadLoad& load) {
               return load.loader == this && load.object == object;
           });
}

std::size_t BackgroundLoader::GetQueuedCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Counts waiting objects, not requests: three requests for one object make one entry, and a
    // running load is not included.
    return mQueue.size();
}

int BackgroundLoader::GetQueuedRequestCount(const PoolObject* object) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = FindEntry(object);
    return found != mQueue.end() ? found->count : 0;
}

int BackgroundLoader::GetQueuedPriority(const PoolObject* object) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = FindEntry(object);
    // -1 lies outside the accepted priorities, so it can only mean that the object is not queued.
    return found != mQueue.end() ? found->priority : -1;
}

} // namespace Quorvane
