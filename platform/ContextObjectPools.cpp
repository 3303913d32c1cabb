/*
 * Compares the name by its characters with the two known pool names and asks that pool's class for
 * the context's pool; a null or unknown name gives null.
 */
#include "platform/ContextObjectPools.h"

#include <cstring>

#include "Bank/PerformancePool.h"
#include "Bank/ProgramPool.h"
#include "Storage/ObjectPoolNames.h"

namespace Quorvane {

DynamicObjectPoolBase* ContextObjectPools::FindObjectPool(const char* name)
{
    if (name == nullptr)
        return nullptr;
    if (std::strcmp(name, ObjectPoolNames::kPrograms) == 0)
        return ProgramPool::Get(mContext);
    if (std::strcmp(name, ObjectPoolNames::kPerformances) == 0)
        return PerformancePool::Get(mContext);
    return nullptr;
}

} // namespace Quorvane
