/*
 * Keeps one process-wide list of plain pointers to sound lists, which SoundListBase enters in its
 * constructor and leaves in its destructor, with one mutex around each access.
 */
#include "Database/SoundListRegistry.h"

#include <algorithm>
#include <mutex>

namespace Quorvane {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<SoundListBase*> lists;
};

// Never destroyed: lists destroyed after main still leave it.
Registry& GetRegistry()
{
    static Registry* registry = new Registry;
    return *registry;
}

} // namespace

void SoundListRegistry::Add(SoundListBase* list)
{
    Registry& registry = GetRegistry();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    if (std::find(registry.lists.begin(), registry.lists.end(), list) == registry.lists.end())
        registry.lists.push_back(list);
}

void SoundListRegistry::Remove(SoundListBase* list)
{
    Registry& registry = GetRegistry();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    registry.lists.erase(std::remove(registry.lists.begin(), registry.lists.end(), list), registry.lists.end());
}

// Returns a copy made under the lock, which is released on return. The copy does not keep the
// lists alive, so the caller must prevent their destruction while using it.
std::vector<SoundListBase*> SoundListRegistry::GetAll()
{
    Registry& registry = GetRegistry();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.lists;
}

} // namespace Quorvane
