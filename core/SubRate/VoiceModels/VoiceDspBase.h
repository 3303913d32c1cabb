#pragma once

#include <cstdint>

namespace Quorvane {

class SoundingVoiceVector;
class VoiceOutputBuses;

// Where a voice DSP mixes one block: the engine's voice output bus area and
// the synthesis thread (its row of bus slots) that renders the vector, with
// the engine's block count (the peak ring's entry).
struct VoiceRenderTarget {
    VoiceOutputBuses* buses = nullptr;
    int threadIndex = 0;
    std::uint32_t block = 0;
};

// The base of a voice model's DSP: one per voice vector, built in place in
// the vector's DSP storage by the vector's DSP holder when a voice starts in
// an idle vector, and never destroyed (a derived DSP stays trivially
// destructible).
//
// Synthesis thread owning the vector (StartLanes and CopyLane on the sub-rate
// pass): no lock, no allocation, no system call.
class VoiceDspBase {
public:
    // Lanes of `laneMask` (bit i: lane i) start: nothing in this base (the
    // engine has cleared the lanes' peaks as their voices began to start).
    virtual void StartLanes(SoundingVoiceVector& vector, std::uint32_t laneMask);
    // A voice moves: `source`'s lane `sourceLane` into lane
    // `destinationLane`. The peak ring is the vector's and moves with the
    // engine's lane state.
    virtual void CopyLane(int destinationLane, int sourceLane, const VoiceDspBase& source) = 0;
    // One block of the vector's active lanes into `target`.
    virtual void ProcessBlock(SoundingVoiceVector& vector, const VoiceRenderTarget& target) = 0;
    // The blocks of `count` vectors into `target`, in order: `vectors[0]`'s
    // DSP is this one and every other vector's DSP is of the same class (the
    // same voice model). The same as ProcessBlock on each in turn (what this
    // base does), so that a DSP may render several side by side.
    virtual void ProcessBlocks(SoundingVoiceVector* const* vectors, int count, const VoiceRenderTarget& target);

protected:
    VoiceDspBase() = default;
    ~VoiceDspBase() = default;
    VoiceDspBase(const VoiceDspBase&) = default;
    VoiceDspBase& operator=(const VoiceDspBase&) = default;
};

} // namespace Quorvane
