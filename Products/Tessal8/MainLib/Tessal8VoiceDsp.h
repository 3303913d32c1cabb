#pragma once

#include <cstdint>

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/FilterDspHolder.h"
#include "SubRate/Components/PanOutput/PanOutputDspState.h"
#include "SubRate/Components/PcmOsc/PcmOscDsp.h"
#include "SubRate/Components/VoiceAmp/VoiceAmpDspState.h"
#include "SubRate/VoiceModels/VoiceDspBase.h"

namespace Quorvane {

class SoundingVoiceVector;
struct Tessal8VoiceAudioRateParams;

// The voice DSP of one voice vector of the product's voice: four voices
// (lanes) rendered together, 64 frames per block, through the oscillator, the
// filter slot's model, the amplifier and the pan output into a slot of the
// engine's voice output bus.
//
// State: the oscillator's playback state, the filter holder (the DSP of the
// vector's filter type, or none), the amplifier's gain A (level) and gain B
// (second gain) and the pan's four gains, each with a per-frame increment.
// The vector's audio-rate block (a Tessal8VoiceAudioRateParams) holds the
// targets; the vector's DSP holder keeps the last block stamp the DSP saw
// and the hold count.
//
// Ramps. A block whose stamp differs from the last one seen computes the
// ramps: the oscillator's increment steps to its target after the block,
// the six gains get increments that reach their targets at frame 64 (the
// ramp rule, RampRule.h; gain A aims at 0 in lanes of the zero mask, gain B
// jumps where its snap mask is set), and the filter computes its own. The
// first block without a new stamp stops every ramp (the values hold where
// the last one left them); later ones only clear what the filter's ramp-hold
// lanes and the level-change mask ask for.
//
// A block renders mono unless an active lane plays stereo: one such lane
// makes the whole vector use the stereo pass. Lanes in the start mask
// restart their oscillator and filter at the top of the block; the start
// mask is empty after every block. The per-lane peaks of the amplifier's
// output go into the vector's peak ring.
//
// Threads: the synthesis thread that owns the vector (StartLanes and
// CopyLane also on the sub-rate pass while the vector is not rendering). No
// allocation, lock or system call; the block's buffers are on the stack.
// Built in place in the vector's DSP storage, never destroyed.
class Tessal8VoiceDsp final : public VoiceDspBase {
public:
    static constexpr int kFrames = PcmOscDsp::kFrames;
    static constexpr float kRampFraction = 1.0f / kFrames;

    Tessal8VoiceDsp() = default;
    Tessal8VoiceDsp(const Tessal8VoiceDsp&) = delete;
    Tessal8VoiceDsp& operator=(const Tessal8VoiceDsp&) = delete;

    // Builds a DSP in `storage` (sizeof and alignof this class).
    static Tessal8VoiceDsp* Create(void* storage);

    // The lanes of `laneMask` (bit i: lane i) start (the engine has cleared
    // their peaks as their voices began to start): the oscillator and (when
    // its type has not changed) the filter start them, gain A takes the start
    // level, gain B 1 and the pan gains their targets, with no ramp. Other
    // lanes keep everything. Nothing without an audio-rate block.
    void StartLanes(SoundingVoiceVector& vector, std::uint32_t laneMask) override;

    // A voice moves from lane `sourceLane` of `source` (a DSP of this class,
    // or this one) to lane `destinationLane`: its oscillator state, the
    // values and increments of the six gains and, when both DSPs hold a
    // filter DSP of the same type, its filter lane. A filter lane that cannot
    // be copied starts from this vector's filter block at the top of the
    // next block (a filter DSP built there starts every lane anyway). The
    // peak ring stays with the vector.
    void CopyLane(int destinationLane, int sourceLane, const VoiceDspBase& source) override;

    // One block of the vector's active lanes mixed into the bus slot
    // (target thread, the block's output bus index); the peaks go into the
    // ring entry of the target's block. A vector without an audio-rate block
    // renders nothing; one whose thread or bus index lies outside the bus
    // area, or a target without buses, renders and keeps its peaks but
    // mixes nowhere.
    void ProcessBlock(SoundingVoiceVector& vector, const VoiceRenderTarget& target) override;
    // The blocks of `count` vectors, `vectors[0]`'s DSP being this one and
    // every other one's a DSP of this class: exactly ProcessBlock on each in
    // turn, with the mixes in that order. Neighbours whose filter DSPs gain
    // from it (FilterDspBase::GetRunWidth) render up to kRunVectors at a
    // time, running their filters side by side (FilterDspBase::ProcessBlocks):
    // those that render the same way (mono or stereo) through filter DSPs of
    // one type together.
    void ProcessBlocks(SoundingVoiceVector* const* vectors, int count, const VoiceRenderTarget& target) override;

    static constexpr int kRunVectors = 4;

    // ----- State, for the patch and tests. -----
    const PcmOscDsp& GetOscillator() const { return mOscillator; }
    const FilterDspHolder& GetFilter() const { return mFilter; }
    const VoiceAmpDspState& GetAmp() const { return mAmp; }
    const PanOutputDspState& GetPan() const { return mPan; }

private:
    // What ProcessBlock has settled for one vector's block before it renders.
    struct BlockPass {
        Tessal8VoiceAudioRateParams* block = nullptr;
        Float4 active;
        VoiceOutputBuses* buses = nullptr;
        int outputGroup = 0;
        bool stereo = false;
    };
    // The frames of one render: channel c of frame f at frames[2 f + c] (the
    // oscillator's stereo layout and the filter's), and the signal that the
    // amplifier and the pan take, one array per channel (a mono render uses
    // the first).
    struct RenderBuffers {
        alignas(16) Float4 frames[2 * kFrames];
        alignas(16) Float4 signal[2][kFrames];
    };

    // The block's ramps and restarts; false when the vector renders nothing.
    bool PrepareBlock(SoundingVoiceVector& vector, const VoiceRenderTarget& target, BlockPass& pass);
    // The oscillator into the buffers, laid out for the filter when there is
    // one; returns the filter DSP (null without).
    template <bool Stereo>
    FilterDspBase* RenderSource(const BlockPass& pass, RenderBuffers& buffers);
    FilterDspBase* RenderSource(const BlockPass& pass, RenderBuffers& buffers);
    // The filtered (or unfiltered) frames through the amplifier and the pan
    // output; returns the amplifier's peaks.
    template <bool Stereo>
    Float4 RenderOutput(const BlockPass& pass, RenderBuffers& buffers, bool filtered);
    Float4 RenderOutput(const BlockPass& pass, RenderBuffers& buffers, bool filtered);
    // The peaks into the ring and the start mask cleared.
    static void FinishBlock(SoundingVoiceVector& vector, const VoiceRenderTarget& target, const BlockPass& pass,
                            Float4 peak);
    // How many vectors ProcessBlocks renders with this one at most: what its
    // filter DSP gains from (FilterDspBase::GetRunWidth), up to kRunVectors.
    int GetRunWidth() const;
    // Up to kRunVectors vectors of ProcessBlocks with distinct DSPs.
    void RenderRun(SoundingVoiceVector* const* vectors, int count, const VoiceRenderTarget& target);

    void ComputeRamps(const Tessal8VoiceAudioRateParams& block);
    void StopRamps();
    void ClearHeldRamps(const Tessal8VoiceAudioRateParams& block, Float4 active);
    // When the filter DSP is current (Sync reports no change), it starts the
    // lanes of `mask`, which leave its ramp-hold lanes.
    void StartFilterLanes(const Tessal8VoiceAudioRateParams& block, Float4 mask);
    PcmOscDsp mOscillator;
    FilterDspHolder mFilter;
    VoiceAmpDspState mAmp;
    PanOutputDspState mPan;
    // Lanes moved in whose filter state could not be copied (bit i: lane i).
    std::uint32_t mPendingFilterLanes = 0;
};

} // namespace Quorvane
