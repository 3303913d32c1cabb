#pragma once

// Runs the context's queued sub-rate edits on a thread of its own, with the
// context installed there, as the "Edit Transaction" thread does; returns
// how many ran.

#include <cstddef>
#include <thread>

#include "Engine/Context/Context.h"

namespace Quorvane::Testing {

inline std::size_t DrainEditsOnEditThread(Context& context)
{
    std::size_t ran = 0;
    std::thread editThread([&] {
        Context::ScopedInstall scope(&context);
        ran = context.DrainSubrateTasks();
    });
    editThread.join();
    return ran;
}

} // namespace Quorvane::Testing
