#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Engine/Context/AudioThreadRegistry.h"
#include "Engine/Context/ContextComponents.h"
#include "Engine/Context/NotificationState.h"
#include "Engine/Context/ObjectDirectory.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/Context/SubrateBlockCount.h"
#include "Engine/Context/SubrateTaskQueue.h"
#include "Engine/Context/SubrateTransactionFifo.h"
#include "Engine/Context/SystemCost.h"

namespace Quorvane {

class ServerObject;

// The engine context: the state that every thread working on the object tree
// reaches through its thread-local `Context::sContext`.
//
// Shape. This class holds what the object model and the queues into the audio
// side need and what depends on nothing above this layer:
//   - the object directory (ids from 2) whose recursive mutex is the edit
//     mutex;
//   - the object-tree lock (take it before the edit mutex, never after);
//   - the notification state (listener mutex, depth, cleanup set, publisher
//     and server slots);
//   - the global activation mutex;
//   - the sub-rate transaction fifo and the sub-rate task queue;
//   - the block count, the fixed-cost budgets, the audio thread identities
//     behind the thread queries, and the shutting-down flag.
// Everything the layers above own through the context (the pools, the sound
// library, the mixer and effect managers, the server, the voice pool, the
// engine, ...) is a component: the engine context of the engine layer derives
// from this class and, in its constructor, adds each one with
// `GetComponents().Emplace<T>(...)` in start-up order; code anywhere finds it
// with `GetComponent<T>()`, which is null for a component that is not built
// (yet, or in this program). Components are destroyed in the reverse order,
// the last added first, at the start of ~Context, before the directory, the
// locks and the queues they use; a derived context whose own members must
// outlive the components calls DestroyComponents() first in its destructor.
//
// Threads. The context does not install itself anywhere: the thread that
// builds it, threads started through ThreadWithContext and threads given a
// Context::ScopedInstall have it as sContext.
class Context {
public:
    // The calling thread's engine context; null where none is installed.
    static thread_local Context* sContext;

    Context();
    virtual ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Object directory; all three take the edit mutex.
    ObjectId TakeNextObjectId(ServerObject* object) { return mDirectory.TakeNextId(object); }
    void EraseObjectId(ObjectId id) { mDirectory.Erase(id); }
    ServerObject* FindObject(ObjectId id) const { return mDirectory.Find(id); }
    ObjectDirectory& GetObjectDirectory() { return mDirectory; }
    const ObjectDirectory& GetObjectDirectory() const { return mDirectory; }
    std::recursive_mutex& GetEditMutex() const { return mDirectory.GetEditMutex(); }

    ObjectTreeLock& GetObjectTreeLock() { return mObjectTreeLock; }
    NotificationState& GetNotificationState() { return mNotificationState; }
    std::mutex& GetActivationMutex() { return mActivationMutex; }

    SubrateTransactionFifo& GetSubrateTransactionFifo() { return mTransactionFifo; }
    SubrateTaskQueue& GetSubrateTaskQueue() { return mTaskQueue; }
    // Drains the task queue under this context's tree lock and directory
    // ("Edit Transaction" thread).
    std::size_t DrainSubrateTasks() { return mTaskQueue.Drain(mObjectTreeLock, mDirectory); }

    SubrateBlockCount& GetSubrateBlockCount() { return mBlockCount; }
    std::uint32_t GetBlockCount() const { return mBlockCount.Get(); }

    SystemCost& GetSystemCost() { return mSystemCost; }

    // Thread queries (lock-free; see AudioThreadRegistry).
    AudioThreadRegistry& GetAudioThreadRegistry() { return mAudioThreads; }
    bool IsOnAudioThread() const { return mAudioThreads.IsOnAudioThread(); }
    bool IsOnSubrateThread() const { return mAudioThreads.IsOnSubrateThread(); }
    bool AreAudioThreadsRunning() const { return mAudioThreads.IsRunning(); }

    // Set when the engine begins to stop; ~Context sets it too.
    bool IsShuttingDown() const { return mShuttingDown.load(std::memory_order_acquire); }
    void SetShuttingDown(bool shuttingDown) { mShuttingDown.store(shuttingDown, std::memory_order_release); }

    ContextComponents& GetComponents() { return mComponents; }
    template <class T>
    T* GetComponent() const
    {
        return mComponents.Find<T>();
    }

    // Installs a context as the calling thread's sContext for a scope, and
    // puts back the one installed before.
    class ScopedInstall {
    public:
        explicit ScopedInstall(Context* context) : mPrevious(sContext) { sContext = context; }
        ~ScopedInstall() { sContext = mPrevious; }
        ScopedInstall(const ScopedInstall&) = delete;
        ScopedInstall& operator=(const ScopedInstall&) = delete;

    private:
        Context* const mPrevious;
    };

protected:
    void DestroyComponents() { mComponents.DestroyAll(); }

private:
    NotificationState mNotificationState;
    ObjectDirectory mDirectory;
    ObjectTreeLock mObjectTreeLock;
    std::mutex mActivationMutex;
    SubrateTransactionFifo mTransactionFifo;
    SubrateTaskQueue mTaskQueue;
    SubrateBlockCount mBlockCount;
    SystemCost mSystemCost;
    AudioThreadRegistry mAudioThreads;
    std::atomic<bool> mShuttingDown{false};
    ContextComponents mComponents;  // last: destroyed first
};

} // namespace Quorvane
