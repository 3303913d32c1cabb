/*
 * Carries a context across threads: the constructor picks the pointer on the constructing thread,
 * and the start hook installs it on the new one before Run.
 */
#include "Engine/Context/ThreadWithContext.h"

#include <utility>

#include "Engine/Context/Context.h"

namespace Quorvane {

ThreadWithContext::ThreadWithContext(std::string name, bool captureContext)
    : Thread(std::move(name)), mContext(captureContext ? Context::sContext : nullptr)
{
}

ThreadWithContext::ThreadWithContext(std::string name, Context* context) : Thread(std::move(name)), mContext(context)
{
}

void ThreadWithContext::OnThreadStart()
{
    Context::sContext = mContext;
}

void ThreadWithContext::OnThreadExit()
{
    Context::sContext = nullptr;
}

} // namespace Quorvane
