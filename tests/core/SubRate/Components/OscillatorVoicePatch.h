#pragma once

// A program patch of the tests' own on the engine's VoicePatch: the product's
// voice chain without a filter. Per voice vector it keeps the sub-rate block
// (pitch output, amplifier and pan values), the audio-rate block (the
// oscillator's, the amplifier's and the pan's targets, the start mask) and
// the voice DSP (oscillator state, the amplifier's two gains and the pan's
// four gains with their ramps). The oscillator itself is plugged in through
// VoiceOscillator, so that the same chain plays the oscillator component or
// a plain render of sample data.
//
// Per block, on the sub-rate pass: every lane's pitch, then the
// oscillator's, the amplifier's and the pan's sub-rate step write new
// targets and stamp the vector. On the synthesis thread of the vector's
// list the DSP then computes its ramps
// (the increment difference of the oscillator, the six gains by the ramp
// rule over 64 frames), renders the oscillator (mono, or stereo when a lane
// plays stereo), runs the amplifier and mixes the active lanes into the
// voice output bus slot (list, output bus). A released voice ramps its level
// to 0 in one block and is freed the block after; a finished one-shot lane
// is freed as well. Lanes never move between vectors (nothing compacts the
// lists), so CopyLane has nothing to do. Nothing here allocates once built.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "Engine/Context/LaneMask.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoicePatch.h"
#include "Engine/Voice/VoicePool.h"
#include "Engine/Voice/VoiceTrackView.h"
#include "Engine/VoiceOutputBuses.h"
#include "SubRate/Components/Filter/RampRule.h"
#include "SubRate/Components/PanOutput/PanOutput.h"
#include "SubRate/Components/PcmOsc/PcmOscAudioRateParams.h"
#include "SubRate/Components/PcmOsc/PcmOscDsp.h"
#include "SubRate/Components/PitchMod/PitchOutputRecord.h"
#include "SubRate/Components/PitchMod/VoicePortamentoPitchMod.h"
#include "SubRate/Components/VoiceAmp/VoiceAmp.h"

namespace Quorvane::Testing {

// The blocks and DSP of one voice vector.
struct OscillatorVoiceBlocks {
    // ----- Sub-rate block. -----
    PitchOutputRecord pitch;
    VoiceAmpSubRateParams ampSubRate;
    PanOutputSubRateParams panSubRate;
    // Per lane: the block at which the voice was released (valid while
    // `released` is set).
    std::array<std::uint32_t, 4> releaseBlock{};
    std::array<bool, 4> released{};

    // ----- Audio-rate block. -----
    PcmOscAudioRateParams osc;
    VoiceAmpAudioRateParams amp;
    PanOutputAudioRateParams pan;
    // Lanes whose oscillator restarts at the top of the next block.
    std::uint32_t startMask = 0;

    // ----- Voice DSP. -----
    PcmOscDsp oscDsp;
    VoiceAmpDspState ampDsp;
    PanOutputDspState panDsp;
    std::uint32_t lastSeenStamp = 0;
    std::uint8_t holdCount = 0;

    void Reset()
    {
        pitch = PitchOutputRecord();
        ampSubRate = VoiceAmpSubRateParams();
        panSubRate = PanOutputSubRateParams();
        released = {};
        osc = PcmOscAudioRateParams();
        amp = VoiceAmpAudioRateParams();
        pan = PanOutputAudioRateParams();
        startMask = 0;
        oscDsp.Reset();
        ampDsp = VoiceAmpDspState();
        panDsp = PanOutputDspState();
    }
};

// The oscillator of the chain: it starts a lane (filling the lane of the
// audio-rate oscillator block, using the vector's pitch output), steps once
// per block and frees a lane. Sub-rate pass; nothing may allocate.
class VoiceOscillator {
public:
    virtual ~VoiceOscillator() = default;
    // False when the lane will not sound (it is then silent).
    virtual bool StartLane(Voice& voice, OscillatorVoiceBlocks& blocks, std::int32_t keyPitch) = 0;
    virtual void ProcessSubRate(SoundingVoiceVector& vector, OscillatorVoiceBlocks& blocks,
                                std::uint32_t laneMask) = 0;
    virtual void FreeLane(SoundingVoiceVector& vector, OscillatorVoiceBlocks& blocks, int lane) = 0;
    // The lane played a one-shot sample to its end.
    virtual bool IsLaneFinished(const OscillatorVoiceBlocks& blocks, int lane) const = 0;
};

class OscillatorVoicePatch : public VoicePatch {
public:
    OscillatorVoicePatch(VoiceOscillator& oscillator, VoicePortamentoPitchMod& pitch, VoiceAmp& amp,
                         PanOutput& output, std::size_t vectorCount)
        : mOscillator(oscillator), mPitch(pitch), mAmp(amp), mOutput(output), mBlocks(vectorCount)
    {
    }

    // Set before the run: the view every vector gets, the engine's block
    // counter, the pool that frees finished voices and the output buses.
    void Attach(const VoiceTrackView* track, const SubrateBlockCount* blockCount, VoicePool* pool,
                VoiceOutputBuses* buses)
    {
        mTrack = track;
        mBlockCount = blockCount;
        mPool = pool;
        mBuses = buses;
    }

    OscillatorVoiceBlocks& GetBlocks(const SoundingVoiceVector& vector)
    {
        return mBlocks[static_cast<std::size_t>(vector.GetIndex())];
    }

    // ----- VoicePatch (sub-rate pass). -----
    VoiceVectorList& GetVoiceList(int list) override { return mLists[static_cast<std::size_t>(list)]; }

    void StartVoice(Voice& voice) override
    {
        SoundingVoiceVector& vector = *voice.GetVector();
        const int lane = voice.GetVectorLane();
        OscillatorVoiceBlocks& blocks = GetBlocks(vector);
        // The engine has marked the lane active already: the vector was idle
        // when no other lane is.
        if ((vector.GetActiveMask() & ~(1u << lane)) == 0) {
            blocks.Reset();
            vector.SetTrackView(mTrack);
            vector.SetBlocks(&blocks, &blocks, -1);
            blocks.lastSeenStamp = Now() - 1;
            blocks.holdCount = 1;
        }
        blocks.released[static_cast<std::size_t>(lane)] = false;
        mPitch.StartLane(voice, blocks.pitch);
        mOscillator.StartLane(voice, blocks, vector.GetStartPitch(lane));
        mAmp.StartLane(voice, blocks.ampSubRate, blocks.amp);
        blocks.amp.zeroMask[lane] = 0;
        const bool stereo = blocks.osc.stereo[lane] != 0;
        mOutput.StartLane(voice, blocks.panSubRate, blocks.pan, stereo, IsSoloActive());
        blocks.pan.outputBus = PanOutput::GetOutputBus(mTrack);
        // The voice DSP's lane start.
        const Float4 mask = LaneMaskOfLane(lane);
        vector.ClearLanePeaks(lane);
        blocks.oscDsp.StartLanes(blocks.osc, mask);
        blocks.ampDsp.StartLanes(mask, blocks.amp);
        blocks.panDsp.StartLanes(mask, blocks.pan);
        mNewest = &voice;
    }
    void RestartVoice(Voice&, const MidiMessage&) override {}
    void ReleaseVoice(Voice& voice) override
    {
        OscillatorVoiceBlocks& blocks = GetBlocks(*voice.GetVector());
        const int lane = voice.GetVectorLane();
        blocks.amp.zeroMask[lane] = 0xFFFFFFFFu;
        blocks.released[static_cast<std::size_t>(lane)] = true;
        blocks.releaseBlock[static_cast<std::size_t>(lane)] = Now();
    }
    void QuickReleaseVoice(Voice& voice) override { ReleaseVoice(voice); }
    void SilenceVoice(Voice& voice) override { ReleaseVoice(voice); }
    void FreeVoice(Voice& voice) override
    {
        SoundingVoiceVector& vector = *voice.GetVector();
        mOscillator.FreeLane(vector, GetBlocks(vector), voice.GetVectorLane());
        if (mNewest == &voice)
            mNewest = nullptr;
    }
    void CopyLane(SoundingVoiceVector&, int, SoundingVoiceVector&, int) override {}
    // Every lane stays in the vector it started in.
    bool SupportsLegatoRestart() override { return false; }
    // The per-voice blocks of wave-sequence notes; none unless set (before
    // the run) by the chain that provides them.
    WaveSequenceVoiceBlocks* GetWaveSequenceVoiceBlocks() override { return mWaveSequenceBlocks; }
    void SetWaveSequenceVoiceBlocks(WaveSequenceVoiceBlocks* blocks) { mWaveSequenceBlocks = blocks; }

    // ----- Per block. -----

    // Sub-rate pass, before the events: frees the voices whose level has
    // reached 0 after their release, and finished one-shot lanes.
    void ReleaseFinishedLanes()
    {
        for (VoiceVectorList& list : mLists) {
            SoundingVoiceVector* vector = list.GetFirst();
            while (vector != nullptr) {
                SoundingVoiceVector* next = VoiceVectorList::GetNext(vector);
                OscillatorVoiceBlocks& blocks = GetBlocks(*vector);
                for (int lane = 0; lane < 4; ++lane) {
                    Voice* voice = vector->GetVoice(lane);
                    if (voice == nullptr || !voice->HasStarted())
                        continue;
                    const auto index = static_cast<std::size_t>(lane);
                    const bool faded = blocks.released[index] &&
                                       static_cast<std::int32_t>(Now() - blocks.releaseBlock[index]) >= 2;
                    if (faded || mOscillator.IsLaneFinished(blocks, lane))
                        mPool->FreeVoice(*voice);
                }
                vector = next;
            }
        }
    }

    // Sub-rate pass, after the events: the sub-rate step of every vector
    // of the three lists. (It runs here, on the one thread of the sub-rate
    // pass, because the oscillator's step tells the streaming manager what
    // its lanes consumed, which takes one thread at a time.)
    void ProcessSubRate()
    {
        for (VoiceVectorList& list : mLists) {
            for (SoundingVoiceVector* vector = list.GetFirst(); vector != nullptr;
                 vector = VoiceVectorList::GetNext(vector)) {
                if (vector->GetActiveMask() != 0)
                    ProcessSubRate(*vector);
            }
        }
    }
    // Synthesis thread `list`: the DSP of every vector of the list, mixed
    // into bus row `list`.
    void RenderList(int list)
    {
        for (SoundingVoiceVector* vector = mLists[static_cast<std::size_t>(list)].GetFirst(); vector != nullptr;
             vector = VoiceVectorList::GetNext(vector)) {
            if (vector->GetActiveMask() != 0)
                ProcessDsp(*vector, list);
        }
    }

    // How many blocks the DSP rendered in the stereo pass.
    std::uint64_t GetStereoPasses() const { return mStereoPasses.load(std::memory_order_relaxed); }

private:
    std::uint32_t Now() const { return mBlockCount != nullptr ? mBlockCount->Get() : 0u; }
    bool IsSoloActive() const { return mTrack != nullptr && mTrack->anySoloActive; }

    void ProcessSubRate(SoundingVoiceVector& vector)
    {
        OscillatorVoiceBlocks& blocks = GetBlocks(vector);
        const std::uint32_t active = vector.GetActiveMask();
        for (int lane = 0; lane < 4; ++lane) {
            Voice* voice = vector.GetVoice(lane);
            if (((active >> lane) & 1u) != 0 && voice != nullptr)
                mPitch.UpdateLane(*voice, blocks.pitch);
        }
        mPitch.ProcessBlock(vector, blocks.pitch, mNewest, active);
        mOscillator.ProcessSubRate(vector, blocks, active);
        mAmp.ProcessSubRate(vector, blocks.ampSubRate, blocks.amp, Now());
        std::uint32_t stereoLanes = 0;
        for (int lane = 0; lane < 4; ++lane)
            stereoLanes |= blocks.osc.stereo[lane] != 0 ? 1u << lane : 0u;
        mOutput.ProcessSubRate(vector, blocks.panSubRate, blocks.pan, IsSoloActive(), stereoLanes);
        vector.SetStamp(Now());
    }

    void ComputeRamps(OscillatorVoiceBlocks& blocks)
    {
        const Float4 fraction(1.0f / PcmOscDsp::kFrames);
        blocks.oscDsp.ComputeIncrementRamp(blocks.osc);
        const Float4 zero = Int4::Load(blocks.amp.zeroMask).AsFloat4();
        const Float4 level = AndNot(zero, Float4::Load(blocks.amp.levelTarget));
        VoiceAmpDspState& amp = blocks.ampDsp;
        amp.stepA = ComputeRampIncrement(amp.gainA, level, fraction);
        amp.stepB = ComputeRampIncrement(amp.gainB, Float4::Load(blocks.amp.secondGainTarget), fraction);
        const Float4 snap = Int4::Load(blocks.amp.secondGainSnapMask).AsFloat4();
        amp.gainB = Select(snap, Float4::Load(blocks.amp.secondGainTarget), amp.gainB);
        amp.stepB = AndNot(snap, amp.stepB);
        Float4 targets[4];
        PanOutputDspState::LoadTargets(blocks.pan, targets);
        for (int i = 0; i < 4; ++i)
            blocks.panDsp.step[i] = ComputeRampIncrement(blocks.panDsp.gain[i], targets[i], fraction);
    }

    void ProcessDsp(SoundingVoiceVector& vector, int list)
    {
        OscillatorVoiceBlocks& blocks = GetBlocks(vector);
        if (vector.GetStamp() != blocks.lastSeenStamp) {
            ComputeRamps(blocks);
            blocks.lastSeenStamp = vector.GetStamp();
            blocks.holdCount = 1;
        } else if (blocks.holdCount == 1) {
            blocks.holdCount = 0;
            blocks.ampDsp.stepA = blocks.ampDsp.stepB = Float4(0.0f);
            for (Float4& step : blocks.panDsp.step)
                step = Float4(0.0f);
        }
        const std::uint32_t activeBits = vector.GetActiveMask();
        const Float4 active = LaneMaskFromBits(activeBits);
        const std::uint32_t restart = blocks.startMask & activeBits;
        if (restart != 0)
            blocks.oscDsp.StartLanes(blocks.osc, LaneMaskFromBits(restart));
        bool stereo = false;
        for (int lane = 0; lane < 4; ++lane)
            stereo |= ((activeBits >> lane) & 1u) != 0 && blocks.osc.stereo[lane] != 0;
        // The block's buffers are on the stack: the lists render on three
        // threads at once.
        alignas(16) Float4 frames[2 * PcmOscDsp::kFrames];
        Float4 peak;
        if (stereo) {
            mStereoPasses.fetch_add(1, std::memory_order_relaxed);
            blocks.oscDsp.RenderStereo(blocks.osc, frames, active);
            // The render gives left and right per frame; the amplifier and
            // the mix take one channel after the other.
            alignas(16) Float4 left[PcmOscDsp::kFrames];
            alignas(16) Float4 right[PcmOscDsp::kFrames];
            for (int f = 0; f < PcmOscDsp::kFrames; ++f) {
                left[f] = frames[2 * f];
                right[f] = frames[2 * f + 1];
            }
            peak = VoiceAmp::ProcessStereo(blocks.ampDsp, left, right);
            PanOutput::MixStereo(*mBuses, blocks.pan.outputBus, list, left, right, blocks.panDsp, active);
        } else {
            blocks.oscDsp.RenderMono(blocks.osc, frames, active);
            peak = VoiceAmp::ProcessMono(blocks.ampDsp, frames);
            PanOutput::MixMono(*mBuses, blocks.pan.outputBus, list, frames, blocks.panDsp, active);
        }
        alignas(16) float peaks[4];
        peak.Store(peaks);
        vector.RecordBlockPeak(peaks, Now());
        blocks.startMask = 0;
    }

    VoiceOscillator& mOscillator;
    VoicePortamentoPitchMod& mPitch;
    VoiceAmp& mAmp;
    PanOutput& mOutput;
    std::vector<OscillatorVoiceBlocks> mBlocks;
    std::array<VoiceVectorList, kListCount> mLists;
    const VoiceTrackView* mTrack = nullptr;
    const SubrateBlockCount* mBlockCount = nullptr;
    VoicePool* mPool = nullptr;
    VoiceOutputBuses* mBuses = nullptr;
    const Voice* mNewest = nullptr;
    WaveSequenceVoiceBlocks* mWaveSequenceBlocks = nullptr;
    std::atomic<std::uint64_t> mStereoPasses{0};
};

} // namespace Quorvane::Testing
