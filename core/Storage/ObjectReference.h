#pragma once

#include <cstddef>

namespace Quorvane {

class Object;

// A counted reference to an object: taking an object calls its AddReference,
// letting it go calls its Release. Plain server objects ignore both; pooled
// objects count them and may be freed by their pool once the last reference
// is gone. Moving a reference transfers it without touching the count.
class ObjectReference {
public:
    ObjectReference() = default;
    ObjectReference(std::nullptr_t) {}
    explicit ObjectReference(Object* object);
    ObjectReference(const ObjectReference& other);
    ObjectReference(ObjectReference&& other) noexcept : mObject(other.mObject) { other.mObject = nullptr; }
    ObjectReference& operator=(const ObjectReference& other);
    ObjectReference& operator=(ObjectReference&& other) noexcept;
    ~ObjectReference() { Reset(); }

    // Lets the object go (Release) and holds nothing.
    void Reset();

    Object* Get() const { return mObject; }
    Object* operator->() const { return mObject; }
    Object& operator*() const { return *mObject; }
    explicit operator bool() const { return mObject != nullptr; }

    friend bool operator==(const ObjectReference& a, const ObjectReference& b) { return a.mObject == b.mObject; }
    friend bool operator!=(const ObjectReference& a, const ObjectReference& b) { return a.mObject != b.mObject; }

private:
    Object* mObject = nullptr;
};

} // namespace Quorvane
