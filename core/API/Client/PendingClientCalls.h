#pragma once

#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "rpcz/rpc.h"

namespace rpcz {
class closure;
}

namespace Quorvane {

// The asynchronous calls of one client under way. Each call's record (its
// rpc, its response and what it carries to its callback) lives here until
// the RPC layer has completed it, so nothing it holds is freed while the
// layer may still write it.
//
// A call is delivered once: by its completion on an RPC worker, or, when
// the client tears its connection down or is destroyed first, by CancelAll
// on the tearing-down thread, as a failure; the layer's later completion of
// a cancelled call then only frees its record.
class PendingClientCalls {
public:
    class Call {
    public:
        virtual ~Call() = default;
        rpcz::rpc& Rpc() { return mRpc; }

    protected:
        // Runs the operation's callback once. `cancelled`: the call did not
        // complete (the response must not be read); otherwise success is
        // the rpc's status OK and the response's result.
        virtual void Deliver(bool cancelled) = 0;

    private:
        friend class PendingClientCalls;
        rpcz::rpc mRpc;
        bool mDelivered = false;
    };

    PendingClientCalls() = default;
    PendingClientCalls(const PendingClientCalls&) = delete;
    PendingClientCalls& operator=(const PendingClientCalls&) = delete;
    // Frees the records left (those the RPC layer never completed, its
    // application being gone) and their closures, which never ran.
    ~PendingClientCalls();

    // Registers the call; the closure to hand to the stub completes it.
    // Call Abandon when starting the call throws. An `edit` (a request sent
    // without waiting for its answer that changes the instrument) is one
    // that WaitForEarlierEdits waits for.
    rpcz::closure* Add(const std::shared_ptr<Call>& call, bool edit = false);
    // Forgets a call that was never sent, without delivering it.
    void Abandon(const std::shared_ptr<Call>& call);
    // Delivers every call not delivered yet as cancelled.
    void CancelAll();
    // The calls whose layer completion has not come yet.
    std::size_t GetCount() const;
    // Waits until every edit added before this call has been answered (or
    // cancelled or abandoned); false when `timeoutMs` passed first.
    bool WaitForEarlierEdits(int timeoutMs);

private:
    static void Completed(PendingClientCalls* calls, std::uint64_t id);

    mutable std::mutex mMutex;
    std::condition_variable mEditEnded;
    std::uint64_t mNextId = 1;
    // The ids of the edits under way.
    std::set<std::uint64_t> mEdits;
    std::map<std::uint64_t, std::shared_ptr<Call>> mCalls;
    std::map<const Call*, std::uint64_t> mIds;
    // The closures handed out that have not run yet (each deletes itself
    // when it runs), by call id.
    std::map<std::uint64_t, rpcz::closure*> mClosures;
};

} // namespace Quorvane
