#pragma once

#include <utility>

#include "Storage/PoolObject.h"

namespace Quorvane {

// Holds one reference to a pooled object of class T (a PoolObject) and
// releases it (Release(false)) when it lets go.
//
// Built from a raw pointer it takes over a reference the caller already has,
// such as the one FindObject took; Share takes a reference of its own.
// Copies take a reference each; moves hand theirs over. Like the reference
// counts, the pointers are used on the control side (AddReference and
// Release take the object-tree write lock).
template <class T>
class PoolObjectPointer {
public:
    PoolObjectPointer() = default;
    // Takes over one existing reference of `object` (may be null).
    explicit PoolObjectPointer(T* object) : mObject(object) {}
    // A pointer with a reference of its own to `object` (may be null).
    static PoolObjectPointer Share(T* object)
    {
        if (object != nullptr)
            static_cast<PoolObject*>(object)->AddReference();
        return PoolObjectPointer(object);
    }

    PoolObjectPointer(const PoolObjectPointer& other) : mObject(other.mObject)
    {
        if (mObject != nullptr)
            static_cast<PoolObject*>(mObject)->AddReference();
    }
    PoolObjectPointer(PoolObjectPointer&& other) noexcept : mObject(std::exchange(other.mObject, nullptr)) {}
    PoolObjectPointer& operator=(const PoolObjectPointer& other)
    {
        if (this != &other)
            PoolObjectPointer(other).Swap(*this);
        return *this;
    }
    PoolObjectPointer& operator=(PoolObjectPointer&& other) noexcept
    {
        if (this != &other)
            PoolObjectPointer(std::move(other)).Swap(*this);
        return *this;
    }
    ~PoolObjectPointer() { Reset(); }

    // Releases the reference held (the object may be deleted) and, with
    // `object`, takes over one existing reference of it.
    void Reset(T* object = nullptr)
    {
        T* old = std::exchange(mObject, object);
        if (old != nullptr)
            static_cast<PoolObject*>(old)->Release(false);
    }
    // Gives up the reference without releasing it: the caller now owns it.
    T* Detach() { return std::exchange(mObject, nullptr); }
    void Swap(PoolObjectPointer& other) noexcept { std::swap(mObject, other.mObject); }

    T* Get() const { return mObject; }
    T* operator->() const { return mObject; }
    T& operator*() const { return *mObject; }
    explicit operator bool() const { return mObject != nullptr; }
    bool operator==(const PoolObjectPointer& other) const { return mObject == other.mObject; }

private:
    T* mObject = nullptr;
};

} // namespace Quorvane
