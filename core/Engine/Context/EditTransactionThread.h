#pragma once

#include "Engine/Context/ThreadWithContext.h"

namespace Quorvane {

class Context;

// The "Edit Transaction" thread: every 1 ms it drains the context's sub-rate
// task queue, each task under the object-tree write lock and only while its
// owner still exists (see SubrateTaskQueue). It runs with the context
// installed as sContext. Tasks still queued when it stops are not run.
//
// The engine starts it (Start) and stops it before the context goes.
class EditTransactionThread : public ThreadWithContext {
public:
    static constexpr const char* kName = "Edit Transaction";
    static constexpr int kDrainIntervalMs = 1;

    explicit EditTransactionThread(Context& context);
    ~EditTransactionThread() override;

protected:
    void Run() override;

private:
    Context& mEngineContext;
};

} // namespace Quorvane
