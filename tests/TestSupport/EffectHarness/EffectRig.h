#pragma once

// Runs one effect unit the way the instrument does: its algorithms
// registered (after the bypass algorithm) in an EffectAlgorithmManager of
// the rig's own context, the effect object created through its algorithm by
// a real insert slot (DynamicInsertEffect) holding one of the engine's real
// effect slots (EffectSlotFader and control block), and per 64-frame block
// the sub-rate pass (the insert computes the effect's block) followed by the
// fader's ProcessBlock on the signal.
//
// EffectDspRunner<Algorithm, Params, Dsp> runs a unit's DSP directly: it
// builds the DSP and parameter block in a real fader (Reset as the slot's
// start does it) and then calls Process itself, so that a test sets the
// block's fields by hand.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Engine/Context/Context.h"
#include "SubRate/Fx/DynamicInsertEffect.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSlotBlock.h"
#include "SubRate/Fx/EffectSlotFader.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Fx/EffectUnit.h"
#include "SubRate/Components/CommonFxLfo/CommonFxLfoRamps.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"

namespace Quorvane {

class UndoManager;
class MidiSyncManager;
class Mixer;
class SoundingVoiceVector;
}

namespace Quorvane::Testing {

class EffectRigOwner;

// The delay memory's fill patterns before an effect starts.
constexpr std::uint32_t kQuietNanWord = 0x7fc00000u;   // a quiet NaN float
constexpr std::uint32_t kLoudWord = 0x3f800000u;       // 1.0f
constexpr std::uint32_t kDenormalWord = 0x00000001u;   // the smallest subnormal

class EffectRig {
public:
    // Registers `algorithms` in order (registry indexes 1, 2, ...; 0 is the
    // bypass algorithm) and sets the insert slot to the first of them (or
    // leaves it Off when none is given).
    explicit EffectRig(std::vector<std::unique_ptr<EffectAlgorithmBase>> algorithms = {});
    template <class... Algorithms>
    static std::unique_ptr<EffectRig> Make()
    {
        std::vector<std::unique_ptr<EffectAlgorithmBase>> list;
        (list.push_back(std::make_unique<Algorithms>()), ...);
        return std::make_unique<EffectRig>(std::move(list));
    }
    ~EffectRig();
    EffectRig(const EffectRig&) = delete;
    EffectRig& operator=(const EffectRig&) = delete;

    // ----- The effect. -----

    // Registers one more algorithm; its registry index.
    int Register(std::unique_ptr<EffectAlgorithmBase> algorithm);
    // The insert's "Type" := registry index (0 = Off), as a user's edit:
    // the running slot fades the old effect out and the new one in.
    void SelectAlgorithm(int registryIndex);
    // The same by the algorithm's type number; false when not registered.
    bool SelectType(std::uint32_t typeNumber);
    void SwitchOff() { SelectAlgorithm(0); }
    int GetSelectedAlgorithm() const;
    // The effect's "Enable" (the slot fades).
    void SetEnabled(bool enabled);

    // The effect object the insert holds now (a new one after each
    // SelectAlgorithm).
    EffectBase& GetEffect() const;
    template <class T>
    T& GetEffectAs() const
    {
        return dynamic_cast<T&>(GetEffect());
    }
    DynamicInsertEffect& GetInsert() { return *mInsert; }

    // Sets a parameter by its child name on the effect (or a descendant, the
    // names joined by "|": "LFO|Frequency"), as a direct edit; false when
    // there is no such object.
    bool SetParameter(const char* path, std::int32_t value);
    bool SetParameter(const char* path, float value);
    // The parameter's integer value (0 when missing).
    std::int32_t GetParameter(const char* path) const;
    // Whether the object at `path` is enabled (available for editing); false
    // when there is no such object.
    bool IsParameterEnabled(const char* path) const;

    // Parents the insert under a root object with an undo manager of its
    // own, so that edits made with EditParameter are recorded as a user's
    // are; the manager. Calling it again gives the same manager.
    UndoManager& RecordUndo();
    // Sets a parameter as a user's edit (recorded for undo once RecordUndo
    // was called); false when there is no such object.
    bool EditParameter(const char* path, std::int32_t value);

    // The voice vector each block's computation is handed (as a sounding
    // performance's sub-rate pass hands it its voices), which modulations,
    // trigger sources and note-following settings read; null (the default):
    // none. The test owns the vector and keeps it alive while the rig runs.
    void SetVoices(SoundingVoiceVector* voices) { mVoices = voices; }
    SoundingVoiceVector* GetVoices() const { return mVoices; }

    // ----- Rendering. -----

    // Renders `input` block by block (a last partial block is padded with
    // zeros and cut from the output). `beforeBlock`, when given, is called
    // with the block number before each block's sub-rate pass.
    StereoSignal Render(const StereoSignal& input, const std::function<void(int block)>& beforeBlock = {});
    // `blocks` blocks of silence.
    StereoSignal RenderSilence(int blocks);
    // One block: 64 frames from `input` to `output` (different buffers).
    // Allocates nothing.
    void RenderBlock(const float* input, float* output);
    // `frames` (a multiple of 64) frames; allocates nothing.
    void RenderInto(const float* input, float* output, std::size_t frames);

    // Runs blocks of `input` (repeated when it runs out; silence when
    // empty) until the slot's fade is complete (fader On with fade 1, or Off
    // with fade 0) and the gains have settled (`extraBlocks` more blocks);
    // the blocks run. The output of the last block is kept (GetLastBlock).
    int WaitUntilSettled(const StereoSignal& input = {}, int extraBlocks = 8, int maxBlocks = 4000);
    bool IsSettled() const;
    const float* GetLastBlock() const { return mLastOutput.data(); }
    std::int64_t GetBlocksRun() const { return mBlocksRun; }

    // ----- The slot. -----

    // The effect slot the insert holds (-1 before its first block).
    int GetEffectSlotNumber() const;
    // The slot held, or slot 0 (which the first activation takes) before.
    EffectSlotFader& GetFader();
    EffectSlotBlock& GetBlock();
    const char* GetStateName();
    EffectSlotMeter GetMeter(std::size_t index);
    // The running DSP object (null while the slot runs none).
    EffectDspBase* GetDsp();
    template <class Dsp>
    Dsp* GetDspAs()
    {
        return dynamic_cast<Dsp*>(GetDsp());
    }
    // The parameter block in the control block (the last computed).
    const EffectBaseAudioRateParams* GetComputedParams();
    template <class Params>
    const Params& GetComputedParamsAs()
    {
        return *static_cast<const Params*>(GetComputedParams());
    }

    // Fills the whole delay memory of the slot (the one held, or the one the
    // first activation takes) with a word, or word i with pattern[i % size].
    // Call before the effect starts (or before switching) to show that it
    // never reads memory it did not write.
    void FillDelayMemory(std::uint32_t word);
    void FillDelayMemory(const std::vector<std::uint32_t>& pattern);
    void FillDelayMemoryWithNan() { FillDelayMemory(kQuietNanWord); }

    // ----- Tempo and the common effect LFOs. -----

    // The tempo of both performance slots ("System Tempo" for synced
    // effects), in BPM; the clocks advance once per block.
    void SetTempo(double beatsPerMinute);
    // The common effect LFO `lfo` (0, 1) of performance slot `slot` (the
    // rig's insert sounds in slot 0): its phase at the next block start and
    // its increment per frame; the rig advances it by 64 increments each
    // block (as the performance slot's audio does) unless `frozen`.
    void SetCommonFxLfo(int slot, int lfo, std::uint32_t phase, std::int32_t increment, bool frozen = false);
    CommonFxLfoRampSet& GetCommonFxLfoRamps();
    // The context's Mixer (its common LFO ramps are the effects' source).
    Mixer& GetMixer() { return *mMixer; }

    Context& GetContext() { return mContext; }
    EffectAlgorithmManager& GetAlgorithms() { return *mAlgorithms; }
    EffectSlotManager& GetSlots() { return *mSlots; }

private:
    void StepSubrate();
    void AdvanceCommonLfos();

    Context mContext;
    Context::ScopedInstall mInstall;
    EffectAlgorithmManager* mAlgorithms = nullptr;
    EffectSlotManager* mSlots = nullptr;
    Mixer* mMixer = nullptr;
    MidiSyncManager* mSync = nullptr;
    std::unique_ptr<EffectRigOwner> mOwner;
    std::unique_ptr<DynamicInsertEffect> mInsert;
    std::unique_ptr<ServerObject> mUndoRoot;
    SoundingVoiceVector* mVoices = nullptr;
    bool mActivationRequested = false;
    int mHeldSlot = -1;
    bool mLfoFrozen[CommonFxLfoRampSet::kSlotCount][CommonFxLfoRamps::kLfoCount] = {};
    bool mLfoSet = false;
    std::int64_t mBlocksRun = 0;
    std::vector<float> mSilence;
    std::vector<float> mScratch;
    std::vector<float> mLastOutput;
};

// A unit's DSP run directly: the parameter block and DSP built in a real
// fader of a registry holding only this algorithm (and the bypass one),
// started (Reset with the block's wet/dry gains) by the fader's Init block,
// and then Process called by the runner, block by block, on the parameter
// block the test writes (GetParams). The delay memory is not cleared unless
// the algorithm asks for it; FillDelayMemory before Start pre-fills it.
class EffectDspRunnerBase {
public:
    explicit EffectDspRunnerBase(std::unique_ptr<EffectAlgorithmBase> algorithm);
    virtual ~EffectDspRunnerBase();
    EffectDspRunnerBase(const EffectDspRunnerBase&) = delete;
    EffectDspRunnerBase& operator=(const EffectDspRunnerBase&) = delete;

    // Before Start: the control block's parameter block (copied at Start);
    // after: the fader's local copy the DSP reads (writable here).
    EffectBaseAudioRateParams& GetParamsBase();
    // Builds and resets the DSP (again on each call: a new start).
    void Start();
    // Reset of the running DSP with the current block's wet/dry gains (the
    // fader's reset).
    void Reset();
    bool IsStarted() const { return mStarted; }
    // Process on one block (64 frames); allocates nothing.
    void ProcessBlock(const float* input, float* output);
    // Whole blocks (a last partial one padded and cut).
    StereoSignal Process(const StereoSignal& input,
                         const std::function<void(int block)>& beforeBlock = {});
    void FillDelayMemory(std::uint32_t word);
    void FillDelayMemory(const std::vector<std::uint32_t>& pattern);
    EffectSlotFader& GetFader() { return *mFader; }
    // The running DSP (started first when it is not yet).
    EffectDspBase& GetDspBase();
    const EffectAlgorithmBase& GetAlgorithm() const;

private:
    EffectAlgorithmManager mAlgorithms;
    EffectSlotBlock mBlock;
    std::unique_ptr<EffectSlotFader> mFader;
    int mIndex = 0;
    bool mStarted = false;
};

template <class Algorithm, class Params, class Dsp>
class EffectDspRunner : public EffectDspRunnerBase {
public:
    EffectDspRunner() : EffectDspRunnerBase(std::make_unique<Algorithm>()) {}
    // For an algorithm built with arguments.
    explicit EffectDspRunner(std::unique_ptr<Algorithm> algorithm) : EffectDspRunnerBase(std::move(algorithm)) {}
    Params& GetParams() { return static_cast<Params&>(GetParamsBase()); }
    Dsp& GetDsp() { return static_cast<Dsp&>(GetDspBase()); }
};

} // namespace Quorvane::Testing
