#pragma once

#include <cstddef>

#include "Engine/Voice/VoiceInitialState.h"

namespace Quorvane {

class VoiceInitialStatePool;
class VoicePatch;

// What a program answers to a note-on: per patch a group of voice initial
// states (taken from the engine's VoiceInitialStatePool), and the totals.
// Filled by the program's BuildVoiceRequest, consumed by the voice
// allocator; whatever is left in it goes back to the pool with Clear.
struct VoiceRequest {
    static constexpr int kMaxGroups = 8;

    struct Group {
        VoicePatch* patch = nullptr;
        VoiceInitialStateList states;
    };

    explicit VoiceRequest(VoiceInitialStatePool& pool) : initialStates(pool) {}
    ~VoiceRequest() { Clear(); }
    VoiceRequest(const VoiceRequest&) = delete;
    VoiceRequest& operator=(const VoiceRequest&) = delete;

    // The next group for `patch`; null when kMaxGroups are in use.
    Group* AddGroup(VoicePatch* patch);
    // Gives every state still in a group back to the pool; empties the
    // request.
    void Clear();

    VoiceInitialStatePool& initialStates;
    // The first `groupCount` are in use, each made by AddGroup: a request is
    // made for every note-on and most use one group, so the others are left
    // unmade (a group is trivially destroyed).
    union {
        Group groups[kMaxGroups];
    };
    int groupCount = 0;
    // Voices asked for in all (what the allocator makes room for).
    int voiceTotal = 0;
    // The sum of the template voices' own voice counts.
    int secondTotal = 0;
};

} // namespace Quorvane
