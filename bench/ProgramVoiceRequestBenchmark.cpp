// The cost of a note through a program on the sub-rate pass: a note-on and
// its note-off through the voice allocator, which asks a `Program` for its
// voice request (BuildVoiceRequest: unison count and chord mode from their
// modulated values, the patch's template voice, its copies from the
// initial-state pool with note offset, velocity scale, unison place, random
// value and seed) and then starts, releases and frees the voices on the
// product's patch (ProgramPatchTessal8 of VoiceModelTessal8, active, its
// default settings with one velocity zone playing a looped sine of a test
// bank whose start cache is loaded). The program plays a three-note chord
// ("Chord Mode" on, offsets 0, 4 and 7) with 1 and with 16 unison voices:
// 3 and 48 voices per note.
//
// Next to it, in the same run, the voice allocator's own rig (its trivial
// program and a patch whose voice operations do nothing) for 1 and 16
// voices per note, as the allocator benchmark measures it, and for the same
// 3 and 48 voices the program's notes take. Both go through the same loop;
// the product's voices also leave start-cache holds and releases for the
// control side, which run untimed every few notes. The notes run on the
// thread recorded as the engine's block runner, so those posts take the
// audio threads' lock-free rings as on the sub-rate pass. And the voice
// request alone (built, then given back before any voice starts), the program's
// against the trivial program's for the same voices.
// Run it with repetitions and random interleaving on a shared machine, e.g.
// `build/bench/ProgramVoiceRequestBenchmark --benchmark_repetitions=5
// --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true`.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>

#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/MultiSampleKeyZoneBase.h"
#include "Bank/PCM/PcmDynamicHeap.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Bank/PCM/SampleBase.h"
#include "Bank/PCM/SampleDataSourceBase.h"
#include "Bank/Program.h"
#include "Engine/Context/AudioThreadRegistry.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/SubrateTaskQueue.h"
#include "Engine/Context/SystemCost.h"
#include "Engine/Voice/TimbreVoiceAllocator.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoicePool.h"
#include "MIDI/Chord.h"
#include "MIDI/RelativeNote.h"
#include "Products/Tessal8/MainLib/ProgramPatchTessal8.h"
#include "Products/Tessal8/MainLib/VoiceModelTessal8.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/PoolObjectLoader.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZoneList.h"
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZone.h"
#include "SubRate/VoiceModels/DynamicProgramPatch.h"
#include "SubRate/VoiceModels/PatchSlotManager.h"
#include "SubRate/VoiceModels/VoiceModelManager.h"
#include "System/FileSystem.h"
#include "TrivialVoiceProgram.h"

namespace {

using namespace Quorvane;

// As the allocator benchmark: a pool of 64 voices.
constexpr int kVoices = 64;
constexpr int kChordOffsets[] = {0, 4, 7};
constexpr int kChordNotes = static_cast<int>(std::size(kChordOffsets));
// The tasks the control side's ring takes before it refuses more, with room
// to spare.
constexpr int kTaskRingRoom = static_cast<int>(SubrateTaskQueue::kRingSize) / 2;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// A program with the product's patch in a context holding what the patch
// and the allocator use: the voice-model manager with VoiceModelTessal8, the
// patch slots, the initial-state pool (twice the voices, as the allocator's
// rig has it), the voice pool with its vector storage and a synchronous
// pool loader for the sample's start cache.
class ProgramRun {
public:
    static constexpr std::uint8_t kOwner = 2;
    static constexpr std::uint16_t kBank = 16;

    explicit ProgramRun(int unison) : mInstall(&mContext), mUnison(unison)
    {
        char pattern[] = "/tmp/program-voice-request-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            return;
        mFolder = pattern;
        FileSystem::GetInstance()->SetRootPath(mFolder);
        PcmDynamicHeap::GetInstance()->CreatePool(4 << 20);
        QuorvaneTools::BankContent design;
        design.owner = kOwner;
        design.bankNumber = kBank;
        QuorvaneTools::SampleContent sine;
        sine.frames = 4800;
        sine.loopStart = 1200;
        sine.startCacheBytes = 16384;
        design.samples = {sine};
        design.multisamples = {{"Sine", {QuorvaneTools::KeyZoneContent{0}}, 0}};
        QuorvaneTools::WrittenBank written;
        std::string error;
        if (!QuorvaneTools::WriteBank(mFolder, design, QuorvaneTools::Damage::None, &written, &error) ||
            !SampleBankManager::GetInstance()->LoadBank(written.indexPath))
            return;
        mBankLoaded = true;
        const Uuid uuid(QuorvaneTools::BankIdentifier(kOwner, kBank, 2, 0));
        mMultiSample = MultiSampleSetVelocityZone::ResolveMultiSample(uuid);
        if (mMultiSample == nullptr)
            return;
        SampleBase* sample = mMultiSample->GetKeyZone(0)->GetSample();
        mCacheHeld = sample->GetDataSource()->AcquireStartCache(sample->GetStartOffset(0), false, 2, nullptr);
        if (!mCacheHeld || !sample->GetDataSource()->IsStartCacheLoaded(sample->GetStartOffset(0), false))
            return;

        VoiceModelManager& manager = mContext.GetComponents().Emplace<VoiceModelManager>();
        mContext.GetComponents().Emplace<PatchSlotManager>();
        mStates = &mContext.GetComponents().Emplace<VoiceInitialStatePool>(2 * kVoices);
        mPool = &mContext.GetComponents().Emplace<VoicePool>(mContext.GetSubrateBlockCount(), *mStates, kVoices);
        manager.RegisterVoiceModel(std::make_unique<VoiceModelTessal8>());
        manager.AllocateVectorStorage(*mPool);
        mContext.GetSystemCost().SetBudgetSize(FixedCostKind::SYNTHESIS, 1u << 30);
        DynamicMultiSampleSetVelocityZoneList::Install();
        mZoneListInstalled = true;

        mProgram = std::make_unique<Program>();
        Program::PatchList& patches = mProgram->GetPatches();
        if (patches.CreateChildObject(-1, 1, Object::DIRECT) != 1)
            return;
        mSlot = patches.GetSlot(0);
        mSlot->GetTypeParameter().SetValue(Int(manager.FindVoiceModelIndex(VoiceModelTessal8::kTypeNumber)),
                                           Object::DIRECT);
        mPatch = dynamic_cast<ProgramPatchTessal8*>(mSlot->GetPatch());
        if (mPatch == nullptr)
            return;
        MultiSampleSet::VelocityLayers& layers = mPatch->GetOscillator().GetMultiSampleSet().GetVelocityLayers();
        layers.CreateChildObject(-1, 1, Object::DIRECT);
        auto* zone = dynamic_cast<MultiSampleSetVelocityZone*>(
            DynamicMultiSampleSetVelocityZoneList::GetZone(layers, 0)->GetZone());
        if (zone == nullptr)
            return;
        zone->GetMultiSampleParameter().SetValue(ParameterValue(uuid), Object::DIRECT);

        VoiceAssignmentSettings& assign = mProgram->GetVoiceAssign();
        Chord& chord = assign.GetChord();
        if (chord.CreateChildObject(-1, kChordNotes, Object::DIRECT) != kChordNotes)
            return;
        for (int i = 0; i < kChordNotes; ++i)
            static_cast<RelativeNote*>(chord.GetChildObject(i))->GetNoteOffset().SetValue(Int(kChordOffsets[i]),
                                                                                         Object::DIRECT);
        assign.GetChordMode().SetValue(Int(1), Object::DIRECT);
        assign.GetNumUnisonVoices().SetValue(Int(unison), Object::DIRECT);

        // Activation as a track runs it: the task, the request from the
        // patch's synthesis thread, the commit on the control side.
        mSlot->ActivateSlot(false);
        for (int block = 0; block < 16 && mPatch->GetActivationState() != DelayedActivationBase::RUNNING; ++block) {
            mContext.DrainSubrateTasks();
            mContext.GetSubrateBlockCount().Advance();
            mPatch->StepActivation(mPatch->GetSynthesisThread());
        }
        mAllocator = std::make_unique<TimbreVoiceAllocator>(*mPool, *mStates);
        mAllocator->SetProgram(mProgram.get());
    }
    ~ProgramRun()
    {
        if (mAllocator)
            mAllocator->StopAllVoices();
        if (mSlot != nullptr) {
            mSlot->DeactivateSlot();
            mContext.DrainSubrateTasks();
        }
        mAllocator.reset();
        mProgram.reset();
        mContext.DrainSubrateTasks();
        if (mZoneListInstalled)
            DynamicMultiSampleSetVelocityZoneList::Uninstall();
        if (mCacheHeld) {
            SampleBase* sample = mMultiSample->GetKeyZone(0)->GetSample();
            sample->GetDataSource()->ReleaseStartCache(sample->GetStartOffset(0), false);
        }
        if (mBankLoaded)
            SampleBankManager::GetInstance()->DeleteBank(GetSampleBankKey(kOwner, kBank), {});
        FileSystem::GetInstance()->SetRootPath("");
        if (!mFolder.empty())
            std::filesystem::remove_all(mFolder);
    }

    // True when the patch runs and one note sounds every voice of the chord
    // and the unison on the product's patch, none left after its note-off
    // and the freeing.
    bool IsComplete()
    {
        if (!mAllocator || mPatch->GetActivationState() != DelayedActivationBase::RUNNING)
            return false;
        constexpr int kKey = 60;
        mAllocator->NoteOn(0, kKey, 100);
        const std::size_t expected = static_cast<std::size_t>(mUnison * kChordNotes);
        bool complete = mPool->CountSoundingVoices() == expected;
        int perNote[kChordNotes] = {};
        for (std::size_t i = 0; i < mPool->GetVoiceCount(); ++i) {
            const Voice& voice = mPool->GetVoice(i);
            if (voice.GetPatch() != mPatch)
                continue;
            for (int n = 0; n < kChordNotes; ++n)
                if (voice.GetNote() == kKey + kChordOffsets[n])
                    ++perNote[n];
        }
        for (int n = 0; n < kChordNotes; ++n)
            complete = complete && perNote[n] == mUnison;
        mAllocator->NoteOff(kKey, 64);
        mAllocator->StopAllVoices();
        RunControlTasks();
        return complete && mPool->CountSoundingVoices() == 0;
    }

    // Tasks the control side's rings refused so far.
    std::uint64_t GetDroppedTasks()
    {
        const SubrateTaskQueue& queue = mContext.GetSubrateTaskQueue();
        return queue.GetDroppedCount() + queue.GetAudioRefusedCount();
    }

    // The calling thread runs the notes as the engine's block runner does
    // (its posts take the audio threads' lock-free rings), or no longer.
    void RunAsBlockRunner(bool running)
    {
        AudioThreadRegistry& registry = mContext.GetAudioThreadRegistry();
        registry.RecordBlockRunner();
        registry.SetRunning(running);
    }

    TimbreVoiceAllocator& GetAllocator() { return *mAllocator; }
    Program& GetProgram() { return *mProgram; }
    VoiceInitialStatePool& GetInitialStates() { return *mStates; }
    void RunControlTasks() { mContext.DrainSubrateTasks(); }

private:
    Context mContext;
    Context::ScopedInstall mInstall;
    SynchronousPoolObjectLoader mLoader;
    DynamicObjectPoolManager& mPoolManager =
        mContext.GetComponents().Emplace<DynamicObjectPoolManager>(mContext.GetObjectTreeLock(), mLoader);
    const int mUnison;
    std::string mFolder;
    bool mBankLoaded = false;
    bool mZoneListInstalled = false;
    const MultiSampleBase* mMultiSample = nullptr;
    bool mCacheHeld = false;
    VoiceInitialStatePool* mStates = nullptr;
    VoicePool* mPool = nullptr;
    std::unique_ptr<Program> mProgram;
    DynamicProgramPatch* mSlot = nullptr;
    ProgramPatchTessal8* mPatch = nullptr;
    std::unique_ptr<TimbreVoiceAllocator> mAllocator;
};

// The program with the product's patch; the argument is the unison count.
void BM_ProgramChordNoteOnOff(benchmark::State& state)
{
    auto run = std::make_unique<ProgramRun>(static_cast<int>(state.range(0)));
    if (!run->IsComplete()) {
        state.SkipWithError("ERROR: the patch did not activate, or a note did not sound every chord and unison "
                            "voice on the product's patch, or voices were left after its note-off");
        return;
    }
    // Every voice start and free posts a start-cache hold or release for the
    // control side, which runs them between blocks; here they run, untimed,
    // before the task ring could fill.
    const int tasksPerNote = 2 * static_cast<int>(state.range(0)) * kChordNotes;
    const int period = std::max(1, kTaskRingRoom / tasksPerNote);
    const std::uint64_t dropped = run->GetDroppedTasks();
    // The notes on the sub-rate pass, where the engine runs them; the control
    // side's tasks off it.
    run->RunAsBlockRunner(true);
    Bench::RunNoteOnOff(state, run->GetAllocator(), period, [&run] {
        run->RunAsBlockRunner(false);
        run->RunControlTasks();
        run->RunAsBlockRunner(true);
    });
    run->RunAsBlockRunner(false);
    if (run->GetDroppedTasks() != dropped)
        state.SkipWithError("ERROR: the control side's task ring refused tasks of the voices");
}
BENCHMARK(BM_ProgramChordNoteOnOff)->ArgName("unison")->Arg(1)->Arg(16);

// The allocator's trivial program; the argument is the voices per note.
void BM_TrivialNoteOnOff(benchmark::State& state)
{
    Bench::TrivialVoiceSetup setup(kVoices, static_cast<int>(state.range(0)));
    Bench::RunNoteOnOff(state, setup.allocator);
}
BENCHMARK(BM_TrivialNoteOnOff)->ArgName("voices")->Arg(1)->Arg(3)->Arg(16)->Arg(48);

// The voice request alone, as the allocator takes it and gives it back
// before it starts any voice: BuildVoiceRequest for one note-on, then the
// states back to the pool; the program's (argument: the unison count) and
// the trivial program's (argument: the voices per note).
template <class Request>
void RunVoiceRequest(benchmark::State& state, VoiceProgram& program, VoiceInitialStatePool& states, Request&& check)
{
    int note = 0;
    for (auto _ : state) {
        VoiceRequest request(states);
        const bool built = program.BuildVoiceRequest(
            MidiMessage(MidiMessage::kNoteOn, static_cast<std::uint8_t>(note), 100), request);
        benchmark::DoNotOptimize(built);
        check(request);
        note = (note + 1) & 0x7F;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ProgramVoiceRequest(benchmark::State& state)
{
    const int unison = static_cast<int>(state.range(0));
    auto run = std::make_unique<ProgramRun>(unison);
    if (!run->IsComplete()) {
        state.SkipWithError("ERROR: the patch did not activate, or a note did not sound every chord and unison "
                            "voice on the product's patch, or voices were left after its note-off");
        return;
    }
    bool complete = true;
    RunVoiceRequest(state, run->GetProgram(), run->GetInitialStates(), [&complete, unison](VoiceRequest& request) {
        complete = complete && request.voiceTotal == unison * kChordNotes;
    });
    if (!complete)
        state.SkipWithError("ERROR: a request did not hold every chord and unison voice");
}
BENCHMARK(BM_ProgramVoiceRequest)->ArgName("unison")->Arg(1)->Arg(16);

void BM_TrivialVoiceRequest(benchmark::State& state)
{
    Bench::TrivialVoiceSetup setup(kVoices, static_cast<int>(state.range(0)));
    RunVoiceRequest(state, setup.program, setup.states, [](VoiceRequest&) {});
}
BENCHMARK(BM_TrivialVoiceRequest)->ArgName("voices")->Arg(3)->Arg(48);

} // namespace

BENCHMARK_MAIN();
