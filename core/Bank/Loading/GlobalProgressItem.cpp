/*
 * Links a progress item into its context's ProgressList on construction and unlinks it on
 * destruction, both under the tree write lock. A process-wide atomic flag is consulted at
 * construction alone.
 */
#include "Bank/Loading/GlobalProgressItem.h"

#include <atomic>

#include "Bank/Loading/ProgressList.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"

namespace Quorvane {

namespace {

std::atomic<bool> sGlobalReporting{true};

} // namespace

GlobalProgressItem::GlobalProgressItem(const char* name, std::int64_t total) : ProgressItem(name, total)
{
    if (!IsGlobalReportingEnabled())
        return;
    ObjectTreeLock::WriteGuard tree(GetContext().GetObjectTreeLock());
    if (ProgressList* list = GetContext().GetComponent<ProgressList>())
        list->AddChildObject(this);
}

GlobalProgressItem::~GlobalProgressItem()
{
    ObjectTreeLock::WriteGuard tree(GetContext().GetObjectTreeLock());
    // The parent, not the flag, tells whether there is a link to undo, so an item listed before
    // reporting was switched off is still removed. Without a parent the cast yields null.
    if (ServerObject* list = dynamic_cast<ServerObject*>(GetParent())) {
        const int index = list->GetChildIndex(this);
        if (index >= 0)
            list->RemoveChildObjects(index, 1, false);
    }
}

void GlobalProgressItem::SetGlobalReportingEnabled(bool enabled)
{
    sGlobalReporting.store(enabled, std::memory_order_relaxed);
}

bool GlobalProgressItem::IsGlobalReportingEnabled()
{
    return sGlobalReporting.load(std::memory_order_relaxed);
}

} // namespace Quorvane
