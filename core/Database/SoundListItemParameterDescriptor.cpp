/*
 * Holds the one descriptor that sound list slots share: GetShared builds it under a lock, and the
 * destructor takes the same lock to clear the pointer, so a later request builds a new one.
 */
#include "Database/SoundListItemParameterDescriptor.h"

#include <mutex>

namespace Quorvane {

namespace {

constexpr int kSoundListItemDataTypes[] = {
    ZarnProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM,
    ZarnProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE,
    0,
};

// Allocated and never deleted, so a descriptor destroyed during shutdown can still lock it.
std::mutex& GetSharedMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

SoundListItemParameterDescriptor* sShared = nullptr;

} // namespace

SoundListItemParameterDescriptor* SoundListItemParameterDescriptor::GetShared()
{
    const std::lock_guard<std::mutex> lock(GetSharedMutex());
    if (sShared == nullptr)
        sShared = new SoundListItemParameterDescriptor;
    return sShared;
}

// Runs with the mutex already held when called from GetShared, so it must not lock it again.
SoundListItemParameterDescriptor::SoundListItemParameterDescriptor()
    : DatabaseSelectorParameterDescriptor("Sound List Item", kSoundListItemDataTypes, true)
{
}

SoundListItemParameterDescriptor::~SoundListItemParameterDescriptor()
{
    const std::lock_guard<std::mutex> lock(GetSharedMutex());
    if (sShared == this)
        sShared = nullptr;
}

} // namespace Quorvane
