/*
 * Counts overlapping scopes in mDepth and touches the selection only when the count goes from 0 to
 * 1 or back to 0. The service and the saved row are kept in members between those two moments,
 * under mMutex. A failing selection call is reported and does not disturb the count.
 */
#include "Database/CurrentPerformanceParking.h"

#include <exception>
#include <iostream>
#include <optional>

#include "Database/SoundLibraryServices.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"

namespace Quorvane {

namespace {

// The calling thread's object-tree write lock, when it has an engine context.
class OptionalTreeLock {
public:
    OptionalTreeLock()
    {
        if (Context::sContext != nullptr) {
            mLock = &Context::sContext->GetObjectTreeLock();
            mLock->LockWrite();
        }
    }
    ~OptionalTreeLock()
    {
        if (mLock != nullptr)
            mLock->UnlockWrite();
    }
    OptionalTreeLock(const OptionalTreeLock&) = delete;
    OptionalTreeLock& operator=(const OptionalTreeLock&) = delete;

private:
    ObjectTreeLock* mLock = nullptr;
};

} // namespace

CurrentPerformanceParking::Scope::Scope(CurrentPerformanceParking& parking, SoundLibraryCurrentPerformance* selection)
    : mParking(parking)
{
    mParked = mParking.Enter(selection);
}

CurrentPerformanceParking::Scope::~Scope()
{
    mParking.Leave();
}

int CurrentPerformanceParking::GetDepth() const
{
    std::lock_guard lock(mMutex);
    return mDepth;
}

long CurrentPerformanceParking::GetParkedRowId() const
{
    std::lock_guard lock(mMutex);
    return mParkedRowId;
}

bool CurrentPerformanceParking::Enter(SoundLibraryCurrentPerformance* selection)
{
    // Both Enter and Leave take the tree lock before the mutex; the reverse order in one of them
    // could deadlock two threads.
    OptionalTreeLock tree;
    std::lock_guard lock(mMutex);
    // A second scope takes the depth from 1 to 2 and returns here, so its own selection argument
    // is ignored.
    if (mDepth++ > 0)
        return false;
    mSelection = selection;
    mParkedRowId = 0;
    if (mSelection == nullptr)
        return true;
    // If reading the row throws, the saved row stays 0; if selecting 0 throws, the row is already
    // saved and Leave selects it again.
    try {
        mParkedRowId = mSelection->GetSelectedRowId();
        mSelection->SelectRowId(0);
    } catch (const std::exception& e) {
        std::cerr << "ERROR: the current performance could not be parked: " << e.what() << std::endl;
    }
    return true;
}

void CurrentPerformanceParking::Leave()
{
    OptionalTreeLock tree;
    std::lock_guard lock(mMutex);
    if (mDepth == 0 || --mDepth > 0)
        return;
    // The members are cleared before the call, so a throwing SelectRowId leaves no old row behind
    // for the next first scope.
    SoundLibraryCurrentPerformance* selection = mSelection;
    const long rowId = mParkedRowId;
    mSelection = nullptr;
    mParkedRowId = 0;
    if (selection == nullptr)
        return;
    try {
        selection->SelectRowId(rowId);
    } catch (const std::exception& e) {
        std::cerr << "ERROR: the current performance could not be restored: " << e.what() << std::endl;
    }
}

} // namespace Quorvane
