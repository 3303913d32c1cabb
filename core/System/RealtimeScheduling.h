#pragma once

#include <string_view>

namespace Quorvane {

// Scheduling of the calling thread. The policy index is the one threads are
// started with: 0 idle, 1 batch, 2 other (normal), 3 round-robin, 4 FIFO.
// The priority 0..10 is used as the real-time priority for round-robin and
// FIFO (clamped to what the system allows) and as a nice offset around 5 for
// the other policies. A core of -1 leaves the affinity alone.
//
// When the process may not have what is asked for (no real-time privilege,
// no such core), the thread keeps or falls back to normal scheduling and one
// warning line is printed for the whole process; later refusals are silent.
//
// A process that shares its machine with many other busy ones (a program a
// test started, beside the other tests' programs) turns real-time
// scheduling off: its threads then neither take a real-time policy nor a
// core of their own, so that its audio threads (several per program, each
// pinned to the same few cores) cannot starve the normal threads of every
// other process there.
class RealtimeScheduling {
public:
    enum PolicyIndex : int {
        kPolicyIdle = 0,
        kPolicyBatch = 1,
        kPolicyOther = 2,
        kPolicyRoundRobin = 3,
        kPolicyFifo = 4,
    };

    // Applies policy, priority and core to the calling thread. Returns true
    // when everything asked for was granted. `threadName` only labels the
    // warning line.
    static bool ApplyToCurrentThread(int priority, int policyIndex, int core, std::string_view threadName);

    // The system policy (SCHED_*) of a policy index; an unknown index gives
    // the normal policy.
    static int ToSystemPolicy(int policyIndex);

    // True once the process has printed its scheduling warning.
    static bool HasWarned();

    // On (the default): threads get what they ask for. Off: a FIFO or
    // round-robin request runs at normal scheduling at the default nice
    // value, a core asked for is not pinned, and nothing is refused (no
    // warning). Set before the threads start; the audio threads' waits read
    // it too (AudioSpinPolicy).
    static void SetRealtimeAllowed(bool allowed);
    static bool IsRealtimeAllowed();
};

} // namespace Quorvane
