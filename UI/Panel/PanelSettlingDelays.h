#pragma once

#include <atomic>
#include <cstdint>

namespace Quorvane {

class PanelBase;
class SharedThreadTimer;

// The one-shot delays of a panel whose work a panel script's `sync` waits
// for: the page-change debounce and the redraw delays that an input or an
// edit sets off (a list's, a value bar's, an envelope graphic's ...). A
// periodic timer (a blink, a poll, the idle check) and a popup's time-out
// are not among them: `sync` would wait for them for ever, or take away
// what it is to show.
//
// A delay has an Entry as a member (declared after its timer, so that it
// goes first), and its timer's callback holds a Firing for its whole run:
// the delay counts as pending while its timer is armed and while the
// callback hands its work on (a signal raised, a task posted), so that a
// look from another thread never falls between the two.
class PanelSettlingDelays {
public:
    class Entry {
    public:
        Entry(const PanelBase* panel, const SharedThreadTimer& timer);
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

    private:
        friend class PanelSettlingDelays;
        const PanelBase* const mPanel;
        const SharedThreadTimer& mTimer;
        std::atomic<int> mFiring{0};
    };

    class Firing {
    public:
        explicit Firing(Entry& entry);
        ~Firing();
        Firing(const Firing&) = delete;
        Firing& operator=(const Firing&) = delete;

    private:
        Entry& mEntry;
    };

    struct Look {
        // A delay of the panel is in its callback, or armed (when armed
        // ones count).
        bool pending = false;
        // Callbacks of delays begun so far (of every panel): a look before
        // and one after some work tell whether a delay fired in between.
        std::uint64_t firings = 0;
    };

    // Any thread. `countArmed` false: only delays in their callbacks count
    // (on the timers' test clock, where an armed delay waits for the clock).
    static Look LookAt(const PanelBase& panel, bool countArmed);
};

} // namespace Quorvane
