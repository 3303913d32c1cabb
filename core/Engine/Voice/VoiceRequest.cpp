/*
 * Hands out a request's groups from its fixed storage and returns their leftover states to the
 * pool, so the same request can be filled again after Clear.
 */
#include "Engine/Voice/VoiceRequest.h"

#include <new>
#include <type_traits>

#include "Engine/Voice/VoiceInitialStatePool.h"

namespace Quorvane {

static_assert(std::is_trivially_destructible_v<VoiceRequest::Group>);

VoiceRequest::Group* VoiceRequest::AddGroup(VoicePatch* patch)
{
    if (groupCount >= kMaxGroups)
        return nullptr;
    // The union constructs nothing itself, so placement new is what gives the group an empty list.
    Group* group = new (&groups[groupCount++]) Group();
    group->patch = patch;
    return group;
}

void VoiceRequest::Clear()
{
    for (int i = 0; i < groupCount; ++i) {
        while (VoiceInitialState* state = groups[i].states.PopFront())
            initialStates.Release(state);
        groups[i].patch = nullptr;
    }
    groupCount = 0;
    voiceTotal = 0;
    secondTotal = 0;
}

} // namespace Quorvane
