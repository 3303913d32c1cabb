#pragma once

#include "Storage/DynamicObjectPoolBase.h"

namespace Quorvane {

// A pool that keeps no cache: the last release of an object always discards
// it (the loader then deletes it, aborting a running load first). The
// wave-table pool is one.
template <class T>
class DiscardingObjectPool : public DynamicObjectPool<T> {
public:
    using DynamicObjectPool<T>::DynamicObjectPool;

    bool ObjectReleased(PoolObject* object, bool discardNow) override
    {
        return DynamicObjectPoolBase::ObjectReleased(object, true);
    }
};

} // namespace Quorvane
