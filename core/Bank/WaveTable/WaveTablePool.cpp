/*
 * Builds the wave-table pool on the base pool under its registered name and reaches the
 * process-wide one through ProcessPoolInstance: GetInstance can create it, GetInstanceIfCreated
 * only looks it up.
 */
#include "Bank/WaveTable/WaveTablePool.h"

#include "Bank/WaveTable/ProcessPoolInstance.h"
#include "Storage/ObjectPoolNames.h"

namespace Quorvane {

WaveTablePool::WaveTablePool(DynamicObjectPoolManager& manager)
    : DiscardingObjectPool<WaveTableObject>(ObjectPoolNames::kWaveTables, manager)
{
}

WaveTablePool::~WaveTablePool()
{
    ProcessPoolInstance<WaveTablePool>::Forget(this);
}

WaveTablePool* WaveTablePool::GetInstance()
{
    return ProcessPoolInstance<WaveTablePool>::Get("WaveTablePool");
}

WaveTablePool* WaveTablePool::GetInstanceIfCreated()
{
    return ProcessPoolInstance<WaveTablePool>::Find();
}

} // namespace Quorvane
