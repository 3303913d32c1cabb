/*
 * Keeps one process-wide record of the attached library, its database getter and the joined
 * listeners, and lets libraries and listeners arrive in either order. Join tells a library that is
 * already there, while Attach passes on the listeners that came first; Leave and Detach undo this
 * from their own side. The calls into the library and the getter run with the registry's mutex
 * held. That mutex is not recursive, so code reached from them must not call back here on the same
 * thread.
 */
#include "Database/SelectorSoundLibrary.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace Quorvane {

namespace {

// The listener pointers are not owned and outlive a detach, so the next library receives them too.
// A listener must therefore leave before it is destroyed.
struct State {
    std::mutex mutex;
    SoundLibraryBase* library = nullptr;
    SelectorSoundLibrary::DatabaseGetter database;
    std::vector<SoundLibraryBase::Listener*> listeners;
};

// Built on first use and never destroyed: selectors destroyed after main
// still leave it.
State& GetState()
{
    static State* state = new State;
    return *state;
}

} // namespace

void SelectorSoundLibrary::Attach(SoundLibraryBase* library, DatabaseGetter database)
{
    State& state = GetState();
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (state.library != nullptr && state.library != library) {
        for (SoundLibraryBase::Listener* listener : state.listeners)
            state.library->RemoveListener(listener);
    }
    state.library = library;
    // Dropping the getter together with the library makes GetDatabase answer null.
    state.database = library != nullptr ? std::move(database) : DatabaseGetter();
    if (library != nullptr) {
        for (SoundLibraryBase::Listener* listener : state.listeners)
            library->AddListener(listener);
    }
}

void SelectorSoundLibrary::Detach(SoundLibraryBase* library)
{
    State& state = GetState();
    const std::lock_guard<std::mutex> lock(state.mutex);
    // A library that was replaced must not clear its successor: after Attach(A) and Attach(B),
    // Detach(A) changes nothing.
    if (library == nullptr || state.library != library)
        return;
    for (SoundLibraryBase::Listener* listener : state.listeners)
        library->RemoveListener(listener);
    state.library = nullptr;
    state.database = DatabaseGetter();
}

SoundLibraryBase* SelectorSoundLibrary::GetLibrary()
{
    State& state = GetState();
    const std::lock_guard<std::mutex> lock(state.mutex);
    // The lock covers reading the pointer, not the caller's later use of the library.
    return state.library;
}

SoundDatabase* SelectorSoundLibrary::GetDatabase()
{
    State& state = GetState();
    const std::lock_guard<std::mutex> lock(state.mutex);
    // An empty getter would throw when called, hence the test. Detach waits for the same lock, so
    // it cannot finish while the getter runs.
    return state.database ? state.database() : nullptr;
}

void SelectorSoundLibrary::Join(SoundLibraryBase::Listener* listener)
{
    if (listener == nullptr)
        return;
    State& state = GetState();
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (std::find(state.listeners.begin(), state.listeners.end(), listener) != state.listeners.end())
        return;
    // Recorded even with no library attached, since Attach works from this list.
    state.listeners.push_back(listener);
    if (state.library != nullptr)
        state.library->AddListener(listener);
}

void SelectorSoundLibrary::Leave(SoundLibraryBase::Listener* listener)
{
    State& state = GetState();
    const std::lock_guard<std::mutex> lock(state.mutex);
    const auto found = std::find(state.listeners.begin(), state.listeners.end(), listener);
    if (found == state.listeners.end())
        return;
    state.listeners.erase(found);
    if (state.library != nullptr)
        state.library->RemoveListener(listener);
}

} // namespace Quorvane
