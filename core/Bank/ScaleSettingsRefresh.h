#pragma once

#include <functional>

namespace Quorvane {

class Context;

// The engine context's scale-settings refresh: scale entries that notify
// (the system-wide list's) call it after every change of their scale or
// base key. A component of the engine context; without it, or with an empty
// function, nothing is called.
//
// Threads: control side.
struct ScaleSettingsRefresh {
    std::function<void()> function;

    // Calls the context's refresh, if it has one.
    static void Request(const Context& context);
};

} // namespace Quorvane
