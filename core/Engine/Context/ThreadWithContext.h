#pragma once

#include <string>

#include "System/Thread.h"

namespace Quorvane {

class Context;

// A Thread that works on the object tree: it installs an engine context as
// Context::sContext in the new thread before Run, and clears it after.
//
// Constructed with `captureContext` true (the usual case), it keeps the
// context installed on the constructing thread (which may be none); with
// false, the new thread has no context. A subclass that overrides
// OnThreadStart or OnThreadExit calls these first / last.
class ThreadWithContext : public Thread {
public:
    explicit ThreadWithContext(std::string name, bool captureContext = true);
    // Installs `context` (may be null) instead of the constructing thread's.
    ThreadWithContext(std::string name, Context* context);

    // The context the thread runs with.
    Context* GetContext() const { return mContext; }

protected:
    void OnThreadStart() override;
    void OnThreadExit() override;

private:
    Context* const mContext;
};

} // namespace Quorvane
