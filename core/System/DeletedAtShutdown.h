#pragma once

#include <cstddef>

namespace Quorvane {

// Base of process-wide singletons that are destroyed in order at exit.
//
// Constructing one puts it at the front of the shutdown registry; destroying
// it takes it out again (so an object deleted earlier is not deleted twice).
// DeleteAll deletes the front object again and again until the registry is
// empty: objects go in the reverse order of their creation, and an object
// created while another is being destroyed is deleted next.
//
// Objects must be created with new. The registry is thread-safe.
class DeletedAtShutdown {
public:
    DeletedAtShutdown(const DeletedAtShutdown&) = delete;
    DeletedAtShutdown& operator=(const DeletedAtShutdown&) = delete;

    // Deletes every registered object, newest first. Called once, last, at
    // shutdown. The registry lock is not held while an object's destructor
    // runs, so destructors may create, delete and stop what they like.
    static void DeleteAll();

    // Number of registered objects.
    static std::size_t GetRegisteredCount();

protected:
    DeletedAtShutdown();
    virtual ~DeletedAtShutdown();

private:
    DeletedAtShutdown* mPrevious = nullptr;
    DeletedAtShutdown* mNext = nullptr;
    bool mRegistered = false;
};

} // namespace Quorvane
