#pragma once

#include <utility>

#include "Bank/Performance.h"

namespace Quorvane {

// A counted reference to a performance as a pooled object: taking one adds a
// reference, dropping one releases it (the pool may then cache, reload or
// delete the performance). A pointer is alive while it refers to a
// performance; Get gives null otherwise.
//
// Threads: references are taken and released on the control side with the
// object-tree write lock held (the pool's rule); Swap only exchanges the
// pointers, so the sounding-track manager swaps them inside execute-and-wait
// functions on the audio side without touching a count.
class SoundingPerformancePointer {
public:
    SoundingPerformancePointer() = default;
    // Takes a reference to `performance` (none for null).
    explicit SoundingPerformancePointer(Performance* performance) : mPerformance(performance)
    {
        if (mPerformance)
            static_cast<PoolObject*>(mPerformance)->AddReference();
    }
    SoundingPerformancePointer(const SoundingPerformancePointer& other)
        : SoundingPerformancePointer(other.mPerformance)
    {
    }
    SoundingPerformancePointer(SoundingPerformancePointer&& other) noexcept
        : mPerformance(std::exchange(other.mPerformance, nullptr))
    {
    }
    SoundingPerformancePointer& operator=(SoundingPerformancePointer other) noexcept
    {
        Swap(other);
        return *this;
    }
    ~SoundingPerformancePointer() { Reset(); }

    // Releases the reference held (control side, tree write lock).
    void Reset()
    {
        if (Performance* performance = std::exchange(mPerformance, nullptr))
            static_cast<PoolObject*>(performance)->Release();
    }
    void Swap(SoundingPerformancePointer& other) noexcept { std::swap(mPerformance, other.mPerformance); }

    Performance* Get() const { return mPerformance; }
    Performance* operator->() const { return mPerformance; }
    bool IsAlive() const { return mPerformance != nullptr; }
    explicit operator bool() const { return IsAlive(); }

private:
    Performance* mPerformance = nullptr;
};

} // namespace Quorvane
