#pragma once

#include "Engine/Context/Float4.h"

namespace Quorvane {

class ServerObject;

// The owner (track, program or performance) of channel data or of a voice
// vector, as modulation sees it: what the sources read (the performance's
// held notes and sounding voices, its vector envelope and its physics) and
// what a common modulator slot asks when it activates. The tracks and
// performances implement it.
//
// The readers are audio side (plain reads; no lock, no allocation, no
// system call); the tree object and the failure report are control side.
class ChannelOwnerData {
public:
    virtual ~ChannelOwnerData() = default;

    // The owner in the object tree; null when it has none.
    virtual ServerObject* GetOwnerObject() const { return nullptr; }
    // Whether the owner is active (sounding); default true.
    virtual bool IsActive() const { return true; }
    // Control side, with the object-tree write lock held: an activation of
    // one of the owner's objects failed with `message` ("Insufficient Fixed
    // Cost For ..."); the owner resets itself as it sees fit. Default:
    // nothing.
    virtual void ReportActivationFailure(const char* message) {}

    // Held notes of one of the performance's two held-note lists (0 or 1).
    virtual int GetPerformanceHeldNoteCount(int list) const { return 0; }
    virtual int GetPerformanceVoiceCount() const { return 0; }
    // Output 0..3 of the performance's vector envelope and of its physics.
    virtual Float4 GetPerformanceVectorEGOutput(int outputIndex) const { return Float4(); }
    virtual Float4 GetPerformanceGryzePhysicsOutput(int outputIndex) const { return Float4(); }
};

} // namespace Quorvane
