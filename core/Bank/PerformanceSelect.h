#pragma once

#include <atomic>
#include <cstdint>

#include "Database/SoundLibraryBase.h"
#include "Parameter/IdParameter.h"
#include "Storage/ObjectListener.h"
#include "Storage/PoolObjectLoader.h"
#include "Storage/ServerObject.h"
#include "System/SharedThreadTimer.h"

namespace Quorvane {

class Context;
class Performance;

// "Current Performance": the object through which clients and the panel
// choose the performance that plays. Its child "Select" holds the sound
// database row id of the chosen performance (-1: nothing chosen). A change of
// "Select" arms a one-shot timer of kDebounceMs (a change within that time
// re-arms it, so a burst of changes loads once); on expiry one task goes to
// the engine's "Engine BG Task" thread, which takes the performance of that
// row id from the "Performances" pool (made and queued for loading when the
// pool has none yet), reloads its programs from the sound database when the
// debug setting "Always Load Original Program" or the system preferences'
// program-reload flag says so, and makes it the current performance: the
// sounding-track manager's current performance and this object's child
// "Object", so that "|Current Performance|Object|..." addresses the current
// performance's tree. After the first selection the synth-running notice is
// published, once in the program's life.
//
// The selector holds one counted reference to the current performance and
// listens to it: when the performance is saved under a new row, "Select"
// follows (change type 2). It is a listener of the sound library and ignores
// its notices.
//
// The engine context owns it as a component (Install); it sits under the
// engine's server root.
//
// Threads: "Select" is written on the control side; the timer callback runs
// on the shared timer thread and only posts the task; the lookup and the
// switch run on the engine's task thread under the object-tree write lock
// (the pool's lookup takes it itself, so the lookup cannot run under the read
// lock without waiting on itself).
class PerformanceSelect : public ServerObject,
                          public SharedThreadTimer,
                          public ObjectListener,
                          public SoundLibraryBase::Listener {
public:
    static constexpr const char* kName = "Current Performance";
    static constexpr const char* kSelectName = "Select";
    static constexpr const char* kObjectName = "Object";
    static constexpr int kDebounceMs = 50;
    static constexpr std::int64_t kNothingSelected = -1;
    // The load priority of a selected performance: loaded at once, on the
    // engine's task thread.
    static constexpr int kLoadPriority = PoolObjectLoader::kLoadNow;

    explicit PerformanceSelect(const char* name = kName);
    // Stops the timer, stops listening to the current performance, leaves the
    // sound library's listeners and the parent, and releases the current
    // performance.
    ~PerformanceSelect() override;

    // The context's selector, made (owned by the context, added under
    // `serverRoot`) when it has none yet. Control side, while the context is
    // built.
    static PerformanceSelect& Install(Context& context, ServerObject& serverRoot);
    static PerformanceSelect* Find(const Context& context);

    // "Select": the chosen row id.
    DatabaseIdParameter& GetSelect() { return mSelect; }
    std::int64_t GetSelectedRowId() const { return mSelect.GetRawValue(); }
    // Sets "Select" (DIRECT): the debounced load follows.
    void Select(std::int64_t rowId);

    // The current performance (the child "Object"); null when none.
    Performance* GetCurrentPerformance() const { return mCurrent.load(std::memory_order_acquire); }
    // Set once the first selection has been made.
    bool IsSynthRunning() const { return mSynthRunning.load(std::memory_order_acquire); }
    // Loads the selection that "Select" holds: the engine task's work (see
    // the class comment). Runs on the calling thread; takes the object-tree
    // write lock.
    void LoadSelectedPerformance();
    // Makes `performance` (one reference passed in by the caller, or null)
    // the current performance. The performance that is current already keeps
    // its count: the caller's reference is released. Takes the object-tree
    // write lock.
    void SetCurrentPerformance(Performance* performance);
    // The sounding-track manager gave up `failed` (the selection, whose load
    // failed) and `restored` (may be null) sounds on as the current
    // performance: when `failed` is the current one here, "Object" becomes
    // `restored` and "Select" its row id (kNothingSelected without one),
    // without a new load. Takes the object-tree write lock.
    void PendingPerformanceGaveWay(Performance& failed, Performance* restored);
    // Selections loaded (tasks that ran), for diagnostics and tests.
    int GetLoadCount() const { return mLoadCount.load(std::memory_order_acquire); }

    // ----- Object interface. -----
    // "Select" (re)arms the debounce timer; other children change nothing.
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    // ----- Listener of the current performance. -----
    // "Select" follows the performance's new row id (change type 2).
    void ObjectDatabaseIdChanged(Object* object) override;
    void ObjectDeleted(Object* object) override;

protected:
    // One-shot: stops the timer, then posts the load to "Engine BG Task"
    // (runs it at once while that thread does not run).
    void TimerCallback() override;

private:
    // Whether the selected performance reloads its programs: the debug
    // setting "Always Load Original Program" or the preferences' program-reload
    // flag.
    bool ShouldReloadPrograms() const;
    // The performance's tracks reload their programs from the sound
    // database.
    void ReloadPrograms(Performance& performance);
    // Runs `task` on "Engine BG Task" (at once without an engine).
    void PostTask();
    // SetCurrentPerformance's work; the sounding-track manager is asked to
    // change only when `changeSounding` is set.
    void InstallCurrent(Performance* performance, bool changeSounding);

    DatabaseIdParameter mSelect;
    std::atomic<Performance*> mCurrent{nullptr};
    std::atomic<bool> mSynthRunning{false};
    std::atomic<int> mLoadCount{0};
    // Set while "Select" follows a performance without asking for a load.
    bool mQuietSelect = false;
    bool mRegisteredWithLibrary = false;
};

} // namespace Quorvane
