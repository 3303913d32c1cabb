/*
 * Hands out event records from a free list and queues them first in, first out. Queue moves a
 * record from the free list to the new list, TakeNew takes the oldest off, and the caller gives it
 * back through Release once processed.
 */
#include "Bank/ArpEventPool.h"

#include "Engine/Context/Context.h"

namespace Quorvane {

ArpEventPool::ArpEventPool(Context* context) : mContext(context)
{
    Grow(kInitialRecords);
}

ArpEventPool::~ArpEventPool() = default;

ArpEventPool& ArpEventPool::Install(Context& context)
{
    if (ArpEventPool* pool = Find(context))
        return *pool;
    return context.GetComponents().Emplace<ArpEventPool>(&context);
}

ArpEventPool* ArpEventPool::Find(const Context& context)
{
    return context.GetComponent<ArpEventPool>();
}

void ArpEventPool::Grow(std::size_t count)
{
    mAll.reserve(mAll.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        // Each record is allocated on its own, so the addresses the lists link through survive the
        // growth of mAll.
        mAll.push_back(std::make_unique<Record>());
        Release(*mAll.back());
    }
}

ArpEventPool::Record* ArpEventPool::Queue(Kind kind, std::int32_t time)
{
    if (mFree == nullptr) {
        if (mContext != nullptr && mContext->IsOnAudioThread()) {
            ++mRefused;
            return nullptr;
        }
        Grow(kGrowthRecords);
    }
    Record* record = mFree;
    // Unlinked before the record is reset, because the reset clears `next`.
    mFree = record->next;
    --mFreeCount;
    *record = Record();
    record->kind = kind;
    record->time = time;
    record->settingsValid = true;
    if (mNewLast != nullptr)
        mNewLast->next = record;
    else
        mNewFirst = record;
    mNewLast = record;
    return record;
}

ArpEventPool::Record* ArpEventPool::TakeNew()
{
    Record* record = mNewFirst;
    if (record == nullptr)
        return nullptr;
    mNewFirst = record->next;
    // Left set, mNewLast would make the next Queue append to a record already taken.
    if (mNewFirst == nullptr)
        mNewLast = nullptr;
    record->next = nullptr;
    return record;
}

void ArpEventPool::Release(Record& record)
{
    record.kind = Kind::Free;
    record.next = mFree;
    mFree = &record;
    ++mFreeCount;
}

} // namespace Quorvane
