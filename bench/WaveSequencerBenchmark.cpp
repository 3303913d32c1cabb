// The wave sequencer's sub-rate pass for the product's 64 voices: 32
// wave-sequence notes (two voices each) of one QX5WaveSequencer with its six
// default lanes (Sample, Pitch, Shape, Gate, Step Sequencer, Volume), the
// timing lane in Tempo mode at 120 BPM with Tempo crossfades (eight "1/16"
// steps, each crossfading over a "1/32" centred on its boundary), every value
// lane with steps of its own (the Shape lane's of four shapes). The Sample
// lane's steps play four multisamples of a user bank written into a
// temporary folder by the sample-bank writer: every step change starts the
// new step's sample on the note's other voice through
// PcmOsc::StartWithOverrides (the start cache's hold and release posted to
// the context's sub-rate task queue from the audio side).
//
// The pass is the per-note pool's slot step (RunSlotStep) as the engine's
// block schedule runs it: every iteration is one period of the schedule
// (ProcessPeriod, the MIDI sync manager advancing the slot clock, the
// calling thread recorded as the sub-rate thread), and only the slot step
// is timed (manual time). Between periods, untimed, the control side drains
// the task queue, as the "Edit Transaction" thread does.
//
// - WaveSequencerPass: the average block (step changes at the rate the
//   tempo gives them: one every 93.75 blocks).
// - WaveSequencerAllNotesStepBlock: the block in which every note changes
//   step (the notes started together, so they step together); the blocks in
//   between run untimed.
// - ModulatedParameterReads: the reference, the bare modulated-value reads
//   (GetRoundedModulatedValue, as bench/ModulatedValueBenchmark.cpp reads
//   them) of the parameters a note's pass can read, once each for every
//   note on its own voice vector: every int parameter of the sequencer, its
//   lane slots, lanes and sequence controls, and of the one step each lane
//   plays.
//
// Every figure is manual time (steady clock around the timed part).
// Counters: `block_us` is the mean time per iteration in microseconds,
// `block_share_pct` its share of the 1333 µs block (64 frames at 48 kHz),
// `median_us` the median iteration (robust against preemption on a loaded
// machine), `sample_starts` the voices whose sample started in the timed
// block (32: every note's new step) and `refused_posts` the task posts the
// audio side's ring refused (0).
// Run it pinned to one core, e.g.
// `taskset -c 6 build/bench/WaveSequencerBenchmark --benchmark_repetitions=3`.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/MultiSampleKeyZoneBase.h"
#include "Bank/PCM/PcmDynamicHeap.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Bank/PCM/SampleBase.h"
#include "Bank/PCM/SampleDataSourceBase.h"
#include "Bank/PCM/StreamingManager.h"
#include "Bank/PCM/ZarnUuid.h"
#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineStages.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoicePool.h"
#include "MIDI/MidiMessage.h"
#include "MIDI/MidiSyncManager.h"
#include "Parameter/ModulatableIntParameterBase.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/DynamicSizeObjectGroup.h"
#include "Storage/PoolObjectLoader.h"
#include "Storage/Uuid.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZoneList.h"
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/PcmOsc.h"
#include "SubRate/Components/PcmOsc/WaveSequenceVelocityZone.h"
#include "SubRate/Components/RhythmicStepGenerator/PitchLane.h"
#include "SubRate/Components/RhythmicStepGenerator/PulseWidthLane.h"
#include "SubRate/Components/RhythmicStepGenerator/QX5Lane.h"
#include "SubRate/Components/RhythmicStepGenerator/RegisterRhythmicStepGeneratorLanes.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneFactory.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepListMapPool.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"
#include "SubRate/Components/RhythmicStepGenerator/ShapeLane.h"
#include "SubRate/Components/RhythmicStepGenerator/StepSeqLane.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Components/RhythmicStepGenerator/ValueLaneTypeParameterDescriptor.h"
#include "SubRate/Components/RhythmicStepGenerator/VolumeLane.h"
#include "SubRate/Components/WaveSequencer/QX5WaveSequencer.h"
#include "SubRate/Components/WaveSequencer/RegisterWaveSequencerZoneContent.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerZoneContent.h"
#include "System/FileSystem.h"
#include "IterationTimes.h"
#include "WaveSequenceBenchPatch.h"

namespace {

using namespace Quorvane;

constexpr int kNotes = 32;
constexpr int kVoices = 2 * kNotes;
constexpr int kSlot = 0;
constexpr double kTempo = 120.0;
constexpr double kBlockMicroseconds = 1e6 * 64 / 48000.0;
constexpr int kTimingSteps = 8;
constexpr int kValueSteps = 4;
constexpr int kMultiSamples = 4;
constexpr std::uint8_t kOwner = 2;
constexpr std::uint16_t kBank = 17;
// "Note Length" list positions: "1/16" (6 ticks) and "1/32" (3 ticks).
constexpr int kSixteenth = 6;
constexpr int kThirtySecond = 3;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

void Set(Object& parameter, int value)
{
    parameter.SetValue(Int(value), Object::DIRECT);
}

// `count` fresh steps in `lane`'s list, all played in a loop without end.
template <class Lane>
void BuildSteps(Lane& lane, int count)
{
    DynamicSizeObjectGroupBase* steps = lane.GetStepList();
    if (steps->GetNumChildren() > 0)
        steps->DeleteChildObject(0, steps->GetNumChildren(), Object::DIRECT);
    steps->CreateChildObjectsDirectly(0, count);
    SequenceControl& control = lane.GetSequenceControl();
    if (SequenceControlStepIndex* end = control.GetEndStepIndex())
        Set(*end, count - 1);
    Set(control.GetLoopEndStepIndex(), count - 1);
    Set(control.GetLoopRepeatCount(), SequenceControl::kEndlessRepeatCount);
}

// The engine's performance stage as far as the wave sequence goes: its
// sub-rate pass is the per-note pool's slot step, timed.
class SlotStepStage : public SoundingTrackStage {
public:
    explicit SlotStepStage(WaveSequencerSubRateParamsPool& notes) : mNotes(notes) {}

    void ProcessPreSubRate() override {}
    void ProcessPatchesBeforeEvents() override {}
    void HandleMidiMessage(const MidiMessageContext&, const MidiMessage&) override {}
    void ProcessSubRate() override
    {
        const auto start = std::chrono::steady_clock::now();
        mNotes.RunSlotStep(kSlot);
        mSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    void ProcessPatchesAfterSubRate() override {}
    void DealTracks() override {}
    void ProcessSynthesisPhase(int, int) override {}
    void ProcessMixer() override {}
    void CheckSlotFlags() override {}

    double GetSeconds() const { return mSeconds; }

private:
    WaveSequencerSubRateParamsPool& mNotes;
    double mSeconds = 0.0;
};

// Everything the runs share, built once on the control side.
class WaveSequenceWorld {
public:
    WaveSequenceWorld() = default;
    ~WaveSequenceWorld() { TearDown(); }
    WaveSequenceWorld(const WaveSequenceWorld&) = delete;
    WaveSequenceWorld& operator=(const WaveSequenceWorld&) = delete;

    // Empty on success, else what failed.
    std::string Build()
    {
        char pattern[] = "/tmp/wave-sequencer-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            return "no temporary folder";
        mFolder = pattern;
        FileSystem::GetInstance()->SetRootPath(mFolder);
        if (PcmDynamicHeap::GetInstance()->CreatePool(4 << 20) <= 0)
            return "no sample heap";
        if (std::string error = WriteAndLoadBank(); !error.empty())
            return error;

        RegisterRhythmicStepGeneratorLanes();
        RegisterWaveSequencerZoneContent();
        DynamicMultiSampleSetVelocityZoneList::Install();
        MultiSampleSet& set = mOscillator.GetMultiSampleSet();
        if (set.GetVelocityLayers().CreateChildObject(-1, 1, Object::DIRECT) != 1)
            return "no velocity zone";
        DynamicMultiSampleSetVelocityZone* slot = DynamicMultiSampleSetVelocityZoneList::GetZone(set, 0);
        slot->GetTypeParameter().SetValue(Int(DynamicMultiSampleSetVelocityZone::kWaveSequenceType), Object::DIRECT);
        const auto* zone = dynamic_cast<const WaveSequenceVelocityZone*>(slot->GetZone());
        auto* content = zone != nullptr ? dynamic_cast<WaveSequencerZoneContent*>(zone->GetContent()) : nullptr;
        if (content == nullptr)
            return "no wave sequencer in the zone";
        mSequencer = &content->GetSequencer();
        if (std::string error = BuildSequence(); !error.empty())
            return error;
        mOscillator.SetMultiSampleSetInUse(true);

        mSync.SetSyncState(MidiSyncManager::kSyncInternal);
        mSync.SetSlotTempo(kSlot, kTempo);
        mSchedule.SetMidiSyncManager(&mSync);
        mSchedule.SetStages(EngineStages{&mStage, nullptr, nullptr, nullptr});
        // A running clock before the notes start.
        RunBlock();
        for (int note = 0; note < kNotes; ++note) {
            if (std::string error = StartNote(36 + note); !error.empty())
                return error;
        }
        DrainTasks();
        for (int i = 0; i < 3 * kTimingSteps * 94; ++i)
            RunBlock();
        return CheckSounding();
    }

    // One period; the pass's time in seconds.
    double RunBlock()
    {
        AudioThreadRegistry& registry = mContext.GetAudioThreadRegistry();
        registry.SetRunning(true);
        mSchedule.ProcessPeriod(nullptr, mOutput);
        registry.SetRunning(false);
        DrainTasks();
        return mStage.GetSeconds();
    }

    // Whether every note's timing step changed since the last call.
    bool AllNotesStepped()
    {
        bool all = true;
        for (std::size_t i = 0; i < mNotes.size(); ++i) {
            const std::int32_t counter = mNotes[i]->timing.stepCounter;
            all = all && counter != mStepCounters[i];
            mStepCounters[i] = counter;
        }
        return all;
    }

    // The voices whose sample started in the last period.
    int CountSampleStarts()
    {
        int starts = 0;
        for (const WaveSequencerSubRateParams* note : mNotes) {
            for (const Voice* voice : note->voices) {
                const PcmOscSubRateParams& subRate = mPatch.GetSubRate(*voice->GetVector());
                const PcmOscAudioRateParams& audioRate = mPatch.GetAudioRate(*voice->GetVector());
                const int lane = voice->GetVectorLane();
                const bool started = subRate.startBlock[lane] == mSchedule.GetCurrentBlock();
                starts += started && audioRate.sampleData[lane] != nullptr ? 1 : 0;
            }
        }
        return starts;
    }

    // The reference: every parameter a note's pass can read, once for every
    // note on its first voice's vector.
    std::int32_t ReadParameters() const
    {
        Int4 sum(0);
        for (const WaveSequencerSubRateParams* note : mNotes) {
            const ModulationSourceData* voices = note->voices[0]->GetVector();
            for (const ModulatableIntParameterBase* parameter : mParameters)
                sum = sum + parameter->GetRoundedModulatedValue(voices);
        }
        return sum.GetLane(0) + sum.GetLane(3);
    }
    std::size_t GetParameterCount() const { return mParameters.size(); }
    std::uint64_t GetRefusedPosts() { return mContext.GetSubrateTaskQueue().GetAudioRefusedCount(); }

private:
    std::string WriteAndLoadBank()
    {
        QuorvaneTools::BankContent design;
        design.owner = kOwner;
        design.bankNumber = kBank;
        for (int i = 0; i < kMultiSamples; ++i) {
            QuorvaneTools::SampleContent sample;
            sample.waveform = i % 2 == 0 ? QuorvaneTools::Waveform::Sine : QuorvaneTools::Waveform::Saw;
            sample.periodFrames = 100 + 20 * i;
            sample.frames = 24 * sample.periodFrames * 2;
            sample.loopStart = 4 * sample.periodFrames;
            sample.startCacheBytes = 16384;
            design.samples.push_back(sample);
            design.multisamples.push_back({"Step " + std::to_string(i), {QuorvaneTools::KeyZoneContent{i}}, 0});
        }
        QuorvaneTools::WrittenBank written;
        std::string error;
        if (!QuorvaneTools::WriteBank(mFolder, design, QuorvaneTools::Damage::None, &written, &error))
            return "bank not written: " + error;
        if (!SampleBankManager::GetInstance()->LoadBank(written.indexPath))
            return "bank not loaded";
        mBankLoaded = true;
        for (int i = 0; i < kMultiSamples; ++i) {
            const Uuid uuid(QuorvaneTools::BankIdentifier(kOwner, kBank, QuorvaneTools::kIdentifierKindMultiSample,
                                                          static_cast<std::uint32_t>(i)));
            const MultiSampleBase* multiSample = MultiSampleSetVelocityZone::ResolveMultiSample(uuid);
            if (multiSample == nullptr)
                return "multisample not resolved";
            SampleBase* sample = multiSample->GetKeyZone(0)->GetSample();
            if (!sample->GetDataSource()->AcquireStartCache(sample->GetStartOffset(0), false, 2, nullptr))
                return "start cache not loaded";
            mHeldSamples.push_back(sample);
            mMultiSamples.push_back(uuid);
        }
        return {};
    }

    std::string BuildSequence()
    {
        auto& timing = static_cast<TimingLane&>(mSequencer->GetTimingLane());
        Set(timing.GetMode(), TimingLane::kTempoMode);
        Set(timing.GetXFadeType(), TimingLane::kXFadeTempo);
        BuildSteps(timing, kTimingSteps);
        for (int i = 0; i < kTimingSteps; ++i) {
            TimingStep& step = *timing.GetSteps().GetStepAt(i);
            Set(step.GetDurationNote(), kSixteenth);
            Set(step.GetDurationNoteMultiplier(), 1);
            Set(step.GetCrossfadeNote(), kThirtySecond);
            Set(step.GetCrossfadeNoteMultiplier(), 1);
        }

        auto* sample = dynamic_cast<QX5Lane*>(mSequencer->FindLaneOfType(kLaneTypeSample));
        auto* pitch = dynamic_cast<PitchLane*>(mSequencer->FindLaneOfType(kLaneTypePitch));
        auto* shape = dynamic_cast<ShapeLane*>(mSequencer->FindLaneOfType(kLaneTypeShape));
        auto* gate = dynamic_cast<PulseWidthLane*>(mSequencer->FindLaneOfType(kLaneTypeGate));
        auto* stepSeq = dynamic_cast<StepSeqLane*>(mSequencer->FindLaneOfType(kLaneTypeStepSequencer));
        auto* volume = dynamic_cast<VolumeLane*>(mSequencer->FindLaneOfType(kLaneTypeVolume));
        if (!sample || !pitch || !shape || !gate || !stepSeq || !volume)
            return "a default lane is missing";

        BuildSteps(*sample, kTimingSteps);
        for (int i = 0; i < kTimingSteps; ++i) {
            QX5Step& step = *sample->GetSteps().GetStepAt(i);
            step.GetMultiSampleParameter().SetValue(
                ParameterValue(mMultiSamples[static_cast<std::size_t>(i % kMultiSamples)]), Object::DIRECT);
            Set(step.GetOctave(), i % 3 - 1);
            Set(step.GetTranspose(), (i * 5) % 13 - 6);
            Set(step.GetTune(), 10 * (i % 4));
            if (step.GetMultiSample() == nullptr)
                return "a Sample step has no multisample";
        }
        BuildSteps(*pitch, kValueSteps);
        BuildSteps(*shape, kValueSteps);
        BuildSteps(*gate, kValueSteps);
        BuildSteps(*stepSeq, kValueSteps);
        BuildSteps(*volume, kValueSteps);
        constexpr int kShapes[kValueSteps] = {3, 12, 27, 41};
        for (int i = 0; i < kValueSteps; ++i) {
            Set(pitch->GetSteps().GetStepAt(i)->GetTranspose(), 2 * i - 3);
            ShapeStep& shaped = *shape->GetSteps().GetStepAt(i);
            Set(shaped.GetShape(), kShapes[i]);
            Set(shaped.GetLevel(), 50 + 25 * i);
            Set(shaped.GetStartPhase(), 45 * i - 90);
            Set(gate->GetSteps().GetStepAt(i)->GetStepValue(), 70 + 10 * i);
            Set(stepSeq->GetSteps().GetStepAt(i)->GetStepValue(), 25 * i - 40);
            Set(volume->GetSteps().GetStepAt(i)->GetVolume(), -3 * i);
        }
        CollectParameters(*mSequencer);
        return {};
    }

    // Every int parameter below `object`; of a step list only the first step.
    void CollectParameters(Object& object)
    {
        if (auto* parameter = dynamic_cast<ModulatableIntParameterBase*>(&object))
            mParameters.push_back(parameter);
        const bool steps = dynamic_cast<DynamicSizeObjectGroupBase*>(&object) != nullptr;
        const int children = object.GetNumChildren();
        for (int i = 0; i < (steps ? std::min(children, 1) : children); ++i) {
            if (Object* child = object.GetChildObject(i))
                CollectParameters(*child);
        }
    }

    std::string StartNote(int key)
    {
        WaveSequencerSubRateParams* note = mNotePool.Acquire(kSlot, mSequencer);
        if (note == nullptr)
            return "no per-note state";
        note->entryState = WaveSequencerSubRateParams::EntryState::kWaitingForVoices;
        note->soundingSlot = kSlot;
        Voice* voices[2] = {nullptr, nullptr};
        for (int i = 0; i < 2; ++i) {
            VoiceInitialState* holder = mInitialStates.Acquire(&mPatch, MidiMessage(0x90, key, 100));
            if (holder == nullptr)
                return "no initial state";
            mNotePool.AttachHolder(*note, *holder, i);
            voices[i] = mVoices.AllocateVoice(holder, nullptr, nullptr);
            if (voices[i] == nullptr)
                return "no voice";
        }
        for (Voice* voice : voices)
            voice->Start(mContext.GetBlockCount());
        if (!note->IsActive())
            return "the note did not start";
        mNotes.push_back(note);
        mStepCounters.push_back(note->timing.stepCounter);
        return {};
    }

    // Both voices of every note hold a sample start (each has played a step).
    std::string CheckSounding()
    {
        for (const WaveSequencerSubRateParams* note : mNotes) {
            for (const Voice* voice : note->voices) {
                if (mPatch.GetAudioRate(*voice->GetVector()).sampleData[voice->GetVectorLane()] == nullptr)
                    return "a voice plays no sample";
            }
        }
        if (GetRefusedPosts() != 0)
            return "the task queue refused posts";
        return {};
    }

    void DrainTasks()
    {
        if (mContext.GetSubrateTaskQueue().GetQueuedCount() > 0)
            mContext.GetSubrateTaskQueue().Drain(mContext.GetObjectTreeLock(), mContext.GetObjectDirectory());
    }

    void TearDown()
    {
        mSchedule.SetStages(EngineStages{});
        mSchedule.SetMidiSyncManager(nullptr);
        for (WaveSequencerSubRateParams* note : mNotes) {
            for (Voice* voice : note->voices) {
                if (voice != nullptr)
                    mVoices.FreeVoice(*voice);
            }
        }
        mNotes.clear();
        DrainTasks();
        mOscillator.SetMultiSampleSetInUse(false);
        mOscillator.GetMultiSampleSet().GetVelocityLayers().RemoveChildObjects(
            0, mOscillator.GetMultiSampleSet().GetVelocityLayers().GetNumChildren(), false);
        DrainTasks();
        DynamicMultiSampleSetVelocityZoneList::Uninstall();
        WaveSequenceZoneContent::SetMaker(nullptr);
        RhythmicStepGeneratorLaneFactory::ResetKinds();
        for (SampleBase* sample : mHeldSamples)
            sample->GetDataSource()->ReleaseStartCache(sample->GetStartOffset(0), false);
        mHeldSamples.clear();
        if (mBankLoaded)
            SampleBankManager::GetInstance()->DeleteBank(GetSampleBankKey(kOwner, kBank), {});
        mBankLoaded = false;
        FileSystem::GetInstance()->SetRootPath("");
        if (!mFolder.empty())
            std::filesystem::remove_all(mFolder);
        mFolder.clear();
    }

    std::string mFolder;
    bool mBankLoaded = false;
    std::vector<SampleBase*> mHeldSamples;
    std::vector<Uuid> mMultiSamples;

    // The voices outlive the context: its per-note pool hooks into their
    // initial states.
    SubrateBlockCount mVoiceBlocks;
    VoiceInitialStatePool mInitialStates{2 * kVoices};
    VoicePool mVoices{mVoiceBlocks, mInitialStates, kVoices};
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    SynchronousPoolObjectLoader mLoader;
    DynamicObjectPoolManager& mPoolManager =
        mContext.GetComponents().Emplace<DynamicObjectPoolManager>(mContext.GetObjectTreeLock(), mLoader);
    StreamingManager& mStreaming = mContext.GetComponents().Emplace<StreamingManager>();
    EngineBlockSchedule& mSchedule = mContext.GetComponents().Emplace<EngineBlockSchedule>(mContext);
    RhythmicStepGeneratorStepListMapPool& mMapPool = RhythmicStepGeneratorStepListMapPool::Install(mContext);
    WaveSequencerSubRateParamsPool& mNotePool =
        mContext.GetComponents().Emplace<WaveSequencerSubRateParamsPool>(mContext, &mInitialStates, &mMapPool);
    MidiSyncManager mSync;
    SlotStepStage mStage{mNotePool};
    PcmOsc mOscillator{"Oscillator"};
    Bench::WaveSequenceBenchPatch mPatch{mOscillator, mVoices.GetVectorCount()};
    QX5WaveSequencer* mSequencer = nullptr;
    std::vector<WaveSequencerSubRateParams*> mNotes;
    std::vector<std::int32_t> mStepCounters;
    std::vector<ModulatableIntParameterBase*> mParameters;
    float mOutput[AudioBlock::kSamples] = {};
};

WaveSequenceWorld* gWorld = nullptr;
std::string gWorldError;

void WaveSequencerPass(benchmark::State& state)
{
    if (gWorld == nullptr) {
        state.SkipWithError(gWorldError.c_str());
        return;
    }
    IterationTimes times(state, kBlockMicroseconds);
    for (auto _ : state)
        times.Add(state, gWorld->RunBlock());
    gWorld->AllNotesStepped();
    times.Report(state);
    state.counters["refused_posts"] = static_cast<double>(gWorld->GetRefusedPosts());
}

void WaveSequencerAllNotesStepBlock(benchmark::State& state)
{
    if (gWorld == nullptr) {
        state.SkipWithError(gWorldError.c_str());
        return;
    }
    gWorld->AllNotesStepped();
    IterationTimes times(state, kBlockMicroseconds);
    std::int64_t starts = 0;
    for (auto _ : state) {
        double seconds = gWorld->RunBlock();
        while (!gWorld->AllNotesStepped())
            seconds = gWorld->RunBlock();
        times.Add(state, seconds);
        starts += gWorld->CountSampleStarts();
    }
    times.Report(state);
    state.counters["refused_posts"] = static_cast<double>(gWorld->GetRefusedPosts());
    state.counters["sample_starts"] = static_cast<double>(starts) / static_cast<double>(state.iterations());
}

void ModulatedParameterReads(benchmark::State& state)
{
    if (gWorld == nullptr) {
        state.SkipWithError(gWorldError.c_str());
        return;
    }
    IterationTimes times(state, kBlockMicroseconds);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(gWorld->ReadParameters());
        times.Add(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    times.Report(state);
    state.counters["parameters_per_note"] = static_cast<double>(gWorld->GetParameterCount());
}

BENCHMARK(WaveSequencerPass)->UseManualTime()->Unit(benchmark::kMicrosecond);
// Every iteration runs a whole step (about 94 blocks) to reach its block.
BENCHMARK(WaveSequencerAllNotesStepBlock)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(ModulatedParameterReads)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    auto world = std::make_unique<WaveSequenceWorld>();
    gWorldError = world->Build();
    if (gWorldError.empty())
        gWorld = world.get();
    else
        std::fprintf(stderr, "ERROR: %s\n", gWorldError.c_str());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gWorld = nullptr;
    world.reset();
    return gWorldError.empty() ? 0 : 1;
}
