#pragma once

#include <cstdint>

#include "Engine/Voice/IntrusiveList.h"
#include "Engine/Voice/Voice.h"

namespace Quorvane {

struct VoiceCluster;

// Told when a voice of one of its clusters is freed (by its patch, by
// stealing or by compaction of an empty vector).
class VoiceClusterOwner {
public:
    virtual ~VoiceClusterOwner() = default;
    virtual void OnClusterVoiceFreed(VoiceCluster& cluster, Voice& voice) = 0;
};

// The voices one note-on started (every patch, unison voice and chord note
// of it), as one unit for the voice allocator: released together, stolen
// together, counted as one note. Records come from the voice pool.
struct VoiceCluster {
    VoiceClusterOwner* owner = nullptr;
    int note = 0;
    int channel = 0;
    std::uint8_t velocity = 0;
    // Allocation order within its owner (larger is newer).
    std::uint32_t sequence = 0;
    std::uint32_t startBlock = 0;
    // The key is down.
    bool keyDown = false;
    // The cluster's voices have been sent their release (or are being
    // released); a released cluster no longer counts as a held note.
    bool released = false;
    // The key came up while the damper or the hold function held it.
    bool sustained = false;
    // The owner's loudness estimate of the cluster, kept for the sub-rate
    // pass of `loudnessBlock` while `loudnessKnown` (the owner clears it when
    // the cluster's voices change).
    bool loudnessKnown = false;
    float loudness = 0.0f;
    std::uint32_t loudnessBlock = 0;

    VoiceList voices;
    IntrusiveListLink<VoiceCluster> mListLink;  // the pool's free list or its owner's list
    // The owner's list of its released clusters, while `released` is set and
    // the cluster is the owner's.
    IntrusiveListLink<VoiceCluster> mReleasedLink;

    void Reset()
    {
        owner = nullptr;
        note = 0;
        channel = 0;
        velocity = 0;
        sequence = 0;
        startBlock = 0;
        keyDown = false;
        released = false;
        sustained = false;
        loudnessKnown = false;
        loudness = 0.0f;
        loudnessBlock = 0;
    }
};

using VoiceClusterList = IntrusiveList<VoiceCluster, &VoiceCluster::mListLink>;
using ReleasedVoiceClusterList = IntrusiveList<VoiceCluster, &VoiceCluster::mReleasedLink>;

} // namespace Quorvane
