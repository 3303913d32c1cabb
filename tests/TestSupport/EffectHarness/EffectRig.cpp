/*
 * Runs effect algorithms on test signals, block by block, in two ways. EffectRig builds a context
 * with its own registry, slots, mixer and sync, and puts one insert effect in it; each block runs
 * the sub-rate step first, then the audio of the slot that step reported, then the end-of-period
 * work. EffectDspRunnerBase leaves out the insert and the mixer: it drives one fader from one
 * parameter block, so a test can write the computed parameters itself. Both take interleaved
 * stereo and pad a signal to whole blocks.
 */
#include "TestSupport/EffectHarness/EffectRig.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "Engine/Context/FixedCostMutex.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "MIDI/MidiSyncManager.h"
#include "Storage/ParameterValue.h"
#include "Storage/UndoManager.h"
#include "Storage/UndoableAction.h"
#include "SubRate/Fx/FixedCostFreer.h"
#include "SubRate/Fx/InsertEffectSlotOwner.h"
#include "SubRate/Mixer/Mixer.h"

namespace Quorvane::Testing {

// The rig's rack: owns nothing, frees nothing, lets a cost failure switch
// "Enable" off (the budget is large enough that none happens).
class EffectRigOwner : public InsertEffectSlotOwner, public FixedCostFreer {
public:
    std::intptr_t GetOwnerContextValue() const override { return 0; }
    std::intptr_t GetContainerInfoValue() const override { return 0; }
    bool ReportsFailureToTrack() const override { return false; }
    bool ReportToTrack(const char*) override { return true; }
    FixedCostFreer* GetFixedCostFreer() override { return this; }
    void FreeFixedCost(int) override {}
};

namespace {

// The root of the insert's tree once a test records undo: the undo manager
// that a performance would give its edits.
class EffectRigUndoRoot : public ServerObject {
public:
    EffectRigUndoRoot() : ServerObject("") {}
    UndoManagerBase* GetUndoManager() override { return &mManager; }
    bool IsPerformanceActive() override { return true; }
    UndoManager& GetManager() { return mManager; }

private:
    UndoManager mManager{1000, 0, false};
};

// Counted in floats, not frames: left and right alternate, so frame f starts at index 2 * f.
constexpr std::size_t kBlockSamples = 2 * kEffectBlockFrames;
// Room for every effect slot of the engine at its largest fixed cost.
constexpr std::uint64_t kMixerBudget = std::uint64_t{1} << 40;

} // namespace

// With an empty list nothing is selected, and a test must register and select an algorithm before
// it calls GetEffect().
EffectRig::EffectRig(std::vector<std::unique_ptr<EffectAlgorithmBase>> algorithms)
    : mInstall(&mContext), mSilence(kBlockSamples, 0.0f), mScratch(kBlockSamples, 0.0f),
      mLastOutput(kBlockSamples, 0.0f)
{
    mAlgorithms = &EffectAlgorithmManager::Install(mContext);
    mSlots = &EffectSlotManager::Install(mContext);
    mMixer = &Mixer::Install(mContext);
    // A sync manager already in the context is shared; a second one is not added.
    mSync = mContext.GetComponent<MidiSyncManager>();
    if (mSync == nullptr)
        mSync = &mContext.GetComponents().Emplace<MidiSyncManager>();
    {
        // The budget is in place before the insert exists, so the first effect selected below
        // already finds it.
        std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
        mContext.GetSystemCost().SetBudgetSize(FixedCostKind::MIXER, kMixerBudget);
    }
    // The insert keeps being used with this raw owner pointer, so the owner is made first and the
    // destructor drops the insert explicitly.
    mOwner = std::make_unique<EffectRigOwner>();
    mInsert = std::make_unique<DynamicInsertEffect>("Insert", mOwner.get(), 0);
    // 0 stands for "none yet", so the first index above 0 wins: algorithms that land at 1, 2 and 3
    // leave 1 selected.
    int first = 0;
    for (auto& algorithm : algorithms) {
        const int index = Register(std::move(algorithm));
        if (first == 0)
            first = index;
    }
    if (first > 0)
        SelectAlgorithm(first);
}

// Takes things down in the reverse order of their use: deactivation, then the undo finder, then
// the tree, then the insert. Deactivate() is called only if a block was rendered, since the first
// block is what requests activation.
EffectRig::~EffectRig()
{
    Context::ScopedInstall scope(&mContext);
    if (mInsert != nullptr && mActivationRequested)
        mInsert->Deactivate();
    // The finder searches the tree under the undo root, so it is cleared before that tree is taken
    // apart. The insert belongs to mInsert and must leave the root's children before reset()
    // destroys it.
    if (mUndoRoot != nullptr) {
        UndoableAction::SetObjectFinder(nullptr);
        mUndoRoot->RemoveChildObjects(0, 1, false);
    }
    mInsert.reset();
}

// The root is made on the first call; later calls return the same manager with the history it has
// gathered. The finder set here stays until the destructor clears it.
UndoManager& EffectRig::RecordUndo()
{
    if (mUndoRoot == nullptr) {
        Context::ScopedInstall scope(&mContext);
        mUndoRoot = std::make_unique<EffectRigUndoRoot>();
        mUndoRoot->AddChildObject(mInsert.get());
        UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(mUndoRoot.get()));
    }
    return static_cast<EffectRigUndoRoot&>(*mUndoRoot).GetManager();
}

// Writes as an EDIT, where SetParameter writes DIRECT. Returns false when the path names nothing;
// throws through GetEffect() when the insert holds no effect.
bool EffectRig::EditParameter(const char* path, std::int32_t value)
{
    Context::ScopedInstall scope(&mContext);
    Object* object = GetEffect().FindObjectByPath(path);
    if (object == nullptr)
        return false;
    object->SetValue(ParameterValue(value), Object::EDIT);
    return true;
}

int EffectRig::Register(std::unique_ptr<EffectAlgorithmBase> algorithm)
{
    if (algorithm == nullptr)
        throw std::invalid_argument("EffectRig: null algorithm");
    // The type is read before the move, which leaves `algorithm` null.
    const std::uint32_t type = algorithm->GetTypeNumber();
    if (!mAlgorithms->Register(std::move(algorithm), false))
        throw std::invalid_argument("EffectRig: algorithm type registered twice");
    return mAlgorithms->FindIndexOfType(type);
}

// Takes the position in the registry, not the type number; SelectType translates from one to the
// other.
void EffectRig::SelectAlgorithm(int registryIndex)
{
    Context::ScopedInstall scope(&mContext);
    // Several rigs may live at once; "Effect Type" reads the process's
    // registry, which is this rig's while it works.
    EffectAlgorithmRegistry::SetInstance(mAlgorithms);
    mInsert->GetTypeParameter().SetValue(ParameterValue(std::int32_t{registryIndex}), Object::DIRECT);
}

// An unknown type returns false and leaves the current selection as it was.
bool EffectRig::SelectType(std::uint32_t typeNumber)
{
    const int index = mAlgorithms->FindIndexOfType(typeNumber);
    if (index < 0)
        return false;
    SelectAlgorithm(index);
    return true;
}

int EffectRig::GetSelectedAlgorithm() const { return mInsert->GetTypeParameter().GetIntValue(); }

void EffectRig::SetEnabled(bool enabled)
{
    Context::ScopedInstall scope(&mContext);
    GetEffect().GetEnableParameter().SetValue(ParameterValue(std::int32_t{enabled ? 1 : 0}), Object::DIRECT);
}

EffectBase& EffectRig::GetEffect() const
{
    EffectBase* effect = mInsert->GetEffect();
    if (effect == nullptr)
        throw std::logic_error("EffectRig: the insert holds no effect");
    return *effect;
}

// The literal picks the overload and so the type of the stored value: 1 goes here, 0.5f to the
// float form. A plain 0.5 is a double, which fits both equally and does not compile.
bool EffectRig::SetParameter(const char* path, std::int32_t value)
{
    Context::ScopedInstall scope(&mContext);
    Object* object = GetEffect().FindObjectByPath(path);
    if (object == nullptr)
        return false;
    object->SetValue(ParameterValue(value), Object::DIRECT);
    return true;
}

bool EffectRig::SetParameter(const char* path, float value)
{
    Context::ScopedInstall scope(&mContext);
    Object* object = GetEffect().FindObjectByPath(path);
    if (object == nullptr)
        return false;
    object->SetValue(ParameterValue(value), Object::DIRECT);
    return true;
}

// Gives 0 for a path that names nothing as well as for a parameter whose value is 0.
std::int32_t EffectRig::GetParameter(const char* path) const
{
    Object* object = GetEffect().FindObjectByPath(path);
    return object != nullptr ? object->GetValue().GetAsInt() : 0;
}

bool EffectRig::IsParameterEnabled(const char* path) const
{
    Object* object = GetEffect().FindObjectByPath(path);
    return object != nullptr && object->IsEnabled();
}

void EffectRig::StepSubrate()
{
    EffectAlgorithmRegistry::SetInstance(mAlgorithms);
    // Activation waits for the first block, so a test can choose the algorithm and set parameters
    // before the insert asks for a slot.
    if (!mActivationRequested) {
        mInsert->RequestActivation(0);
        mActivationRequested = true;
    }
    mSync->AdvanceBlock();
    mSlots->ProcessMixerSubRate();
    const int held = mInsert->ComputeSubrate(mVoices);
    // "No slot" becomes -1, so that the rest of the rig can test for `mHeldSlot >= 0`.
    mHeldSlot = held == DynamicInsertEffect::kNoEffectSlot ? -1 : held;
}

// Does nothing until SetCommonFxLfo has been called once. From then on each ramp not marked frozen
// moves on, including those no test has set; a frozen one skips EndBlock().
void EffectRig::AdvanceCommonLfos()
{
    if (!mLfoSet)
        return;
    CommonFxLfoRampSet& ramps = mMixer->GetCommonFxLfoRamps();
    for (int slot = 0; slot < CommonFxLfoRampSet::kSlotCount; ++slot) {
        for (int lfo = 0; lfo < CommonFxLfoRamps::kLfoCount; ++lfo) {
            if (!mLfoFrozen[slot][lfo])
                ramps.slot[slot].lfo[lfo].EndBlock();
        }
    }
}

// One whole block of kBlockSamples floats each way. The buffers must not overlap, as the path
// without a slot copies with memcpy.
void EffectRig::RenderBlock(const float* input, float* output)
{
    // Several rigs may live at once: each works in its own context.
    Context::ScopedInstall scope(&mContext);
    StepSubrate();
    // While the insert holds no slot, the input passes through unchanged.
    if (mHeldSlot >= 0)
        mSlots->ProcessSlot(mHeldSlot, input, output);
    else
        std::memcpy(output, input, kBlockSamples * sizeof(float));
    std::memcpy(mLastOutput.data(), output, kBlockSamples * sizeof(float));
    // The LFO ramps and the block count move only after the audio, so a phase set by a test is the
    // one its next block works with.
    mSlots->EndPeriod();
    AdvanceCommonLfos();
    mContext.GetSubrateBlockCount().Advance();
    ++mBlocksRun;
}

// Renders whole blocks only: with 2 * kEffectBlockFrames + 5 frames, two blocks run and the last 5
// frames of `output` stay untouched.
void EffectRig::RenderInto(const float* input, float* output, std::size_t frames)
{
    for (std::size_t f = 0; f + kEffectBlockFrames <= frames; f += kEffectBlockFrames)
        RenderBlock(input + 2 * f, output + 2 * f);
}

// Rounds up to whole blocks and cuts the result back to the input's length. One frame more than a
// block runs two blocks, so the rig has moved on by the padding too, and two calls with odd
// lengths differ from one joined call. `beforeBlock` gets an index that restarts at 0 in each
// call.
StereoSignal EffectRig::Render(const StereoSignal& input, const std::function<void(int block)>& beforeBlock)
{
    const std::size_t frames = FrameCount(input);
    const std::size_t blocks = (frames + kEffectBlockFrames - 1) / kEffectBlockFrames;
    StereoSignal padded(blocks * kBlockSamples, 0.0f);
    std::copy(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(2 * frames), padded.begin());
    StereoSignal output(padded.size(), 0.0f);
    for (std::size_t b = 0; b < blocks; ++b) {
        if (beforeBlock)
            beforeBlock(static_cast<int>(b));
        RenderBlock(padded.data() + b * kBlockSamples, output.data() + b * kBlockSamples);
    }
    output.resize(2 * frames);
    return output;
}

StereoSignal EffectRig::RenderSilence(int blocks)
{
    // A negative count becomes 0 before the cast; as std::size_t it would wrap to a huge number.
    return Render(Silence(static_cast<std::size_t>(std::max(blocks, 0)) * kEffectBlockFrames));
}

// Settled means that the fade has reached its end in either direction, so a slot that has gone
// fully "Off" counts too.
bool EffectRig::IsSettled() const
{
    if (mHeldSlot < 0)
        return false;
    const EffectSlotFader& fader = mSlots->GetFader(mHeldSlot);
    const char* state = fader.GetStateName();
    return (std::strcmp(state, "On") == 0 && fader.GetFade() == 1.0) ||
           (std::strcmp(state, "Off") == 0 && fader.GetFade() == 0.0);
}

// Repeats the input's whole blocks for as long as needed; a partial block at its end is not used,
// and an input shorter than one block gives silence. Returns the blocks run, extra ones included:
// settling after 12 with 3 extra gives 15.
int EffectRig::WaitUntilSettled(const StereoSignal& input, int extraBlocks, int maxBlocks)
{
    const std::size_t blocksInInput = input.size() / kBlockSamples;
    std::size_t cursor = 0;
    auto next = [&]() -> const float* {
        if (blocksInInput == 0)
            return mSilence.data();
        const float* block = input.data() + (cursor % blocksInInput) * kBlockSamples;
        ++cursor;
        return block;
    };
    int run = 0;
    // Runs at least one block, even if the slot is settled already. Reaching `maxBlocks` ends the
    // wait without an error, so a caller that needs certainty asks IsSettled() afterwards.
    do {
        RenderBlock(next(), mScratch.data());
        ++run;
    } while (!IsSettled() && run < maxBlocks);
    for (int i = 0; i < extraBlocks; ++i, ++run)
        RenderBlock(next(), mScratch.data());
    return run;
}

int EffectRig::GetEffectSlotNumber() const { return mHeldSlot; }

// Falls back to slot 0 while no slot is held, so the getters built on this do not index with -1.
EffectSlotFader& EffectRig::GetFader() { return mSlots->GetFader(mHeldSlot >= 0 ? mHeldSlot : 0); }

EffectSlotBlock& EffectRig::GetBlock() { return mSlots->GetBlock(mHeldSlot >= 0 ? mHeldSlot : 0); }

const char* EffectRig::GetStateName() { return GetFader().GetStateName(); }

EffectSlotMeter EffectRig::GetMeter(std::size_t index) { return GetFader().GetMeter(index); }

EffectDspBase* EffectRig::GetDsp() { return GetFader().GetDsp(); }

const EffectBaseAudioRateParams* EffectRig::GetComputedParams() { return GetBlock().GetParams(); }

void EffectRig::FillDelayMemory(std::uint32_t word)
{
    std::uint32_t* memory = GetFader().GetDelayMemory();
    std::fill(memory, memory + EffectSlotFader::kDelayMemoryWords, word);
}

// Repeats the pattern over the whole memory: with three words, memory[4] gets pattern[1]. An empty
// pattern returns early, as the modulo would divide by zero.
void EffectRig::FillDelayMemory(const std::vector<std::uint32_t>& pattern)
{
    if (pattern.empty())
        return;
    std::uint32_t* memory = GetFader().GetDelayMemory();
    for (std::uint32_t i = 0; i < EffectSlotFader::kDelayMemoryWords; ++i)
        memory[i] = pattern[i % pattern.size()];
}

void EffectRig::SetTempo(double beatsPerMinute)
{
    mSync->SetSlotTempo(0, beatsPerMinute);
    mSync->SetSlotTempo(1, beatsPerMinute);
}

void EffectRig::SetCommonFxLfo(int slot, int lfo, std::uint32_t phase, std::int32_t increment, bool frozen)
{
    if (slot < 0 || slot >= CommonFxLfoRampSet::kSlotCount || lfo < 0 || lfo >= CommonFxLfoRamps::kLfoCount)
        throw std::out_of_range("EffectRig: no such common effect LFO");
    CommonFxLfoRamp& ramp = mMixer->GetCommonFxLfoRamps().slot[slot].lfo[lfo];
    ramp.phase = phase;
    ramp.increment = increment;
    mLfoFrozen[slot][lfo] = frozen;
    // Switches on AdvanceCommonLfos() for the rest of the rig's life.
    mLfoSet = true;
}

CommonFxLfoRampSet& EffectRig::GetCommonFxLfoRamps() { return mMixer->GetCommonFxLfoRamps(); }

// ----- EffectDspRunnerBase -----

EffectDspRunnerBase::EffectDspRunnerBase(std::unique_ptr<EffectAlgorithmBase> algorithm)
{
    const std::uint32_t type = algorithm->GetTypeNumber();
    // Type 0 is not registered here: the argument is dropped and mIndex keeps its initial value.
    if (type != 0) {
        mAlgorithms.Register(std::move(algorithm), false);
        mIndex = mAlgorithms.FindIndexOfType(type);
    }
    mFader = std::make_unique<EffectSlotFader>(0, mAlgorithms);
    mBlock.SetAlgorithm(mAlgorithms.GetAlgorithm(static_cast<std::size_t>(mIndex)));
    mBlock.header.soundingIndex = 0;
    // Fully wet unless the test says otherwise.
    mBlock.GetParams()->wetGain = 1.0f;
    mBlock.GetParams()->dryGain = 0.0f;
    // The largest Q31 number, 1 - 2^-31, since 1.0 itself does not fit. The float and fixed-point
    // gains are set alike.
    mBlock.GetParams()->wetGainQ31 = 0x7fffffff;
    mBlock.GetParams()->dryGainQ31 = 0;
}

EffectDspRunnerBase::~EffectDspRunnerBase() = default;

const EffectAlgorithmBase& EffectDspRunnerBase::GetAlgorithm() const
{
    return mAlgorithms.GetAlgorithm(static_cast<std::size_t>(mIndex));
}

// Before Start() this is the runner's block, afterwards the fader's copy that the effect works
// from. A reference taken before a start therefore no longer reaches the parameters in use; fetch
// it again.
EffectBaseAudioRateParams& EffectDspRunnerBase::GetParamsBase()
{
    if (mStarted)
        return const_cast<EffectBaseAudioRateParams&>(*mFader->GetParams());
    return *mBlock.GetParams();
}

// Feeds silent blocks until the fader has an effect and has left "Init" and "ClrDly", then leaves
// it ready for direct calls. Throws if 1000 blocks are not enough.
void EffectDspRunnerBase::Start()
{
    if (mStarted) {
        // A new start keeps the block as the test last wrote it.
        mFader->GetParams()->CopyInto(mBlock.GetParams());
        mFader->Reset();
        mStarted = false;
    }
    if (!mBlock.header.enabled) {
        mBlock.header.enabled = true;
        ++mBlock.header.generation;
    }
    mFader->StartUse(mBlock);
    alignas(16) float silence[kBlockSamples] = {};
    alignas(16) float scratch[kBlockSamples];
    for (int blocks = 0; blocks < 1000; ++blocks) {
        ++mBlock.header.stamp;
        mFader->ProcessBlock(mBlock, silence, scratch);
        const char* state = mFader->GetStateName();
        if (mFader->GetDsp() != nullptr && std::strcmp(state, "Init") != 0 && std::strcmp(state, "ClrDly") != 0) {
            mStarted = true;
            return;
        }
    }
    throw std::logic_error("EffectDspRunner: the slot did not start the algorithm");
}

EffectDspBase& EffectDspRunnerBase::GetDspBase()
{
    if (!mStarted)
        Start();
    return *mFader->GetDsp();
}

// Sets the smoothed gains straight to their targets, so the next block does not glide from the old
// ones. A runner not yet started is only started.
void EffectDspRunnerBase::Reset()
{
    if (!mStarted) {
        Start();
        return;
    }
    EffectDspBase* dsp = mFader->GetDsp();
    const EffectBaseAudioRateParams& params = *mFader->GetParams();
    dsp->smoothedWetGain = params.wetGain;
    dsp->smoothedDryGain = params.dryGain;
    dsp->Reset(*mFader);
}

// Calls the effect itself rather than the fader's ProcessBlock(), which is used only while
// starting.
void EffectDspRunnerBase::ProcessBlock(const float* input, float* output)
{
    if (!mStarted)
        Start();
    mFader->GetDsp()->Process(*mFader, input, output);
}

StereoSignal EffectDspRunnerBase::Process(const StereoSignal& input, const std::function<void(int block)>& beforeBlock)
{
    const std::size_t frames = FrameCount(input);
    const std::size_t blocks = (frames + kEffectBlockFrames - 1) / kEffectBlockFrames;
    StereoSignal padded(blocks * kBlockSamples, 0.0f);
    std::copy(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(2 * frames), padded.begin());
    StereoSignal output(padded.size(), 0.0f);
    for (std::size_t b = 0; b < blocks; ++b) {
        // On a runner not yet started, the call for block 0 comes before Start(), so what it
        // writes through GetParamsBase() lands in mBlock and is handed over at the start.
        if (beforeBlock)
            beforeBlock(static_cast<int>(b));
        ProcessBlock(padded.data() + b * kBlockSamples, output.data() + b * kBlockSamples);
    }
    output.resize(2 * frames);
    return output;
}

void EffectDspRunnerBase::FillDelayMemory(std::uint32_t word)
{
    std::uint32_t* memory = mFader->GetDelayMemory();
    std::fill(memory, memory + EffectSlotFader::kDelayMemoryWords, word);
}

void EffectDspRunnerBase::FillDelayMemory(const std::vector<std::uint32_t>& pattern)
{
    if (pattern.empty())
        return;
    std::uint32_t* memory = mFader->GetDelayMemory();
    for (std::uint32_t i = 0; i < EffectSlotFader::kDelayMemoryWords; ++i)
        memory[i] = pattern[i % pattern.size()];
}

} // namespace Quorvane::Testing
