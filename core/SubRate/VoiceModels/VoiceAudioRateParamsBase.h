#pragma once

#include <cstdint>

namespace Quorvane {

// The base of a voice model's audio-rate block: the targets that one block of
// DSP work on a voice vector uses, written by the patch's sub-rate pass.
// Built in place in the vector's audio-rate storage and never destroyed: a
// derived block must stay trivially destructible.
//
// Audio side: no lock, no allocation, no system call.
class VoiceAudioRateParamsBase {
public:
    // Builds a copy of this block in `storage` (of the model's audio-rate
    // size) and returns it.
    virtual VoiceAudioRateParamsBase* CloneInto(void* storage) const = 0;
    // A voice moves: `source`'s lane `sourceLane` into lane
    // `destinationLane`. Returns all ones when the copied lane is marked to
    // restart at the next block, else 0.
    virtual std::uint32_t CopyLane(int destinationLane, int sourceLane, const VoiceAudioRateParamsBase& source) = 0;

    // The registry index of the model that built the block; -1 until set.
    int GetModelIndex() const { return mModelIndex; }
    void SetModelIndex(int index) { mModelIndex = index; }

protected:
    VoiceAudioRateParamsBase() = default;
    ~VoiceAudioRateParamsBase() = default;
    VoiceAudioRateParamsBase(const VoiceAudioRateParamsBase&) = default;
    VoiceAudioRateParamsBase& operator=(const VoiceAudioRateParamsBase&) = default;

private:
    int mModelIndex = -1;
};

} // namespace Quorvane
