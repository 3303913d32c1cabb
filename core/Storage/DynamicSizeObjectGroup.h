#pragma once

#include "Storage/ServerObject.h"

namespace Quorvane {

// Names of the children of dynamic groups: "0" to "2999" for those indexes
// (static texts), ">2999" for every index from 3000 on.
const char* GetDynamicChildName(int index);

// A server object whose children it creates on demand (CreateChild),
// counts against a maximum and names by their position: after every
// insertion, removal and rearrangement the children are renamed so that
// each one's name is its index (as far as the name table reaches). The
// group owns its children: deleting them or destroying the group deletes
// them.
class DynamicSizeObjectGroupBase : public ServerObject {
public:
    explicit DynamicSizeObjectGroupBase(const char* name = "") : ServerObject(name) {}
    // Deletes every child.
    ~DynamicSizeObjectGroupBase() override;

    bool HasDynamicChildren() override { return true; }
    bool CanCreateChildObject() override { return LimitCreatableCount(1) > 0; }
    void HandleChildrenAdded(int index, int count) override { RenameChildrenFrom(index + count); }
    void HandleChildrenRemoved(int index, int count) override { RenameChildrenFrom(index); }
    void HandleChildrenRearranged(const std::vector<int>& newPositions) override { RenameChildrenFrom(0); }
    // Deletes the own children, creates as many as `source` has (up to the
    // maximum), then copies child by child (by name).
    void CopyFrom(Object* source) override;
    // Creates up to `count` children for the positions from `index` on and
    // inserts them; returns how many (0 when the group is full).
    int CreateChildObjectsDirectly(int index, int count) override;

    // The requested count, limited to the room left below the maximum.
    virtual int LimitCreatableCount(int requested);
    // 0: no limit.
    virtual int GetMaximumChildCount() { return 0; }
    // A new child on the heap, named for the index it will take.
    virtual Object* CreateChild(int index) = 0;

private:
    void RenameChildrenFrom(int start);
};

// A dynamic group of T, at most N of them (0: no limit). T is constructed
// from its name (const char*).
template <class T, int N>
class DynamicSizeObjectGroup : public DynamicSizeObjectGroupBase {
public:
    using DynamicSizeObjectGroupBase::DynamicSizeObjectGroupBase;

    int GetMaximumChildCount() override { return N; }
    Object* CreateChild(int index) override { return new T(GetDynamicChildName(index)); }
};

} // namespace Quorvane
