/*
 * Applies policy, nice value and core affinity to the calling thread through pthread and Linux
 * calls, and reports refusals once per process. ApplyToCurrentThread first adjusts the request to
 * the real-time switch, then sets the policy, then the nice value for normal and batch threads,
 * and last the affinity, which is tried even when an earlier step was refused. Two atomics hold
 * the process-wide state, so several threads may apply their settings at the same time.
 */
#include "System/RealtimeScheduling.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace Quorvane {

namespace {

std::atomic<bool> sWarned{false};
std::atomic<bool> sRealtimeAllowed{true};

void WarnOnce(std::string_view threadName, const std::string& what, int error)
{
    // The exchange reads and sets the flag in one step, so of several threads refused together
    // just one prints.
    if (sWarned.exchange(true))
        return;
    std::fprintf(stderr, "WARNING: thread \"%.*s\": %s refused (%s); threads run with normal scheduling\n",
                 static_cast<int>(threadName.size()), threadName.data(), what.c_str(), std::strerror(error));
}

const char* PolicyName(int policyIndex)
{
    switch (policyIndex) {
    case RealtimeScheduling::kPolicyIdle: return "idle";
    case RealtimeScheduling::kPolicyBatch: return "batch";
    case RealtimeScheduling::kPolicyRoundRobin: return "round-robin";
    case RealtimeScheduling::kPolicyFifo: return "FIFO";
    default: return "normal";
    }
}

} // namespace

int RealtimeScheduling::ToSystemPolicy(int policyIndex)
{
    switch (policyIndex) {
    case kPolicyIdle: return SCHED_IDLE;
    case kPolicyBatch: return SCHED_BATCH;
    case kPolicyRoundRobin: return SCHED_RR;
    case kPolicyFifo: return SCHED_FIFO;
    default: return SCHED_OTHER;
    }
}

bool RealtimeScheduling::HasWarned()
{
    return sWarned.load();
}

void RealtimeScheduling::SetRealtimeAllowed(bool allowed)
{
    sRealtimeAllowed.store(allowed);
}

bool RealtimeScheduling::IsRealtimeAllowed()
{
    return sRealtimeAllowed.load();
}

bool RealtimeScheduling::ApplyToCurrentThread(int priority, int policyIndex, int core, std::string_view threadName)
{
    bool granted = true;
    priority = std::clamp(priority, 0, 10);
    int policy = ToSystemPolicy(policyIndex);
    if (!IsRealtimeAllowed()) {
        if (policy == SCHED_FIFO || policy == SCHED_RR) {
            policy = SCHED_OTHER;
            // Priority 5 gives nice 0 below, so a downgraded real-time request makes no
            // setpriority call.
            priority = 5;
        }
        core = -1;
    }

    sched_param param{};
    // The other policies need a sched_priority of 0, which `param{}` already holds.
    if (policy == SCHED_FIFO || policy == SCHED_RR)
        param.sched_priority = std::clamp(priority, sched_get_priority_min(policy), sched_get_priority_max(policy));
    int error = pthread_setschedparam(pthread_self(), policy, &param);
    if (error != 0) {
        granted = false;
        WarnOnce(threadName, std::string(PolicyName(policyIndex)) + " scheduling at priority " + std::to_string(priority), error);
        sched_param normal{};
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
    } else if (policy == SCHED_OTHER || policy == SCHED_BATCH) {
        // Per-thread nice value (Linux): priority 5 is the default level.
        const int nice = (5 - priority) * 2;
        // Priority 10 gives nice -10 and priority 0 gives 10. On Linux, setpriority with a thread
        // id affects that thread alone.
        if (nice != 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) != 0) {
            granted = false;
            WarnOnce(threadName, "nice value " + std::to_string(nice), errno);
        }
    }

    if (core >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (core < CPU_SETSIZE)
            CPU_SET(core, &set);
        // The set has room for cores below CPU_SETSIZE; a higher one counts as refused with
        // EINVAL, without a system call.
        error = core < CPU_SETSIZE ? pthread_setaffinity_np(pthread_self(), sizeof set, &set) : EINVAL;
        if (error != 0) {
            granted = false;
            WarnOnce(threadName, "affinity to core " + std::to_string(core), error);
        }
    }
    return granted;
}

} // namespace Quorvane
