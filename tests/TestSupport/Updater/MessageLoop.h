#pragma once

#include <chrono>
#include <functional>

namespace Quorvane::TestSupport {

// Runs JUCE's message loop on the calling (message) thread until `holds` is
// true or `timeout` has passed; whether it holds.
bool RunMessageLoopUntil(const std::function<bool()>& holds,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Runs the message loop until what is posted now has been handled.
void RunPendingMessages();

} // namespace Quorvane::TestSupport
