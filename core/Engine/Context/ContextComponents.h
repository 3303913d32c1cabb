#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace Quorvane {

// The objects an engine context owns on behalf of the layers above it (pools,
// the sound library, the mixer, the server, the voice pools, ...), one per
// type, found by type.
//
// Components are destroyed in the reverse order of their addition, so the
// order in which the engine context adds them is its start-up order and the
// reverse is its shutdown order. A component that was never added is simply
// absent: Find returns null.
//
// Find is lock-free and may be called from any thread, the audio threads
// included. Adding and destroying are for the thread that builds or tears
// down the context, before other threads use it or after they have stopped.
class ContextComponents {
public:
    // Distinct component types in the whole program.
    static constexpr std::size_t kMaxComponentTypes = 128;

    ContextComponents() = default;
    ~ContextComponents() { DestroyAll(); }
    ContextComponents(const ContextComponents&) = delete;
    ContextComponents& operator=(const ContextComponents&) = delete;

    // Constructs a T, owned from now on and found as T. Throws
    // std::logic_error when a T is already present.
    template <class T, class... Args>
    T& Emplace(Args&&... args)
    {
        return Adopt<T>(std::make_unique<T>(std::forward<Args>(args)...));
    }

    // Takes ownership of `object`, found as Key (Impl is Key or derives from
    // it). Throws std::logic_error for a null object or a Key already present.
    template <class Key, class Impl>
    Impl& Adopt(std::unique_ptr<Impl> object)
    {
        static_assert(std::is_base_of_v<Key, Impl>, "a component is found through a base of its type");
        Impl* raw = object.get();
        Add(TypeIndex<Key>(), raw ? static_cast<void*>(static_cast<Key*>(raw)) : nullptr, raw,
            [](void* owned) { delete static_cast<Impl*>(owned); });
        object.release();
        return *raw;
    }

    // Makes a component already owned here (or by something that outlives
    // this entry) found as Key as well; the entry owns nothing and, added
    // after the owner, is unlisted before the owner goes. Throws
    // std::logic_error for a Key already present.
    template <class Key>
    void AddAlias(Key& object)
    {
        Add(TypeIndex<Key>(), static_cast<void*>(&object), static_cast<void*>(&object), [](void*) {});
    }

    template <class Key>
    Key* Find() const
    {
        return static_cast<Key*>(mByType[TypeIndex<Key>()].load(std::memory_order_acquire));
    }

    // Destroys every component, the last added first. Each one is unlisted
    // before its destructor runs, so it no longer finds itself (nor any
    // component added after it) but still finds those added before it.
    void DestroyAll();

    std::size_t GetCount() const { return mOwned.size(); }

private:
    struct Owned {
        std::size_t typeIndex;
        void* object;
        void (*destroy)(void*);
    };

    template <class Key>
    static std::size_t TypeIndex()
    {
        static const std::size_t index = NextTypeIndex();
        return index;
    }
    // Throws std::length_error past kMaxComponentTypes.
    static std::size_t NextTypeIndex();

    void Add(std::size_t typeIndex, void* found, void* owned, void (*destroy)(void*));

    std::array<std::atomic<void*>, kMaxComponentTypes> mByType{};
    std::vector<Owned> mOwned;
};

} // namespace Quorvane
