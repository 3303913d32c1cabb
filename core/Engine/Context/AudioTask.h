#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

#include "Engine/Context/ObjectDirectory.h"

namespace Quorvane {

// A task that an audio thread queues for the "Edit Transaction" thread
// without allocating: a function pointer, the callable's captures held
// inline in kStorageSize bytes, and the id of the owner object.
//
// Only a callable that is trivially copyable and trivially destructible,
// takes no arguments and fits in kStorageSize bytes at an alignment of at
// most kStorageAlignment can be held; anything that may own memory (a
// std::string, a container, a std::function, a smart pointer, a
// ParameterValue) is refused at compile time where the task is built. A task
// is copied byte for byte and never destroys what it holds, so a pointer or
// reference it captures must still be valid when it runs.
class AudioTask {
public:
    static constexpr std::size_t kStorageSize = 48;
    static constexpr std::size_t kStorageAlignment = 16;

    // Whether an audio task can hold a callable of type F.
    template <class F>
    static constexpr bool kCanHold = std::is_invocable_v<F&> && sizeof(F) <= kStorageSize &&
                                     alignof(F) <= kStorageAlignment && std::is_trivially_copyable_v<F> &&
                                     std::is_trivially_destructible_v<F>;

    // The compile-time checks of a callable for an audio task, each with its
    // own message; fails at the line that instantiates it.
    template <class F>
    static constexpr void CheckCallable()
    {
        static_assert(std::is_invocable_v<F&>, "an audio task is called without arguments");
        static_assert(sizeof(F) <= kStorageSize, "the captures of an audio task must fit in AudioTask::kStorageSize");
        static_assert(alignof(F) <= kStorageAlignment, "the captures of an audio task are aligned too strictly");
        static_assert(std::is_trivially_copyable_v<F>,
                      "an audio task captures only trivially copyable values (no strings, containers, "
                      "std::function or smart pointers)");
        static_assert(std::is_trivially_destructible_v<F>, "an audio task must not need a destructor");
    }

    AudioTask() = default;

    template <class F>
    AudioTask(ObjectId owner, const F& callable) : mInvoke(&Invoke<F>), mOwner(owner)
    {
        CheckCallable<F>();
        ::new (static_cast<void*>(mStorage)) F(callable);
    }

    ObjectId GetOwner() const { return mOwner; }
    bool IsEmpty() const { return mInvoke == nullptr; }
    // Calls the callable; the task must not be empty.
    void Run() { mInvoke(mStorage); }

private:
    template <class F>
    static void Invoke(void* storage)
    {
        (*std::launder(static_cast<F*>(storage)))();
    }

    void (*mInvoke)(void*) = nullptr;
    ObjectId mOwner = kNoObjectId;
    alignas(kStorageAlignment) unsigned char mStorage[kStorageSize] = {};
};

static_assert(sizeof(AudioTask) == 64, "an audio task fills one cache line");
static_assert(std::is_trivially_copyable_v<AudioTask>, "audio tasks are copied byte for byte");

} // namespace Quorvane
