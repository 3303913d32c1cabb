#pragma once

#include <mutex>

namespace Quorvane {

class SoundLibraryCurrentPerformance;

// Leaves the instrument without a current performance while the library's
// long tasks run (reports, conversions, program updates inside stored
// performances), however many of them overlap: the first task to enter
// saves the selected row and selects none, the last to leave selects the
// saved row again. Tasks enter and leave through Scope, so an exception
// leaves too.
//
// The selection is changed under the calling thread's engine context's
// object-tree write lock when there is one (taken before the guard's own
// mutex); without a selection service there is nothing to park. Any
// control thread.
class CurrentPerformanceParking {
public:
    class Scope {
    public:
        Scope(CurrentPerformanceParking& parking, SoundLibraryCurrentPerformance* selection);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        // Whether this scope parked the performance (it was the first).
        bool HasParked() const { return mParked; }

    private:
        CurrentPerformanceParking& mParking;
        bool mParked = false;
    };

    CurrentPerformanceParking() = default;
    CurrentPerformanceParking(const CurrentPerformanceParking&) = delete;
    CurrentPerformanceParking& operator=(const CurrentPerformanceParking&) = delete;

    // Scopes inside the guard now.
    int GetDepth() const;
    // The row saved by the first scope (0 when none is inside).
    long GetParkedRowId() const;

private:
    bool Enter(SoundLibraryCurrentPerformance* selection);
    void Leave();

    mutable std::mutex mMutex;
    int mDepth = 0;
    long mParkedRowId = 0;
    SoundLibraryCurrentPerformance* mSelection = nullptr;
};

} // namespace Quorvane
