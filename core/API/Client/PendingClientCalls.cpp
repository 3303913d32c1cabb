/*
 * Tracks asynchronous calls from Add until the RPC layer completes them or Abandon forgets them.
 * One mutex guards the maps and each call's mDelivered flag, which settles whether CancelAll or
 * Completed runs the callback. Ids rise with each Add, and WaitForEarlierEdits relies on that
 * order.
 */
#include "API/Client/PendingClientCalls.h"

#include <chrono>
#include <vector>

#include "rpcz/closure.h"

namespace Quorvane {

PendingClientCalls::~PendingClientCalls()
{
    for (const auto& [id, done] : mClosures)
        delete done;
}

rpcz::closure* PendingClientCalls::Add(const std::shared_ptr<Call>& call, bool edit)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const std::uint64_t id = mNextId++;
    mCalls.emplace(id, call);
    mIds.emplace(call.get(), id);
    if (edit)
        mEdits.insert(id);
    // The closure carries a raw pointer to this object, which must therefore outlive any run of
    // it.
    rpcz::closure* done = rpcz::new_callback(&PendingClientCalls::Completed, this, id);
    mClosures.emplace(id, done);
    return done;
}

void PendingClientCalls::Abandon(const std::shared_ptr<Call>& call)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mIds.find(call.get());
    if (found == mIds.end())
        return;
    mCalls.erase(found->second);
    // The caller deletes the closure that was never handed over.
    mClosures.erase(found->second);
    if (mEdits.erase(found->second) != 0)
        mEditEnded.notify_all();
    // Erased last, because the lines above still read the id through this iterator.
    mIds.erase(found);
}

void PendingClientCalls::CancelAll()
{
    std::vector<std::shared_ptr<Call>> cancelled;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (auto& [id, call] : mCalls) {
            if (!call->mDelivered) {
                // Set under the mutex, so a completion arriving now sees it and does not deliver
                // again. The record stays in mCalls.
                call->mDelivered = true;
                cancelled.push_back(call);
            }
        }
        mEdits.clear();
        mEditEnded.notify_all();
    }
    // Delivered after the mutex is released, since a callback that came back to this object would
    // otherwise deadlock.
    for (const std::shared_ptr<Call>& call : cancelled)
        call->Deliver(true);
}

std::size_t PendingClientCalls::GetCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mCalls.size();
}

bool PendingClientCalls::WaitForEarlierEdits(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mMutex);
    const std::uint64_t before = mNextId;
    // The set is sorted, so its first id decides. With edits 5 and 7 and next id 8, this waits for
    // both; an edit added later as 8 does not hold it up.
    return mEditEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return mEdits.empty() || *mEdits.begin() >= before; });
}

void PendingClientCalls::Completed(PendingClientCalls* calls, std::uint64_t id)
{
    std::shared_ptr<Call> call;
    bool deliver = false;
    {
        std::lock_guard<std::mutex> lock(calls->mMutex);
        // The closure running this deletes itself when it returns.
        calls->mClosures.erase(id);
        const auto found = calls->mCalls.find(id);
        if (found == calls->mCalls.end())
            return;
        // Moved out before the erase, so the record outlives its map entry and is let go only
        // after the mutex is released.
        call = std::move(found->second);
        calls->mCalls.erase(found);
        if (calls->mEdits.erase(id) != 0)
            calls->mEditEnded.notify_all();
        calls->mIds.erase(call.get());
        deliver = !call->mDelivered;
        call->mDelivered = true;
    }
    if (deliver)
        call->Deliver(false);
}

} // namespace Quorvane
