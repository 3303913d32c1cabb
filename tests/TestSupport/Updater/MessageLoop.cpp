/*
 * Pumps JUCE's message loop in 5 ms slices between checks of a condition, so posted messages run
 * while a test waits.
 */
#include "TestSupport/Updater/MessageLoop.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace Quorvane::TestSupport {

bool RunMessageLoopUntil(const std::function<bool()>& holds, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!holds()) {
        // Asks once more, as the last slice may have made it true.
        if (std::chrono::steady_clock::now() > end)
            return holds();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

void RunPendingMessages()
{
    // A message posted after everything posted so far is handled after it.
    auto handled = std::make_shared<std::atomic<bool>>(false);
    // Shared ownership keeps the flag alive if the wait times out before the message runs.
    juce::MessageManager::callAsync([handled] { handled->store(true); });
    RunMessageLoopUntil([handled] { return handled->load(); });
}

} // namespace Quorvane::TestSupport
