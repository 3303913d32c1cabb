#pragma once

namespace Quorvane {

class EffectSlotFader;

// The base of every effect's audio-side processor. The slot fader builds it
// in place in its DSP area (EffectAlgorithmBase::ConstructDsp) and abandons it
// when the slot's algorithm changes: it is never deleted, so a DSP holds no
// resources of its own. Runs on the "Mixer" thread only; Process and Reset
// allocate nothing, take no lock and make no system call.
//
// The slot fader sets the smoothed gains from the parameter block's float
// wet and dry gains just before Reset. Through the fader a DSP reads its
// current parameter block, the sounding index and its delay memory.
class EffectDspBase {
public:
    virtual ~EffectDspBase() {}
    // 64 interleaved stereo float frames from `input` to `output` (different
    // buffers).
    virtual void Process(EffectSlotFader& fader, const float* input, float* output) = 0;
    // Before the first Process of a new start.
    virtual void Reset(EffectSlotFader& fader) = 0;

    double smoothedWetGain = 0.0;
    double smoothedDryGain = 0.0;
};

} // namespace Quorvane
