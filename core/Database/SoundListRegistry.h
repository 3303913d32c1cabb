#pragma once

#include <vector>

namespace Quorvane {

class SoundListBase;

// Every live sound list of the process: a list enters itself when it is
// constructed (once) and leaves when it is destroyed. Guarded by its own
// lock; any thread.
class SoundListRegistry {
public:
    SoundListRegistry() = delete;

    static void Add(SoundListBase* list);
    static void Remove(SoundListBase* list);
    // The lists alive now, in the order they entered.
    static std::vector<SoundListBase*> GetAll();
};

} // namespace Quorvane
