/*
 * Maintains a doubly linked list inside nodes that the callers own, so linking and unlinking only
 * rewire pointers and adjust the count. A node's list pointer records its holder. Link and Clear
 * both go through Unlink, which keeps that record true.
 */
#include "SubRate/Modulation/ModulationSourceUserList.h"

namespace Quorvane {

ModulationSourceUserList::~ModulationSourceUserList()
{
    Clear();
}

void ModulationSourceUserList::Link(ModulationSourceUserLink& link)
{
    if (link.list == this)
        return;
    Unlink(link);
    link.previous = mLast;
    link.next = nullptr;
    if (mLast != nullptr)
        mLast->next = &link;
    else
        mFirst = &link;
    mLast = &link;
    link.list = this;
    ++mCount;
}

void ModulationSourceUserList::Unlink(ModulationSourceUserLink& link)
{
    // The ends and count to adjust belong to the holding list, which may differ from the one Link
    // is appending to.
    ModulationSourceUserList* list = link.list;
    if (list == nullptr)
        return;
    if (link.previous != nullptr)
        link.previous->next = link.next;
    else
        list->mFirst = link.next;
    if (link.next != nullptr)
        link.next->previous = link.previous;
    else
        list->mLast = link.previous;
    --list->mCount;
    link.next = link.previous = nullptr;
    link.list = nullptr;
}

void ModulationSourceUserList::Clear()
{
    while (mFirst != nullptr)
        Unlink(*mFirst);
}

} // namespace Quorvane
