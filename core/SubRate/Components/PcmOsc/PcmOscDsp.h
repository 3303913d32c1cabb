#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Context/Float4.h"
#include "SubRate/Components/PcmOsc/PcmOscAudioRateParams.h"
#include "SubRate/Components/PcmOsc/PcmOscDecoder.h"

namespace Quorvane {

// The audio-rate half of the sample oscillator for one voice vector: per
// lane a playback position (64-bit frames from the start frame plus a 26-bit
// fraction) and an increment, reading 16-bit PCM from memory, from the
// lane's streaming ring or from a small splice buffer at the loop end, or
// 8-bit encoded data decoded once per block, and interpolating with one of
// the 8-tap kernels of PcmOscKernelTable chosen per lane per block by speed.
//
// Threading: every call runs on the synthesis thread that owns the vector
// (StartLanes also from the sub-rate pass while the vector is not rendering).
// No allocation, lock or system call.
//
// StartLanes only notes the lanes and their block: they are primed from it
// by the next call that plays, steps or reads them (the first render on the
// synthesis thread, as a rule), so that a voice start on the sub-rate pass
// leaves the priming to the thread that renders the vector. The block's
// start fields (data, geometry, channels, decoder, loop tune and initial
// increment) stay as the start wrote them until then; every other call sees
// the lanes exactly as an immediate priming would have left them. The ring is read without a lock; the
// streaming side keeps its filled region ahead of the position.
//
// Lane masks are Float4 lane masks (all ones for a lane that takes part).
// Lanes outside the mask keep their position, fraction, consumed count and
// increment through every call.
//
// What a lane plays is fixed at StartLanes from the block's geometry, which
// is taken in a safe form: a lane whose data pointer is null, whose bytes per
// sample or channel select is invalid, or whose sample ends before its start
// frame is silent and does not advance; an in-memory lane never reads past
// its frames in memory; a loop starting before the start frame starts at
// it; the splice buffer repeats short loops cyclically and a loop shorter
// than one frame's advance keeps the position inside it. The step of one
// frame is bounded to 16 frames, and increments of 2^31 and above (a wrapped
// negative value) play at speed 0.
class PcmOscDsp {
public:
    static constexpr int kLanes = 4;
    static constexpr int kFrames = 64;
    static constexpr int kFractionBits = 26;
    static constexpr std::uint32_t kOneFrame = 1u << kFractionBits;
    static constexpr std::uint32_t kMaxPitchIncrement = 0x3FFFFFFC;
    static constexpr std::size_t kSpliceBytes = 64;
    static constexpr std::size_t kHistoryBytes = 32;
    static constexpr std::size_t kDecodedScratchBytes = 4128;
    static constexpr std::size_t kSilenceBytes = 32;
    // Taps read from the position on.
    static constexpr int kTaps = 8;

    // As Reset leaves it; the lanes are built fresh by their initialisers.
    PcmOscDsp() : mPosition(), mFraction(0), mFramesConsumed(), mIncrement(0), mIncrementStep(0), mPlayable(0) {}

    // Resets and primes the lanes of `laneMask` from `params` (see the class
    // comment: the priming happens at the next call that uses the lanes).
    void StartLanes(const PcmOscAudioRateParams& params, Float4 laneMask);

    // 64 frames of one Float4 (one float per lane) into `output`. A stereo
    // lane gives its left channel.
    void RenderMono(const PcmOscAudioRateParams& params, Float4* output, Float4 laneMask);
    // 64 frames of a left then a right Float4 into `output` (128 vectors).
    // A lane that does not play stereo gives its channel on the left and 0
    // on the right.
    void RenderStereo(const PcmOscAudioRateParams& params, Float4* output, Float4 laneMask);

    // The phase step of one output frame for the lanes of `laneMask`;
    // returns each lane's integer advance (0 outside the mask).
    Int4 AdvancePhase(const PcmOscAudioRateParams& params, Float4 laneMask);

    // Sets each lane's increment step to target - increment, so that the
    // increment reaches the block's target after the next render. The voice
    // DSP calls it when a new sub-rate block arrives.
    void ComputeIncrementRamp(const PcmOscAudioRateParams& params);
    // Every lane's increment step := 0: the increment holds from the next
    // render on (the voice DSP's first block without a new sub-rate block).
    void ClearIncrementRamp() { mIncrementStep = Int4(0); }

    // Lane `destinationLane` takes the whole state of lane `sourceLane` of
    // `source` (which may be this object).
    void CopyLane(int destinationLane, int sourceLane, const PcmOscDsp& source);
    // Every lane idle and silent.
    void Reset();

    // --- Lane state, for the oscillator object and tests. ---
    std::uint64_t GetPosition(int lane) const { return Primed().mPosition.GetLane(lane); }
    std::uint32_t GetFraction(int lane) const { return static_cast<std::uint32_t>(Primed().mFraction.GetLane(lane)); }
    // Total integer advance since the lane started.
    std::uint64_t GetFramesConsumed(int lane) const { return Primed().mFramesConsumed.GetLane(lane); }
    std::uint32_t GetIncrement(int lane) const
    {
        return static_cast<std::uint32_t>(Primed().mIncrement.GetLane(lane));
    }
    std::int32_t GetIncrementStep(int lane) const { return Primed().mIncrementStep.GetLane(lane); }
    std::int32_t GetDirectReadLimit(int lane) const { return Primed().mLanes[lane & 3].directReadLimit; }
    // False for a lane that is silent since its start (see above).
    bool IsLanePlayable(int lane) const { return Primed().mLanes[lane & 3].playable; }
    // The interpolator the lane would use with its current increment.
    int GetInterpolator(int lane) const;
    // 16 source frames: those the taps read from the direct-read limit on.
    const std::uint8_t* GetSplice(int lane) const { return Primed().mLanes[lane & 3].splice; }
    // The 8 decoded frames kept from the last block of an encoded lane.
    const std::uint8_t* GetDecodedHistory(int lane) const { return Primed().mLanes[lane & 3].history; }
    const PcmOscDecoder& GetDecoder(int lane, int channel) const
    {
        return Primed().mLanes[lane & 3].decoder[channel & 1];
    }

private:
    // How a lane's taps are laid out.
    enum class TapKind : std::uint8_t {
        kMono,         // 16-bit words 2 bytes apart
        kFirstOfPair,  // words 4 bytes apart from byte 0 of the frame
        kSecondOfPair, // words 4 bytes apart from byte 2
        kStereo,       // left at byte 0 and right at byte 2 of 4-byte frames
    };

    struct alignas(16) Lane {
        const std::uint8_t* data = nullptr;
        const std::uint8_t* ring = nullptr;  // null when held in memory
        // Ring lanes: the stream bytes published when the block began; the
        // taps read silence where they would reach past them.
        std::uint64_t published = 0;
        std::int64_t lastFrame = -1;
        std::int64_t loopStart = 0;
        std::int64_t loopLength = 0;     // 0: one-shot
        std::int32_t directReadLimit = 0;
        std::int32_t frameSize = 0;      // bytes of one source frame
        std::int32_t tapFrameSize = 0;   // bytes of one frame where taps read
        std::uint16_t wordMask = 0;
        TapKind kind = TapKind::kMono;
        bool playable = false;
        bool oneShot = true;
        bool encoded = false;
        bool decodeStereo = false;       // both channels are decoded
        bool decoderPrimed = false;      // the history holds the next 8 frames
        // Decoder loop state: frames until the predictor is saved, until it
        // is restored, and the saved values (prev1, prev2 per channel).
        bool pendingSave = false;
        std::int32_t framesToLoopStart = 0x7FFFFFFF;
        std::int32_t framesToLoopEnd = 0x7FFFFFFF;
        std::int32_t decoderLoopLength = 0;
        std::int32_t savedPredictor[4] = {};
        PcmOscDecoder decoder[2];
        alignas(16) std::uint8_t splice[kSpliceBytes] = {};
        alignas(16) std::uint8_t history[kHistoryBytes] = {};
        // What the taps read past the end: the word mask repeated, so that
        // the XOR gives zero.
        alignas(16) std::uint8_t silence[kSilenceBytes] = {};
    };

    struct Phase {
        UInt64x4 position;
        Int4 fraction;
    };

    // The block's per-lane constants of the phase step.
    struct StepSetup {
        Int4 plainStep;      // before the loop start
        Int4 loopStep;       // from the loop start on
        UInt64x4 loopStart;  // signed
        UInt64x4 lastFrame;
        UInt64x4 loopLength;
        Int4 wraps;          // looping lanes held in memory
    };

    StepSetup PrepareStep(Int4 mask) const;
    Int4 Step(const StepSetup& setup, Phase& phase) const;
    void WrapSlowly(const StepSetup& setup, Phase& phase) const;
    Int4 PlayableMask(Float4 laneMask) const { return Int4::BitsOf(laneMask) & mPlayable; }
    // Primes lane `index`; answers its loop tune factor (1 for a lane that
    // does not play). The caller writes it and the playable flag.
    float StartLane(int index, const PcmOscAudioRateParams& params);
    // Primes the lanes StartLanes noted, from the block it noted them with.
    void PrimePendingLanes();
    // This oscillator with its noted lanes primed: the priming changes no
    // state a caller could have seen before, so the readers that take the
    // oscillator as const may ask for it.
    const PcmOscDsp& Primed() const
    {
        if (mPendingLanes != 0)
            const_cast<PcmOscDsp*>(this)->PrimePendingLanes();
        return *this;
    }

    using Scratch = std::uint8_t[kDecodedScratchBytes];
    // One lane's settings for a block.
    struct LaneBlock {
        const float* rows;
        Int4 wordMask;
        const std::uint8_t* scratch;
        std::uint64_t position;
        std::uint32_t fraction;
        std::uint32_t plainStep;
        std::uint32_t loopStep;
        std::uint32_t linearStep;
    };
    // The lanes' weighted taps per frame (left, right), summed across the
    // taps in the block's second pass. Left uninitialised: every lane
    // writes its part.
    struct BlockSums {
        alignas(16) float weighted[kFrames][2][kLanes][4];
    };
    template <TapKind Kind, bool Linear, bool Stereo>
    void RenderLane(int index, const LaneBlock& block, BlockSums& sums);
    std::uint32_t SimulateAdvance(int index, const LaneBlock& block) const;
    bool IsLinear(int index, LaneBlock& block) const;
    template <bool Stereo>
    void Render(const PcmOscAudioRateParams& params, Float4* output, Float4 laneMask);
    // Holds the decoded scratch of the block on the stack.
    template <bool Stereo>
    [[gnu::noinline]] void RenderEncoded(const PcmOscAudioRateParams& params, Float4* output, Int4 mask);
    template <bool Stereo>
    void RenderBlock(const PcmOscAudioRateParams& params, Float4* output, Int4 mask, Scratch* scratch);
    void DecodeBlock(int lane, std::uint32_t frames, std::uint8_t* scratch);
    void TakePublishedBytes(int lane, const PcmOscAudioRateParams& params);
    static const std::uint8_t* TapSource(const Lane& lane, std::uint64_t position);
    static const std::uint8_t* SourceFrame(const Lane& lane, std::int64_t position);
    void FinishBlock(const PcmOscAudioRateParams& params, Int4 mask, Int4 blockAdvance);

    UInt64x4 mPosition;
    Int4 mFraction;
    UInt64x4 mFramesConsumed;
    Int4 mIncrement;
    Int4 mIncrementStep;
    // The loop tune factor of each lane, as taken at its start.
    Float4 mLoopTune{1.0f};
    Int4 mPlayable;
    // The lanes' state at the end of the block being rendered.
    std::uint64_t mBlockPosition[kLanes] = {};
    std::uint32_t mBlockFraction[kLanes] = {};
    std::uint32_t mBlockAdvance[kLanes] = {};
    Lane mLanes[kLanes];
    // The lanes StartLanes noted (bit i: lane i) and the block it was given.
    std::uint32_t mPendingLanes = 0;
    const PcmOscAudioRateParams* mPendingParams = nullptr;
};

} // namespace Quorvane
