#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "SubRate/Fx/EffectSlotBlock.h"
#include "SubRate/Fx/EffectSlotState.h"

namespace Quorvane {

class EffectAlgorithmBase;
class EffectAlgorithmManager;
class EffectBaseAudioRateParams;
class EffectDspBase;

// A held peak of one channel: the peak as Q29 shifted right by 16 (full
// scale 1.0 reads 8192, 4.0 and above 32767) and a count raised with every
// new maximum. The reader writes the count it has seen into the control
// block's acknowledgement; the next block starts a new hold.
struct EffectSlotMeter {
    std::uint16_t count = 0;
    std::int16_t value = 0;
};

// The audio side of one effect slot: runs one effect's DSP object on one
// stereo block, switches algorithms without clicks by fading between the dry
// signal and the effect's output, clears what a new algorithm needs and
// meters its input and output (see EffectSlotState for the six states).
//
// Memory. Everything is fixed and owned: 262144 words of delay memory, the
// DSP area in which the algorithm builds its DSP object (abandoned, never
// destroyed, when the algorithm changes) and the local copy of the control
// block's header and parameter block, which the DSP reads.
//
// Threads: "Mixer" thread only (Reset and StartUse also while the mixer is
// not running, or from the sub-rate pass before the mixer is released).
// Nothing here allocates, locks or makes a system call.
class alignas(64) EffectSlotFader {
public:
    static constexpr int kFrames = 64;
    static constexpr std::uint32_t kDelayMemoryWords = 262144;
    static constexpr std::size_t kDspAreaSize = 1280;
    static constexpr std::uint32_t kClearWordsPerBlock = 2048;
    static constexpr std::size_t kMeterCount = 4;
    // Fade thresholds, compared with the fade converted to float.
    static constexpr float kFadeInEnd = 0.99999899f;   // 0x3f7fffef
    static constexpr float kFadeOutEnd = 0.000001f;    // 0x358637bd

    // The slot reads algorithms from `algorithms`, which outlives it. Starts
    // reset, with the bypass parameter block as its local block.
    EffectSlotFader(int slotNumber, const EffectAlgorithmManager& algorithms);
    EffectSlotFader(const EffectSlotFader&) = delete;
    EffectSlotFader& operator=(const EffectSlotFader&) = delete;

    // 64 interleaved stereo frames from `input` to `output` (different
    // buffers) as `block` asks.
    void ProcessBlock(const EffectSlotBlock& block, const float* input, float* output);

    // Off, fade 0, the bypass algorithm under index 0, no DSP, unassigned.
    void Reset();
    // Start of the slot's use: the sounding index from the block, the
    // block's generation counted as not yet followed, the meters cleared.
    void StartUse(const EffectSlotBlock& block);

    // ----- What the DSP reads. -----

    // The local parameter block (of the slot's algorithm); null when the
    // control block had none.
    const EffectBaseAudioRateParams* GetParams() const { return mLocalParams; }
    template <class Params>
    const Params& GetParamsAs() const
    {
        return *static_cast<const Params*>(mLocalParams);
    }
    std::int8_t GetSoundingIndex() const { return mSoundingIndex; }
    std::uint32_t* GetDelayMemory() { return mDelayMemory.data(); }
    std::uint32_t GetDelayMemoryWords() const { return mDelayMemoryWords; }

    // ----- Observers. -----

    int GetSlotNumber() const { return mSlotNumber; }
    const EffectSlotState& GetState() const { return *mState; }
    const char* GetStateName() const { return mState->name; }
    double GetFade() const { return mFade; }
    EffectDspBase* GetDsp() const { return mDsp; }
    const EffectAlgorithmBase* GetAlgorithm() const { return mAlgorithm; }
    std::int32_t GetAlgorithmIndex() const { return mAlgorithmIndex; }
    std::int32_t GetLocalAlgorithmIndex() const { return mLocalAlgorithmIndex; }
    const EffectSlotBlockHeader& GetLocalHeader() const { return mLocalHeader; }
    std::uint32_t GetAcknowledgedGeneration() const { return mAcknowledgedGeneration; }
    std::uint32_t GetWordsLeftToClear() const { return mWordsLeftToClear; }
    // 0 input left, 1 input right, 2 output left, 3 output right.
    const EffectSlotMeter& GetMeter(std::size_t index) const { return mMeters[index]; }

    // Peak magnitude as the meters hold it: |peak| × 2^29 rounded toward
    // zero, saturated, shifted right by 16.
    static std::int16_t ConvertPeak(float peak);

private:
    friend struct EffectSlotStateOperations;

    // Off's update: builds the block's algorithm in the DSP area.
    void StartAlgorithm(const EffectSlotBlock& block);
    // Reset but keeping the sounding index.
    void Stop();
    void CopyParams(const EffectSlotBlock& block);
    void UpdateMeters(const EffectSlotBlock& block, const float* input, const float* output);

    const EffectAlgorithmManager& mAlgorithms;
    const int mSlotNumber;
    std::int8_t mSoundingIndex = -1;
    bool mStampApplied = false;
    std::uint32_t mLastAppliedStamp = 0;
    const EffectAlgorithmBase* mAlgorithm = nullptr;
    std::int32_t mAlgorithmIndex = 0;
    EffectDspBase* mDsp = nullptr;
    const EffectSlotState* mState = &kEffectSlotStateOff;
    std::uint32_t* mClearCursor = nullptr;
    std::uint32_t mWordsLeftToClear = 0;
    double mFade = 0.0;
    std::uint32_t mAcknowledgedGeneration = 0;
    std::array<EffectSlotMeter, kMeterCount> mMeters{};

    EffectSlotBlockHeader mLocalHeader;
    std::int32_t mLocalAlgorithmIndex = 0;
    const EffectBaseAudioRateParams* mLocalParams = nullptr;
    alignas(16) unsigned char mLocalParamsRoom[EffectSlotBlock::kParamsRoom];

    alignas(64) unsigned char mDspArea[kDspAreaSize];
    const std::uint32_t mDelayMemoryWords = kDelayMemoryWords;
    alignas(64) std::array<std::uint32_t, kDelayMemoryWords> mDelayMemory{};
};

} // namespace Quorvane
