#pragma once

namespace Quorvane {

// The base of a voice model's sub-rate block: the values that a patch's
// sub-rate pass works on for the four lanes of one voice vector. Built in
// place in the vector's sub-rate storage when a voice starts in an idle
// vector and never destroyed: a derived block must stay trivially
// destructible (no members that own memory).
//
// Audio side (sub-rate pass and the synthesis thread owning the vector): no
// lock, no allocation, no system call.
class VoiceSubRateParamsBase {
public:
    // A voice moves: every per-lane member of `source`'s lane `sourceLane`
    // into lane `destinationLane` of this block.
    virtual void CopyLane(int destinationLane, int sourceLane, const VoiceSubRateParamsBase& source) = 0;

    // The registry index of the model that built the block; -1 until set.
    int GetModelIndex() const { return mModelIndex; }
    void SetModelIndex(int index) { mModelIndex = index; }

protected:
    VoiceSubRateParamsBase() = default;
    ~VoiceSubRateParamsBase() = default;
    VoiceSubRateParamsBase(const VoiceSubRateParamsBase&) = default;
    VoiceSubRateParamsBase& operator=(const VoiceSubRateParamsBase&) = default;

private:
    int mModelIndex = -1;
};

} // namespace Quorvane
