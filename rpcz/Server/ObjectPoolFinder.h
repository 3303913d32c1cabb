#pragma once

namespace Quorvane {

class DynamicObjectPoolBase;

// Where the object service finds the engine context's object pools by name
// (ObjectPoolNames::kPrograms, ObjectPoolNames::kPerformances). The server
// implements it. RPC worker threads, under the object-tree write lock.
class ObjectPoolFinder {
public:
    virtual ~ObjectPoolFinder() = default;

    // Null while the program has no pool of that name.
    virtual DynamicObjectPoolBase* FindObjectPool(const char* name) = 0;
};

} // namespace Quorvane
