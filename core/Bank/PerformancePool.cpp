#include "Bank/PerformancePool.h"

#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/PoolObjectLoader.h"

namespace Quorvane {

PerformancePool::PerformancePool(DynamicObjectPoolManager& manager) : ReloadEditedObjectPool(kPoolName, manager) {}

PerformancePool* PerformancePool::Install(Context& context)
{
    if (PerformancePool* pool = Get(context))
        return pool;
    auto* manager = context.GetComponent<DynamicObjectPoolManager>();
    if (manager == nullptr)
        return nullptr;
    return &context.GetComponents().Emplace<PerformancePool>(*manager);
}

PerformancePool* PerformancePool::Get(const Context& context)
{
    return context.GetComponent<PerformancePool>();
}

bool PerformancePool::ObjectReleased(PoolObject* object, bool discardNow)
{
    // Under the tree write lock the caller holds; not under the pool's
    // mutex, since the base rule and a reload may delete or load objects.
    // A performance that is no longer the entry for its id is deleted by the
    // base rule: hand it back while it still exists.
    if (!discardNow && !ContainsObject(object))
        HandBack(*static_cast<Performance*>(object));
    return ReloadEditedObjectPool<Performance>::ObjectReleased(object, discardNow);
}

void PerformancePool::HandBack(Performance& performance)
{
    // Under the tree write lock (taken again when the caller holds it), as
    // the pool's other changes are; not under the pool's mutex, since the
    // reload and the release below load and may delete objects.
    ObjectTreeLock::WriteGuard tree(GetManager().GetTreeLock());
    if (ContainsObject(&performance)) {
        if (performance.GetLoadStatus() == PoolObject::LOADED && performance.IsModified()) {
            performance.ClearUndoHistory();
            performance.SetPanelStateChanged(false);
            performance.SetLoadStatus(PoolObject::NOT_LOADED);
            GetManager().GetLoader().RequestLoad(&performance, PoolObjectLoader::kLoadQueued);
        }
        return;
    }
    // The pool's current copy of the same record takes over the row id.
    const std::int64_t id = performance.PoolObject::GetId();
    if (!Contains(id))
        return;
    PoolObject* current = FindObject(id, PoolObjectLoader::kNoLoad);
    if (current == nullptr)
        return;
    if (auto* replacement = dynamic_cast<Performance*>(current))
        replacement->SetDatabaseRowId(performance.GetDatabaseRowId());
    current->Release();
}

} // namespace Quorvane
