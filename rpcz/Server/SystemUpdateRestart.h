#pragma once

#include <functional>

namespace Quorvane {

// How an accepted system update restarts the instrument without losing the
// answer to the updater. The update trigger asks for the restart itself; the
// file-system service runs it through RunTriggerHoldingRestart, so that the
// restart is held back, answers its client, and then calls
// RestartAfterReply. The server wires one (HeldSystemRestart); tests inject
// their own.
class SystemUpdateRestart {
public:
    virtual ~SystemUpdateRestart() = default;

    // Runs `trigger` with every machine restart it asks for held back and
    // returns the trigger's result. One trigger runs at a time.
    virtual bool RunTriggerHoldingRestart(const std::function<bool()>& trigger) = 0;

    // Called on the thread that ran the trigger, right after the reply to
    // the accepted update was handed to the RPC layer: carries out the held
    // restart once the reply has gone out, waiting a bounded time for that.
    // Nothing happens when no restart is held. May not return.
    virtual void RestartAfterReply() = 0;

    // True while a trigger runs, and from an accepted trigger that asked for
    // a restart on, while that restart is held and once it is under way: the
    // instrument may be or is about to go, and the server refuses new joins,
    // so that a client joins the instrument that comes back rather than the
    // one that leaves (a join that came while an update's start was still
    // being checked would otherwise find the old version and take the
    // update for failed).
    virtual bool IsRestarting() const { return false; }
};

} // namespace Quorvane
