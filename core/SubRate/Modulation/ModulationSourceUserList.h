#pragma once

#include <cstddef>

namespace Quorvane {

class ModulationSourceSelector;
class ModulationSourceUserList;

// A selector's node in the user list of a source that tracks its users (a
// macro). Control side only, with the object-tree write lock held.
struct ModulationSourceUserLink {
    ModulationSourceUserLink* next = nullptr;
    ModulationSourceUserLink* previous = nullptr;
    ModulationSourceSelector* selector = nullptr;
    ModulationSourceUserList* list = nullptr;
};

// The intrusive list of the selectors that use one source. A selector is in
// at most one list; linking it into another takes it out of the first.
// Control side only, with the object-tree write lock held.
class ModulationSourceUserList {
public:
    ModulationSourceUserList() = default;
    // Unlinks every user (their links point nowhere afterwards).
    ~ModulationSourceUserList();
    ModulationSourceUserList(const ModulationSourceUserList&) = delete;
    ModulationSourceUserList& operator=(const ModulationSourceUserList&) = delete;

    // Appends; a link already in this list stays where it is.
    void Link(ModulationSourceUserLink& link);
    // Takes the link out of whatever list holds it (nothing when none).
    static void Unlink(ModulationSourceUserLink& link);
    bool Contains(const ModulationSourceUserLink& link) const { return link.list == this; }

    std::size_t GetCount() const { return mCount; }
    bool IsEmpty() const { return mCount == 0; }
    ModulationSourceUserLink* GetFirst() const { return mFirst; }

    // Calls f(selector) for every user; f may unlink the current user.
    template <class F>
    void ForEach(F&& f)
    {
        for (ModulationSourceUserLink* link = mFirst; link != nullptr;) {
            ModulationSourceUserLink* next = link->next;
            f(*link->selector);
            link = next;
        }
    }

    // Unlinks every user.
    void Clear();

private:
    ModulationSourceUserLink* mFirst = nullptr;
    ModulationSourceUserLink* mLast = nullptr;
    std::size_t mCount = 0;
};

} // namespace Quorvane
