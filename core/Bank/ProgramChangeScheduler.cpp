#include "Bank/ProgramChangeScheduler.h"

#include <mutex>
#include <utility>

#include "Bank/InstrumentTrack.h"
#include "Bank/Program.h"
#include "Bank/ProgramChangeLoaders.h"
#include "Bank/ProgramChangeRecords.h"
#include "Bank/ProgramChangeTrack.h"
#include "Bank/ProgramContainer.h"
#include "Bank/ProgramProduct.h"
#include "Bank/RecallConformance.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"

namespace Quorvane {

ProgramChangeScheduler::ProgramChangeScheduler(ProgramContainer& container, InstrumentTrack& track)
    : mContainer(container), mTrack(track), mLoadedData(std::make_shared<ProgramChangeLoadedDataEvent>())
{
}

ProgramChangeScheduler::~ProgramChangeScheduler()
{
    DetachTrack();
}

Context& ProgramChangeScheduler::GetEngineContext() const
{
    return mContainer.GetContext();
}

bool ProgramChangeScheduler::IsTrackActive() const
{
    return mTrackSide != nullptr && mTrackSide->IsProgramTrackActive();
}

bool ProgramChangeScheduler::IsTrackDeactivating() const
{
    return mTrackSide != nullptr && mTrackSide->IsProgramTrackDeactivating();
}

// ----- Requests -----

void ProgramChangeScheduler::ChangeProgramFromDatabase(std::int64_t rowId)
{
    auto context = std::make_shared<ProgramChangeContext>(&mTrack, true);
    ScheduleProgramChange(context, [context, rowId] { ProgramChangeLoaders::LoadProgramFromDatabase(context, rowId); });
}

void ProgramChangeScheduler::ChangeProgramFromBuffer(const std::string& bytes)
{
    auto context = std::make_shared<ProgramChangeContext>(&mTrack, false);
    auto copy = std::make_shared<const std::string>(bytes);
    ScheduleProgramChange(context, [context, copy] { ProgramChangeLoaders::LoadProgramFromBuffer(context, copy); });
}

void ProgramChangeScheduler::ChangeProgramToDefault()
{
    auto context = std::make_shared<ProgramChangeContext>(&mTrack, false);
    ScheduleProgramChange(context, [context] { ProgramChangeLoaders::LoadDefaultProgram(context); });
}

void ProgramChangeScheduler::ScheduleProgramChange(const ContextReference& context, const Loader& loader)
{
    if (!context || !loader)
        return;
    auto record = std::make_unique<PendingChange>(PendingChange{context, loader});
    GetEngineContext().GetSubrateTransactionFifo().ExecuteAndWait([&] {
        const bool active = IsTrackActive();
        if (!context->IsFromDatabase() && active)
            mTrackSide->ForceReleaseCurrentSoundingData();
        if (mInProgress)
            mInProgress->SetCancelled();
        std::swap(mPending, record);
        ProcessDeferredProgramChange(active);
    });
    // The change that was pending never started: it goes without its loader.
    record.reset();
}

void ProgramChangeScheduler::DropPendingProgramChange()
{
    std::unique_ptr<PendingChange> dropped;
    GetEngineContext().GetSubrateTransactionFifo().ExecuteAndWait([&] {
        std::swap(dropped, mPending);
        if (mInProgress)
            mInProgress->SetCancelled();
    });
}

// ----- Sub-rate pass -----

bool ProgramChangeScheduler::MayStart(bool active) const
{
    if (!mPending || mInProgress)
        return false;
    if (!active || mPending->context->IsFromDatabase())
        return true;
    return mTrackSide == nullptr || mTrackSide->HasCurrentSoundingDataFinished();
}

void ProgramChangeScheduler::ProcessDeferredProgramChange(bool active)
{
    if (!MayStart(active))
        return;
    // One start on its way at a time; the start checks again anyway.
    if (mStartPosted.exchange(true, std::memory_order_acq_rel))
        return;
    ProgramChangeScheduler* self = this;
    const ObjectId owner = static_cast<const ServerObject&>(mContainer).GetID();
    if (!GetEngineContext().GetSubrateTaskQueue().PostFromAudio(owner, [self] { self->StartPendingChange(); }))
        mStartPosted.store(false, std::memory_order_release);  // asked again in the next block
}

void ProgramChangeScheduler::StartPendingChange()
{
    mStartPosted.store(false, std::memory_order_release);
    std::unique_ptr<PendingChange> taken;
    Context& engine = GetEngineContext();
    engine.GetSubrateTransactionFifo().ExecuteAndWait([&] {
        if (!MayStart(IsTrackActive()))
            return;
        mInProgress = mPending->context;
        taken = std::move(mPending);
    });
    if (!taken)
        return;
    Context* context = &engine;
    ProgramChangeServices::PostBackgroundTask(engine, [context, loader = std::move(taken->loader)] {
        Context::ScopedInstall install(context);
        loader();
    });
}

// ----- Destruction and the listener -----

void ProgramChangeScheduler::DetachTrack()
{
    mLoadedData->Set();
    // The in-progress reference changes only under the edit lock (the
    // start runs on "Edit Transaction", the completion holds it). The
    // track's destruction holds it already, after the tree lock; taken again
    // (it is recursive), no loader can be using the track meanwhile. Then
    // the context's mutex, in the order every holder takes them.
    std::lock_guard<std::recursive_mutex> edit(GetEngineContext().GetEditMutex());
    if (ContextReference inProgress = mInProgress) {
        std::lock_guard<std::mutex> lock(inProgress->GetMutex());
        inProgress->ClearTrack();
    }
}

// ----- "Engine BG Task" -----

void ProgramChangeScheduler::ApplyLoadedProgram(const ContextReference& context, const Message& message)
{
    Context* engine = Context::sContext;
    if (engine == nullptr || !context)
        return;
    std::recursive_mutex& editMutex = engine->GetEditMutex();

    // Every step takes the object tree before the edit lock, as the edit
    // thread does: a recall asks for start caches, which take the tree.
    ObjectTreeLock& treeLock = engine->GetObjectTreeLock();
    ProgramReference program;
    {
        ObjectTreeLock::WriteGuard tree(treeLock);
        std::lock_guard<std::recursive_mutex> edit(editMutex);
        program = std::make_shared<Program>("Program", nullptr);
        program->Recall(message);
        RecallConformance::AfterProgramRecall(*engine, *program);
        if (ProgramProduct* product = ProgramProduct::Find(*engine))
            product->ConvertLoadedProgram(*program);
    }

    // Sample data for an active track, reported to its load-status listener.
    std::shared_ptr<ProgramChangeLoadedDataEvent> loadedData;
    {
        ObjectTreeLock::WriteGuard tree(treeLock);
        std::lock_guard<std::recursive_mutex> edit(editMutex);
        std::lock_guard<std::mutex> lock(context->GetMutex());
        if (InstrumentTrack* track = context->GetTrack()) {
            ProgramChangeScheduler& changes = track->GetProgramContainer().GetProgramChanges();
            ProgramChangeTrack* side = changes.mTrackSide;
            bool active = false;
            if (side != nullptr)
                engine->GetSubrateTransactionFifo().ExecuteAndWait([&] { active = side->IsProgramTrackActive(); });
            if (active) {
                PoolObject::LoadStatusListener* listener = side->GetProgramLoadStatusListener();
                changes.mLoadedData->Reset();
                program->RequestPatchSampleData(listener, false);
                context->SetSamplesRequested();
                if (listener != nullptr && listener->GetWatchedCount() > 0)
                    loadedData = changes.mLoadedData;
            }
        }
    }
    // Wait, holding no lock, until the watched loads are over or the track
    // is gone; the event wakes the wait, and the look now and then covers an
    // end that was not signalled.
    while (loadedData) {
        loadedData->WaitFor(kLoadedDataPollInterval);
        ObjectTreeLock::WriteGuard tree(treeLock);
        std::lock_guard<std::recursive_mutex> edit(editMutex);
        std::lock_guard<std::mutex> lock(context->GetMutex());
        InstrumentTrack* track = context->GetTrack();
        if (track == nullptr)
            break;
        ProgramChangeTrack* side = track->GetProgramContainer().GetProgramChanges().mTrackSide;
        PoolObject::LoadStatusListener* listener = side != nullptr ? side->GetProgramLoadStatusListener() : nullptr;
        if (listener != nullptr && listener->GetWatchedCount() > 0)
            continue;
        if (side != nullptr)
            side->PublishProgramLoadStatus();
        break;
    }

    FinishProgramChange(context, program);
    ObjectTreeLock::WriteGuard tree(treeLock);
    std::lock_guard<std::recursive_mutex> edit(editMutex);
    program.reset();
}

void ProgramChangeScheduler::FinishProgramChange(const ContextReference& context, const ProgramReference& program)
{
    Context* engine = Context::sContext;
    if (engine == nullptr || !context)
        return;
    // The completion changes the tree ("Program"): the tree lock first, as
    // always, then the edit lock.
    ObjectTreeLock::WriteGuard tree(engine->GetObjectTreeLock());
    std::lock_guard<std::recursive_mutex> edit(engine->GetEditMutex());
    InstrumentTrack* track = nullptr;
    {
        std::lock_guard<std::mutex> lock(context->GetMutex());
        track = context->GetTrack();
    }
    // The track cannot go while the edit lock is held.
    if (track != nullptr)
        track->GetProgramContainer().GetProgramChanges().CompleteProgramChange(context, program);
    else if (program && context->AreSamplesRequested())
        program->WithdrawPatchSampleRequests();
}

void ProgramChangeScheduler::CompleteProgramChange(const ContextReference& context, const ProgramReference& program)
{
    SubrateTransactionFifo& fifo = GetEngineContext().GetSubrateTransactionFifo();
    ContextReference accepted;
    fifo.ExecuteAndWait([&] {
        if (mInProgress == context)
            accepted = std::move(mInProgress);  // released here, not on the sub-rate pass
    });
    if (accepted) {
        if (!context->IsCancelled())
            DoCompleteProgramChange(context, program);
        else if (program && context->AreSamplesRequested())
            program->WithdrawPatchSampleRequests();
    }
    fifo.ExecuteAndWait([&] { ProcessDeferredProgramChange(IsTrackActive()); });
}

void ProgramChangeScheduler::DoCompleteProgramChange(const ContextReference& context, const ProgramReference& program)
{
    SubrateTransactionFifo& fifo = GetEngineContext().GetSubrateTransactionFifo();
    ProgramChangeTrack* side = mTrackSide;

    if (!program) {
        // The loader found nothing. From the database the track keeps its
        // program and its sound; otherwise the sound faded out for the change
        // comes back with the unchanged program.
        if (context->IsFromDatabase() || side == nullptr)
            return;
        side->PrepareSoundingData(mContainer.GetProgramReference());
        fifo.ExecuteAndWait([&] {
            if (!side->IsProgramTrackActive())
                return;
            side->DeactivateCurrentSoundingData();
            side->ExchangePreparedSoundingData(!side->IsProgramTrackDeactivating());
        });
        side->DeletePreparedSoundingData();
        return;
    }

    const ProgramReference& installed = program;
    mContainer.AttachToTrack(*installed);
    if (side != nullptr)
        side->PrepareSoundingData(installed);

    bool active = false;
    fifo.ExecuteAndWait([&] {
        active = IsTrackActive();
        if (!active)
            return;
        if (context->IsFromDatabase())
            side->RetireCurrentSoundingData();
        else
            side->DeactivateCurrentSoundingData();
        side->ExchangePreparedSoundingData(!side->IsProgramTrackDeactivating());
    });
    if (!active && context->AreSamplesRequested()) {
        // The program keeps no sample data on an inactive track; the task
        // keeps it alive until it has let them go.
        GetEngineContext().GetSubrateTaskQueue().Post(nullptr,
                                                      [installed] { installed->WithdrawPatchSampleRequests(); });
    }
    // The tree's "Program" follows the sound; the audio side reads the
    // program through its sounding data only, so the tree change stays off
    // the sub-rate pass. The replaced program lives on while the older
    // sounding data that ring out with it hold their references; the
    // container's goes here.
    mContainer.SwapProgram(installed);
    if (side != nullptr)
        side->DeletePreparedSoundingData();

    const int index = mTrack.GetChildIndex(&mContainer);
    mTrack.NotifyChildChanged(index, &mContainer);
    mContainer.NotifyDatabaseIdChanged();
}

// ----- Queries -----

bool ProgramChangeScheduler::HasPendingChange()
{
    bool pending = false;
    GetEngineContext().GetSubrateTransactionFifo().ExecuteAndWait([&] { pending = mPending != nullptr; });
    return pending;
}

ProgramChangeScheduler::ContextReference ProgramChangeScheduler::GetChangeInProgress()
{
    ContextReference inProgress;
    GetEngineContext().GetSubrateTransactionFifo().ExecuteAndWait([&] { inProgress = mInProgress; });
    return inProgress;
}

} // namespace Quorvane
