#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvane {

class PanelObjectBindingBase;
class ServerObject;

// What a binding of the listeners' own kinds was built from, besides its
// object: two built from the same recipe on the same object are the same
// binding once rebuilt. Kind none: a binding made elsewhere, never kept.
struct PanelBindingRecipe {
    enum Kind : std::uint8_t { kNone, kToggle, kSlider, kRoundRobin };

    Kind kind = kNone;
    int input = -1;
    int mode = 0;
    int led = -1;
    int flags = 0;
    int controlChange = -1;
    int channel = -1;
    const void* values = nullptr;

    bool operator==(const PanelBindingRecipe& other) const = default;
};

// The bindings a panel listener let go of, parked for its next rebuild: a
// section rebinding the layer it served before (or a selection it had)
// takes its bindings back instead of building them again. A parked binding
// stays registered on its object but shows nothing and takes no input. All
// are dropped once the object tree's structure has changed since they were
// parked (ObjectTreeEditCount), and the oldest go beyond kMaxParked; a
// binding whose object went (dead) is never taken back.
//
// Threads: the panel listener's, under the object-tree write lock.
class ParkedBindings {
public:
    static constexpr std::size_t kMaxParked = 64;

    ParkedBindings() = default;
    ~ParkedBindings();
    ParkedBindings(const ParkedBindings&) = delete;
    ParkedBindings& operator=(const ParkedBindings&) = delete;

    // Parks `binding` (a dead one, or one of kind none, is deleted).
    void Park(std::unique_ptr<PanelObjectBindingBase> binding, const PanelBindingRecipe& recipe);
    // The binding parked with `recipe` on `object`, unparked (on its input
    // again, as new); null when there is none.
    std::unique_ptr<PanelObjectBindingBase> Take(const PanelBindingRecipe& recipe, ServerObject* object);
    // Deletes every parked binding.
    void Clear();
    std::size_t GetCount() const { return mParked.size() - mHoles; }

private:
    struct Parked {
        PanelBindingRecipe recipe;
        std::unique_ptr<PanelObjectBindingBase> binding;
    };

    // Drops everything parked before the tree's structure last changed.
    void DropIfStale();
    // Takes parked binding `at` out, unparked.
    std::unique_ptr<PanelObjectBindingBase> TakeAt(std::size_t at);
    // Closes up the holes, the order kept.
    void CloseUp();

    std::vector<Parked> mParked;
    // Each one's object when parked, side by side for the search (the
    // binding's own is compared too: it is null once the object went). One
    // taken back leaves a hole (no binding, no object) until the list is
    // closed up.
    std::vector<ServerObject*> mObjects;
    std::size_t mHoles = 0;
    // Where the last one was taken: a layer's bindings are parked in the
    // order they are built again, so the next is looked for there first.
    std::size_t mNext = 0;
    std::uint64_t mEditCount = 0;
};

} // namespace Quorvane
