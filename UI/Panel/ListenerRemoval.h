#pragma once

namespace Quorvane::CommonPanel {

// Leaves a listener list whose notifications run on other threads, for a
// listener that is about to be destroyed: with the waiting removal
// (RemoveListenerAndWait, or RemoveAndWait of a LockedListenerList), which
// returns only once no call of that listener runs on another thread, where
// the list has it; else with the plain removal. The caller holds no lock
// that the listener's calls take.
template <class List, class Listener>
void RemoveListenerAndWait(List& list, Listener* listener)
{
    if constexpr (requires { list.RemoveListenerAndWait(listener); })
        list.RemoveListenerAndWait(listener);
    else if constexpr (requires { list.RemoveAndWait(listener); })
        list.RemoveAndWait(listener);
    else
        list.RemoveListener(listener);
}

} // namespace Quorvane::CommonPanel
