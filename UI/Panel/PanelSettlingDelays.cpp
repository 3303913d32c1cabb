#include "UI/Panel/PanelSettlingDelays.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "System/SharedThreadTimer.h"

namespace Quorvane {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<const PanelSettlingDelays::Entry*> entries;  // guarded by mutex
    std::atomic<std::uint64_t> firings{0};
};

Registry& TheRegistry()
{
    // Never destroyed: delays of statics may go after it otherwise.
    static Registry* registry = new Registry;
    return *registry;
}

} // namespace

PanelSettlingDelays::Entry::Entry(const PanelBase* panel, const SharedThreadTimer& timer)
    : mPanel(panel)
    , mTimer(timer)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.entries.push_back(this);
}

PanelSettlingDelays::Entry::~Entry()
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.entries.erase(std::remove(registry.entries.begin(), registry.entries.end(), this), registry.entries.end());
}

PanelSettlingDelays::Firing::Firing(Entry& entry) : mEntry(entry)
{
    mEntry.mFiring.fetch_add(1);
    TheRegistry().firings.fetch_add(1);
}

PanelSettlingDelays::Firing::~Firing()
{
    mEntry.mFiring.fetch_sub(1);
}

PanelSettlingDelays::Look PanelSettlingDelays::LookAt(const PanelBase& panel, bool countArmed)
{
    Registry& registry = TheRegistry();
    Look look;
    look.firings = registry.firings.load();
    std::lock_guard lock(registry.mutex);
    for (const Entry* entry : registry.entries) {
        if (entry->mPanel != &panel)
            continue;
        // The timer first: a callback stops its timer while it holds its
        // Firing, so a stopped timer seen here shows the Firing too.
        const bool armed = entry->mTimer.IsRunning();
        if ((countArmed && armed) || entry->mFiring.load() > 0) {
            look.pending = true;
            break;
        }
    }
    return look;
}

} // namespace Quorvane
