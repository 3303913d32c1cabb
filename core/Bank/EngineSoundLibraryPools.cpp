/*
 * Offers the engine's pools to the sound library through one entry of its services, held for this
 * object's lifetime. A reload request is mapped from type name and row to pool ids, then the
 * pooled object is marked as not loaded and queued; the loading itself is left to the pool's
 * loader.
 */
#include "Bank/EngineSoundLibraryPools.h"

#include "Bank/Performance.h"
#include "Bank/PerformancePool.h"
#include "Bank/Program.h"
#include "Bank/ProgramPool.h"
#include "Bank/WaveTable/WaveMotionDataPool.h"
#include "Bank/WaveTable/WaveTableObject.h"
#include "Bank/WaveTable/WaveTablePool.h"
#include "Database/SoundLibrary.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/PoolObjectLoader.h"

namespace Quorvane {

EngineSoundLibraryPools::EngineSoundLibraryPools(Context& context, SoundLibrary& library)
    : mContext(context), mLibrary(library)
{
    SoundLibraryServices services = mLibrary.GetServices();
    services.pools = this;
    mLibrary.InstallServices(services);
}

EngineSoundLibraryPools::~EngineSoundLibraryPools()
{
    // The library may have gone before the context.
    if (SoundLibrary::GetInstanceIfCreated() != &mLibrary)
        return;
    SoundLibraryServices services = mLibrary.GetServices();
    // Another object may have taken the entry over since, and its pointer must stay.
    if (services.pools != this)
        return;
    services.pools = nullptr;
    mLibrary.InstallServices(services);
}

void EngineSoundLibraryPools::ReloadPooledObject(long rowId, const std::string& storageTypeName)
{
    // Programs and performances use the row id itself as pool id; a wave table row has one id per
    // variant, all reloaded from the same row.
    if (storageTypeName == "Program") {
        if (ProgramPool* pool = ProgramPool::Get(mContext))
            Reload(*pool, rowId, rowId);
    } else if (storageTypeName == "Performance") {
        if (PerformancePool* pool = PerformancePool::Get(mContext))
            Reload(*pool, rowId, rowId);
    } else if (storageTypeName == WaveTableObject::kStorageTypeName) {
        if (WaveTablePool* pool = WaveTablePool::GetInstanceIfCreated())
            for (int variant = 0; variant < WaveTableObject::kVariantsPerRow; ++variant)
                Reload(*pool, WaveTablePool::MakeId(rowId, variant), rowId);
    }
}

void EngineSoundLibraryPools::Reload(DynamicObjectPoolBase& pool, std::int64_t id, std::int64_t rowId)
{
    ObjectTreeLock::WriteGuard tree(pool.GetManager().GetTreeLock());
    if (!pool.Contains(id))
        return;
    // kNoLoad keeps the lookup from starting a load of its own. Every path past the null check
    // must reach the Release at the end.
    PoolObject* object = pool.FindObject(id, PoolObjectLoader::kNoLoad);
    if (object == nullptr)
        return;
    if (auto* record = dynamic_cast<DatabaseObject<ServerObject>*>(object))
        record->SetDatabaseRowId(rowId);
    // A sounding performance is not loaded again under the sound it makes.
    auto* performance = dynamic_cast<Performance*>(object);
    // Objects that are not performances give null here and are always queued. The status is reset
    // before the request, so the loader meets an object that is not loaded.
    if (performance == nullptr || performance->GetState() == SstStateMachine::Inactive) {
        object->SetLoadStatus(PoolObject::NOT_LOADED);
        pool.GetManager().GetLoader().RequestLoad(object, PoolObjectLoader::kLoadQueued);
    }
    object->Release();
}

std::uint64_t EngineSoundLibraryPools::GetTotalWaveMotionDataSize()
{
    // The pool is made, when it has to be, over this context's pool manager.
    Context::ScopedInstall install(&mContext);
    WaveMotionDataPool* pool = WaveMotionDataPool::GetInstance();
    const std::int64_t size = pool != nullptr ? pool->GetTotalDataSize() : 0;
    // Negative sizes become 0 before the unsigned conversion, which would turn -1 into 2^64 - 1.
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

} // namespace Quorvane
