/*
 * Ties bus numbers to the lifetime of the buses. A bus takes its number from the list's bit mask
 * when built and returns it when destroyed, so the list must outlive its buses. One mutex guards
 * mask and count, which change together.
 */
#include "SubRate/Mixer/Bus.h"

#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "SubRate/Mixer/BusList.h"
#include "SubRate/Mixer/MixerSignalSelector.h"

namespace Quorvane {

Bus::Bus(const char* name, BusList* owner)
    : TypedStorableObjectBase(name),
      mOwner(owner),
      mBusNumber(owner != nullptr ? owner->AllocateBusNumber() : kNoBusNumber)
{
    auto& shared = const_cast<SharedValueDescriptors&>(GetSharedValueDescriptors());
    AddParameter(&mName, "Name", &shared.nameString, ParameterValue(""));
}

Bus::~Bus()
{
    // The loop iterates mUserList itself, so ForgetTargetUserList must not alter that list.
    for (MixerSignalSelector* selector : mUserList)
        selector->ForgetTargetUserList();
    mUserList.clear();
    if (mOwner != nullptr)
        mOwner->FreeBusNumber(mBusNumber);
}

void Bus::Store(Message& message) const
{
    const_cast<StringParameter&>(mName).StoreValue(*message.mutable_name());
}

void Bus::Recall(const Message& message)
{
    mName.RecallValue(message.name());
}

BusList::~BusList()
{
    // Each bus destroyed here calls FreeBusNumber, so this must happen while the mutex and mask
    // still exist; the base destructor would run too late.
    DeleteChildObject(0, GetNumChildren(), DIRECT);
}

int BusList::AllocateBusNumber()
{
    const std::lock_guard<std::mutex> lock(mMutex);
    for (int number = 0; number < kMaxBuses; ++number) {
        const std::uint64_t bit = std::uint64_t{1} << number;
        // With numbers 0, 1 and 3 taken the mask is 1011 in binary, so number 2 is returned and
        // the mask becomes 1111.
        if ((mMask & bit) == 0) {
            mMask |= bit;
            ++mCount;
            return number;
        }
    }
    return Bus::kNoBusNumber;
}

void BusList::FreeBusNumber(int number)
{
    // A bus that got no number passes kNoBusNumber (-1), and shifting by a negative count is
    // undefined.
    if (number < 0 || number >= kMaxBuses)
        return;
    const std::lock_guard<std::mutex> lock(mMutex);
    const std::uint64_t bit = std::uint64_t{1} << number;
    if ((mMask & bit) != 0) {
        mMask &= ~bit;
        --mCount;
    }
}

std::uint64_t BusList::GetAllocationMask() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mMask;
}

int BusList::GetAllocatedCount() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mCount;
}

} // namespace Quorvane
