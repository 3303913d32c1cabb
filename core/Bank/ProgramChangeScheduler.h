#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Bank/ProgramChangeContext.h"
#include "Bank/ProgramChangeLoadedDataEvent.h"
#include "Bank/Program.pb.h"

namespace Quorvane {

class Context;
class InstrumentTrack;
class Program;
class ProgramChangeTrack;
class ProgramContainer;

// The program changes of one instrument track: at most one change pending
// (a shared context with its bound loader, not started yet) and at most one
// in progress (its loader runs on "Engine BG Task"), and the track's
// loaded-data event. Owned by the track's program container.
//
// A change from the sound database keeps the old sound ringing: the new
// program's sounding data take over in one sub-rate task once the program is
// built and its sample data are loaded, and the old data ring out among the
// older data. A change from a buffer or to the default settings fades the
// old sound out over 18 blocks first; its load starts only once the fade
// has finished. A request replaces the pending one and cancels the one in
// progress, whose result is discarded when it completes.
//
// Threads: the requests on any control thread; ProcessDeferredProgramChange
// on the sub-rate pass; the start of a change on "Edit Transaction"; the
// loaders and the completion on "Engine BG Task". The pending record and the
// in-progress reference change only inside sub-rate tasks, and nothing is
// allocated or deleted there. Lock order: the object-tree lock, then the
// edit lock, then a context's mutex; none is held while waiting for sample
// data. Whoever deletes the track holds the tree lock before the edit lock,
// as every edit does: the deletion takes the tree lock (its sounding data
// and its progress item change under it), and the loader it wakes takes
// the tree lock and then waits for the edit lock.
class ProgramChangeScheduler {
public:
    using Loader = std::function<void()>;
    using ContextReference = std::shared_ptr<ProgramChangeContext>;
    using ProgramReference = std::shared_ptr<Program>;
    using Message = ZarnProtocolMessage::Program;

    // How often a loader waiting for sample data looks again whether the
    // loads it waits for are over or the track is gone, in case an end of a
    // load was not signalled.
    static constexpr std::chrono::milliseconds kLoadedDataPollInterval{100};

    ProgramChangeScheduler(ProgramContainer& container, InstrumentTrack& track);
    // Detaches from a change still in progress (DetachTrack).
    ~ProgramChangeScheduler();
    ProgramChangeScheduler(const ProgramChangeScheduler&) = delete;
    ProgramChangeScheduler& operator=(const ProgramChangeScheduler&) = delete;

    // The track's sounding side; null (the default) makes the track count as
    // inactive, without sounding data.
    void SetTrackSide(ProgramChangeTrack* side) { mTrackSide = side; }
    ProgramChangeTrack* GetTrackSide() const { return mTrackSide; }

    // ----- Requests (control side) -----

    // The program of the sound database's record `rowId` (a program record,
    // or a performance record's first instrument track).
    void ChangeProgramFromDatabase(std::int64_t rowId);
    // The program of a serialised `Program` message.
    void ChangeProgramFromBuffer(const std::string& bytes);
    // The program's default settings.
    void ChangeProgramToDefault();
    // Installs the pending record {context, loader} in one sub-rate task:
    // fades the current sound out for a change not from the database on an
    // active track, cancels the change in progress, replaces the pending
    // change (which is dropped without running its loader) and starts the
    // new one when it may.
    void ScheduleProgramChange(const ContextReference& context, const Loader& loader);
    // The track is recalled: in one sub-rate task the pending change is
    // dropped and the one in progress is cancelled.
    void DropPendingProgramChange();

    // ----- Sub-rate pass -----

    // Starts the pending change when one is pending, none is in progress and
    // (on an active track, for a change not from the database) the current
    // sounding data have finished: posts the start to "Edit Transaction",
    // which checks again, makes the change the one in progress and posts
    // its loader to "Engine BG Task". A refused post is asked again in the
    // next call.
    void ProcessDeferredProgramChange(bool active);

    // ----- The track's destruction and its load-status listener -----

    // Wakes a loader waiting for sample data and clears the track of the
    // change in progress under its mutex. Called by the track's destructor
    // (under the object-tree lock and the edit lock) and by this one's.
    void DetachTrack();
    // The loaded-data event: set by the track's load-status listener on
    // every end of its watched loads (completed, failed, aborted).
    void SetLoadedDataEvent() { mLoadedData->Set(); }
    const std::shared_ptr<ProgramChangeLoadedDataEvent>& GetLoadedDataEvent() const { return mLoadedData; }

    // ----- "Engine BG Task" -----

    // Builds the new program from `message` (detached, recalled under the
    // edit lock, the product's conversion hook applied); on an active track
    // requests its sample data, reporting to the track's load-status
    // listener, and waits for them holding no lock; then
    // FinishProgramChange.
    static void ApplyLoadedProgram(const ContextReference& context, const Message& message);
    // Takes the object-tree lock, then the edit lock: completes the change
    // when the track is alive; without a track, a program that requested
    // sample data withdraws them.
    static void FinishProgramChange(const ContextReference& context, const ProgramReference& program);
    // Edit lock held: accepts the result when the context is the change in
    // progress (a stale completion changes nothing), installs it unless it
    // was cancelled, then starts the change that waited meanwhile.
    void CompleteProgramChange(const ContextReference& context, const ProgramReference& program);
    // Edit lock held: installs the program and its new sounding data (the
    // data exchange in one sub-rate task, the tree's "Program" after it);
    // with no program, a change from the database changes nothing and any
    // other brings the faded sound back with the unchanged program.
    void DoCompleteProgramChange(const ContextReference& context, const ProgramReference& program);

    // ----- Queries (control side, through a sub-rate task) -----

    bool HasPendingChange();
    ContextReference GetChangeInProgress();

    InstrumentTrack& GetTrack() const { return mTrack; }
    ProgramContainer& GetContainer() const { return mContainer; }

private:
    struct PendingChange {
        ContextReference context;
        Loader loader;
    };

    // The start condition of ProcessDeferredProgramChange (sub-rate pass).
    bool MayStart(bool active) const;
    // Runs on "Edit Transaction": the second check, then the loader posted.
    void StartPendingChange();
    bool IsTrackActive() const;
    bool IsTrackDeactivating() const;
    Context& GetEngineContext() const;

    ProgramContainer& mContainer;
    InstrumentTrack& mTrack;
    ProgramChangeTrack* mTrackSide = nullptr;
    std::unique_ptr<PendingChange> mPending;  // sub-rate tasks only
    ContextReference mInProgress;             // sub-rate tasks only
    std::shared_ptr<ProgramChangeLoadedDataEvent> mLoadedData;
    // A start is posted to "Edit Transaction" and has not run yet.
    std::atomic<bool> mStartPosted{false};
};

} // namespace Quorvane
