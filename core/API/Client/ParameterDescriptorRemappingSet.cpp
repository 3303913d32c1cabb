/*
 * Keeps an ordered list of shared remappings and carries it to and from protocol messages. List
 * order matters: Find scans from the front, so an earlier remapping hides a later one of the same
 * name. Add and ReadAll both leave out null pointers, which lets the other methods dereference
 * entries unchecked.
 */
#include "API/Client/ParameterDescriptorRemappingSet.h"

#include <algorithm>

#include "API/Client/ParameterDescriptorRemapping.h"
#include "API/Client/ParameterDescriptorRemapping.pb.h"

namespace Quorvane {

void ParameterDescriptorRemappingSet::Add(const std::shared_ptr<ParameterDescriptorRemapping>& remapping)
{
    if (remapping)
        mRemappings.push_back(remapping);
}

void ParameterDescriptorRemappingSet::Remove(const std::shared_ptr<ParameterDescriptorRemapping>& remapping)
{
    // Compares pointers, not names; a remapping added twice stays in the list once.
    const auto found = std::find(mRemappings.begin(), mRemappings.end(), remapping);
    if (found != mRemappings.end())
        mRemappings.erase(found);
}

std::shared_ptr<ParameterDescriptorRemapping> ParameterDescriptorRemappingSet::Find(const std::string& name) const
{
    for (const auto& remapping : mRemappings)
        if (remapping->GetName() == name)
            return remapping;
    return nullptr;
}

void ParameterDescriptorRemappingSet::WriteAll(Messages& messages) const
{
    for (const auto& remapping : mRemappings)
        remapping->WriteToMessage(*messages.Add());
}

void ParameterDescriptorRemappingSet::ReadAll(const Messages& messages)
{
    mRemappings.clear();
    // Create returns null for a transform type it does not know, and such a message adds nothing.
    for (const auto& message : messages)
        if (auto remapping = ParameterDescriptorRemapping::Create(message))
            mRemappings.push_back(std::move(remapping));
}

} // namespace Quorvane
