// A voice's modulator set per block against the voice kernel it serves, in
// the same run, for 64 sounding voices (16 voice vectors of one patch):
//  - the full set: one voice modulator slot of each kind (general envelope,
//    ADSR, LFO, key track, note table, number generator, and a modulation
//    processor with Offset, Scale and Smooth on velocity, a step sequencer
//    with four steps and a classic vector envelope looping its points),
//    the voice list's step over every vector;
//  - the common set: one ADSR, one LFO and one key track;
//  - the 4-lane voice kernel: the sample oscillator's render (8-tap
//    interpolation), a 4-pole resonant low-pass, the voice amplifier's
//    ramped gains and the pan output's mix into the voice output bus.
// Every modulatable parameter of the models carries two modulations: CC 1
// (at 90) and the output of the next slot of the set (the note table's
// entries take none: their modulations take no part in its lookup), with
// intensities 20 and 10 in the parameter's units. Envelope times are long,
// so segments keep running; the LFO's shape and levels move with the other
// slots; the step generators' steps last 8 blocks and loop without end.
// A step generator keeps one state per voice vector, which each running
// voice of the vector advances once per block, and the default "Time"
// crossfade (held to 4 blocks) takes 4 blocks off each step: with four
// voices a vector's generators change step about every block, each change
// reading the sequence controls' settings and the next steps' values.
// The engine block count advances every block.
//
// Intensities of 20 and 10 units move a parameter of a small range to its
// ends: the switches ("Randomization", "Note On Advance") turn on, loop
// types and the step indexes of the 4- and 5-step lists jump by up to all
// of their range. The moderate variant of the full set keeps every
// modulation but caps each intensity at 15 % (CC 1) and 10 % (the other
// slot) of its parameter's range, so such parameters take intensity 0 and
// keep their values; parameters of larger ranges, the multiplicatively
// modulated times and "Speed" (hundredths of an octave: at most x1.15 and
// x1.07) keep 20 and 10. Both variants change step equally often.
//
// Items are voice samples (one voice, one frame). The summary at the end
// gives each set's ns per voice sample, its share of the 1333 us block for
// 64 voices and its ratio to the kernel (medians with repetitions). Run it
// pinned to one core, e.g. `taskset -c 4 build/bench/ModulatorSetBenchmark
// --benchmark_repetitions=3 --benchmark_report_aggregates_only=true`.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "VoiceModulatorBenchPatch.h"
#include "VoiceSampleSummaryReporter.h"

#include "Engine/Context/Context.h"
#include "Engine/Context/Float4.h"
#include "Engine/Context/LaneMask.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoicePatch.h"
#include "Engine/Voice/VoicePool.h"
#include "Engine/VoiceOutputBuses.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Parameter/ModulatableIntParameterBase.h"
#include "Storage/ServerObject.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/FourPoleResonantFilterDsp.h"
#include "SubRate/Components/Filter/MultiModeFilterCoefficients.h"
#include "SubRate/Components/Filter/RampRule.h"
#include "SubRate/Components/Modulator/DynamicModulationProcess.h"
#include "SubRate/Components/Modulator/EG/AdsrEG.h"
#include "SubRate/Components/Modulator/EG/GeneralEG.h"
#include "SubRate/Components/Modulator/EG/RegisterEGModulators.h"
#include "SubRate/Components/Modulator/KeyTrack/RegisterKeyTrackModulator.h"
#include "SubRate/Components/Modulator/KeyTrack/RegisterNoteTableModulator.h"
#include "SubRate/Components/Modulator/LFO/LFO.h"
#include "SubRate/Components/Modulator/LFO/RegisterLFOModulator.h"
#include "SubRate/Components/Modulator/ModulationProcessor.h"
#include "SubRate/Components/Modulator/ModulatorType.h"
#include "SubRate/Components/Modulator/NumberGenerator/RegisterNumberGeneratorModulator.h"
#include "SubRate/Components/Modulator/StepSequencer/RegisterSequencerModulators.h"
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.h"
#include "SubRate/Components/Modulator/VoiceModulatorRecord.h"
#include "SubRate/Components/Modulator/VoiceModulators.h"
#include "SubRate/Components/PanOutput/PanOutput.h"
#include "SubRate/Components/RhythmicStepGenerator/RegisterRhythmicStepGeneratorLanes.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"
#include "SubRate/Components/RhythmicStepGenerator/StepSeqLane.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Components/RhythmicStepGenerator/VectorEGLane.h"
#include "SubRate/Components/PcmOsc/PcmOscDsp.h"
#include "SubRate/Components/VoiceAmp/VoiceAmp.h"
#include "SubRate/Modulation/ChannelValues.h"
#include "SubRate/Modulation/Modulation.h"
#include "SubRate/Modulation/ModulationBase.h"
#include "SubRate/Modulation/ModulationSourceId.h"

namespace {

using namespace Quorvane;
namespace SourceId = ModulationSourceId;
using Type = VoiceModulatorType;

constexpr int kFrames = PcmOscDsp::kFrames;
constexpr int kVoices = 64;
constexpr int kVectors = kVoices / SoundingVoiceVector::kLaneCount;
constexpr int kSampleFrames = 48000;
constexpr double kBlockMicroseconds = 1e6 * kFrames / 48000.0;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}
void Set(Object& parameter, int value)
{
    parameter.SetValue(Int(value), Object::DIRECT);
}

// ---------------------------------------------------------------------
// The modulator sets.

using Bench::ContextObject;
using BenchPatch = Bench::VoiceModulatorBenchPatch;

// How hard the modulations of a set move their parameters.
enum class Load { kFull, kModerate };

// Two modulations on every modulatable parameter below `object` (not the
// trigger's, not "Waveform", which refuses per-voice sources): CC 1 and
// source `other`, with intensities 20 and 10, under a moderate load capped
// at 15 % and 10 % of the parameter's range. Returns how many parameters
// took them; counts the modulations whose source did not resolve in
// `unresolved`.
int ModulateParameters(Object& object, int other, Load load, int& unresolved)
{
    int count = 0;
    for (int i = 0; i < object.GetNumChildren(); ++i) {
        Object* child = object.GetChildObject(i);
        const std::string name = child->GetName();
        if (name == "Trigger" || name == "Waveform")
            continue;
        if (dynamic_cast<ModulatableIntParameterBase*>(child) != nullptr) {
            const int before = child->GetNumChildren();
            child->CreateChildObject(-1, 2, Object::DIRECT);
            if (child->GetNumChildren() != before + 2)
                continue;
            const int sources[2] = {SourceId::kFirstUnipolarController, other};
            int intensities[2] = {20, 10};
            if (load == Load::kModerate) {
                const ParameterDescriptor* descriptor = static_cast<ParameterBase*>(child)->GetParameterDescriptor();
                const int range = descriptor->GetMaximumInt() - descriptor->GetMinimumInt();
                intensities[0] = std::min(intensities[0], range * 15 / 100);
                intensities[1] = std::min(intensities[1], range * 10 / 100);
            }
            for (int k = 0; k < 2; ++k) {
                auto* modulation = dynamic_cast<ModulationBase*>(child->GetChildObject(before + k));
                if (modulation == nullptr) {
                    ++unresolved;
                    continue;
                }
                Set(modulation->GetSource(), sources[k]);
                Set(modulation->GetIntensity(), intensities[k]);
                if (modulation->GetSource().GetCachedSource() == nullptr)
                    ++unresolved;
            }
            ++count;
        } else {
            count += ModulateParameters(*child, other, load, unresolved);
        }
    }
    return count;
}

// A step generator's timing lane in Time mode with `count` steps of 8
// blocks, its value lane with as many steps, both looping over all steps
// without end.
void SetUpStepGenerator(RhythmicStepGenerator& generator, RhythmicStepGeneratorLaneBase& values, int count)
{
    auto& timing = static_cast<TimingLane&>(generator.GetTimingLane());
    Set(timing.GetMode(), TimingLane::kTimeMode);
    for (RhythmicStepGeneratorLaneBase* lane : {static_cast<RhythmicStepGeneratorLaneBase*>(&timing), &values}) {
        DynamicSizeObjectGroupBase& steps = *lane->GetStepList();
        if (steps.GetNumChildren() < count)
            steps.CreateChildObjectsDirectly(steps.GetNumChildren(), count - steps.GetNumChildren());
        SequenceControl& control = lane->GetSequenceControl();
        if (SequenceControlStepIndex* end = control.GetEndStepIndex())
            Set(*end, count - 1);
        Set(control.GetLoopEndStepIndex(), count - 1);
        Set(control.GetLoopRepeatCount(), SequenceControl::kEndlessRepeatCount);
    }
    for (int step = 0; step < count; ++step)
        Set(timing.GetSteps().GetStepAt(step)->GetDurationTime(), 8);
}

struct ModulatorSet {
    ModulatorSet(const std::vector<Type>& types, Load load)
    {
        InstallModulationFactory();
        RegisterEGModulators();
        RegisterLFOModulator();
        RegisterKeyTrackModulator();
        RegisterNoteTableModulator();
        RegisterNumberGeneratorModulator();
        RegisterRhythmicStepGeneratorLanes();
        RegisterSequencerModulators();
        channel.SetController(1, 90);
        patch.AddChildObject(&voiceModulators.GetModulators());
        VoiceModulatorList& list = voiceModulators.GetModulators();
        const int n = static_cast<int>(types.size());
        list.CreateChildObject(-1, n, Object::DIRECT);
        for (int slot = 0; slot < n; ++slot)
            Set(list.GetSlot(slot)->GetTypeParameter(), static_cast<int>(types[static_cast<std::size_t>(slot)]));
        for (int slot = 0; slot < n; ++slot) {
            Object* model = list.GetSlot(slot)->GetObject();
            if (auto* eg = dynamic_cast<GeneralEG*>(model)) {
                const int times[4] = {45000, 45000, 45000, 3000};  // 60 s each, release 4 s
                for (int group = 0; group < 4; ++group)
                    Set(eg->GetTime(group), times[group]);
                Set(eg->GetLevel(EGBase::kDecayGroup), 60);
                Set(eg->GetLevel(EGBase::kSlopeGroup), 30);
            } else if (auto* adsr = dynamic_cast<AdsrEG*>(model)) {
                Set(adsr->GetTime(EGBase::kAttackGroup), 15000);  // 20 s
                Set(adsr->GetTime(EGBase::kDecayGroup), 15000);
            } else if (auto* lfo = dynamic_cast<LFO*>(model)) {
                Set(lfo->GetWaveform(), 4);  // sine
                Set(lfo->GetFrequency(), 3000);
            } else if (auto* processor = dynamic_cast<ModulationProcessor*>(model)) {
                Set(processor->GetSource(), SourceId::kVelocity);
                auto& processes = processor->GetProcessors();
                const ModulationProcessType kinds[3] = {ModulationProcessType::Offset, ModulationProcessType::Scale,
                                                        ModulationProcessType::Smooth};
                processes.CreateChildObject(-1, 3, Object::DIRECT);
                for (int i = 0; i < 3; ++i)
                    Set(static_cast<DynamicModulationProcess*>(processes.GetChildObject(i))->GetTypeParameter(),
                        static_cast<int>(kinds[i]));
                processCount = processes.GetNumChildren();
            } else if (auto* sequencer = dynamic_cast<StepSequencer*>(model)) {
                auto* lane = dynamic_cast<StepSeqLane*>(sequencer->FindLaneOfType(kLaneTypeStepSequencer));
                if (lane != nullptr) {
                    SetUpStepGenerator(*sequencer, *lane, 4);
                    for (int step = 0; step < 4; ++step)
                        Set(lane->GetSteps().GetStepAt(step)->GetStepValue(), 25 * step - 40);
                }
            } else if (auto* envelope = dynamic_cast<ClassicVectorEG*>(model)) {
                Set(envelope->GetLoopRepeatCount(), ClassicVectorEG::kEndlessRepeatCount);
                auto* lane = dynamic_cast<VectorEGLane*>(envelope->GetVectorLane());
                if (lane != nullptr) {
                    auto& timing = static_cast<TimingLane&>(envelope->GetTimingLane());
                    Set(timing.GetMode(), TimingLane::kTimeMode);
                    for (int step = 0; step < ClassicVectorEG::kPointCount; ++step) {
                        Set(timing.GetSteps().GetStepAt(step)->GetDurationTime(), 8);
                        Set(lane->GetSteps().GetStepAt(step)->GetXPosition(), 30 * step - 60);
                        Set(lane->GetSteps().GetStepAt(step)->GetYPosition(), 60 - 30 * step);
                    }
                }
            }
            if (types[static_cast<std::size_t>(slot)] != Type::NoteTable)
                modulatedParameters += ModulateParameters(
                    *model, SourceId::kFirstPatchVoiceModulator + 4 * ((slot + 1) % n), load, unresolvedSources);
        }
        // Each slot's output is routed to a parameter of the patch (the
        // voice's destinations, not read here), so every slot runs.
        static const char* const kTargetNames[] = {"Target 1", "Target 2", "Target 3", "Target 4", "Target 5",
                                                   "Target 6", "Target 7", "Target 8", "Target 9", "Target 10"};
        constexpr int kTargets = static_cast<int>(sizeof(kTargetNames) / sizeof(kTargetNames[0]));
        for (int slot = 0; slot < n && slot < kTargets; ++slot) {
            targets.push_back(std::make_unique<IntParameter>());
            IntParameter& target = *targets.back();
            patch.AddParameter(&target, kTargetNames[slot], &targetDescriptor, Int(0));
            target.CreateChildObject(-1, 1, Object::DIRECT);
            auto* routing = dynamic_cast<ModulationBase*>(target.GetChildObject(0));
            if (routing == nullptr) {
                ++unresolvedSources;
                continue;
            }
            Set(routing->GetSource(), SourceId::kFirstPatchVoiceModulator + 4 * slot);
            Set(routing->GetIntensity(), 100);
        }
        owner.channelValues = &channel;
        owner.stamp = context.GetBlockCount();
        for (int i = 0; i < kVoices; ++i) {
            const auto note = static_cast<std::uint8_t>(24 + i % 80);
            const auto velocity = static_cast<std::uint8_t>(1 + (i * 37) % 127);
            VoiceInitialState* state = initialStates.Acquire(&voicePatch, MidiMessage(0x90, note, velocity));
            Voice* voice = pool.AllocateVoice(state, nullptr, &owner);
            if (voice != nullptr)
                voice->Start(context.GetBlockCount());
        }
        const VoiceVectorList& vectors = voicePatch.GetVoiceList(0);
        for (const SoundingVoiceVector* v = vectors.GetFirst(); v != nullptr; v = VoiceVectorList::GetNext(v)) {
            ++vectorCount;
            if (v->GetActiveMask() == 0xFu)
                ++fullVectors;
        }
        for (int slot = 0; slot < n; ++slot)
            if (list.GetSlot(slot)->GetAttachedSelectorCount() > 0)
                ++listenedSlots;
    }
    ~ModulatorSet()
    {
        patch.RemoveChildObjects(0, patch.GetNumChildren(), false);
        SetParameterModulationFactory(nullptr);
    }

    // One block: the list's step over every vector.
    void Step()
    {
        voiceModulators.GetModulators().ProcessVoiceVectors(voicePatch.GetVoiceList(0));
        context.GetSubrateBlockCount().Advance();
    }
    const char* Check(std::size_t slots) const
    {
        if (vectorCount != kVectors || fullVectors != kVectors)
            return "the voices did not fill 16 vectors";
        if (listenedSlots != static_cast<int>(slots))
            return "a slot is not listened to";
        if (unresolvedSources != 0)
            return "a modulation's source did not resolve";
        return nullptr;
    }

    Context context;
    Context::ScopedInstall install{&context};
    ChannelValues channel;
    VoiceModulators voiceModulators{nullptr, 0, nullptr};
    ContextObject patch{"Patch", &voiceModulators};
    VoiceVectorOwner owner;
    VoiceInitialStatePool initialStates{kVoices * 2};
    VoicePool pool{context.GetSubrateBlockCount(), initialStates, kVoices};
    BenchPatch voicePatch{voiceModulators, pool.GetVectorCount()};
    BasicParameterDescriptor targetDescriptor{"Target", -100, 100, nullptr, ParameterDescriptor::NUMERIC_INT,
                                              nullptr, true};
    std::vector<std::unique_ptr<IntParameter>> targets;
    int vectorCount = 0;
    int fullVectors = 0;
    int listenedSlots = 0;
    int modulatedParameters = 0;
    int unresolvedSources = 0;
    int processCount = 0;
};

void RunSet(benchmark::State& state, const std::vector<Type>& types, Load load = Load::kFull)
{
    auto set = std::make_unique<ModulatorSet>(types, load);
    if (const char* error = set->Check(types.size())) {
        state.SkipWithError(error);
        return;
    }
    for (int i = 0; i < 100; ++i)
        set->Step();
    for (auto _ : state) {
        set->Step();
        benchmark::ClobberMemory();
    }
    state.counters["modulated_parameters"] = set->modulatedParameters;
    if (set->processCount > 0)
        state.counters["processes"] = set->processCount;
    SetVoiceSamples(state, kVoices, kFrames);
}

const std::vector<Type> kFullSet = {Type::EG, Type::ADSR, Type::LFO, Type::KeyTrack, Type::NoteTable,
                                    Type::NumberGenerator, Type::ModulationProcessor, Type::StepSequencer,
                                    Type::VectorEG};

void BM_FullModulatorSet(benchmark::State& state)
{
    RunSet(state, kFullSet);
}
void BM_FullModulatorSetModerate(benchmark::State& state)
{
    RunSet(state, kFullSet, Load::kModerate);
}
void BM_CommonModulatorSet(benchmark::State& state)
{
    RunSet(state, {Type::ADSR, Type::LFO, Type::KeyTrack});
}
BENCHMARK(BM_FullModulatorSet);
BENCHMARK(BM_FullModulatorSetModerate);
BENCHMARK(BM_CommonModulatorSet);

// ---------------------------------------------------------------------
// The voice kernel: oscillator, 4-pole filter, amplifier and pan, four
// lanes at a time.

double Speed(int voice)
{
    return std::exp2((voice - kVoices / 2) / 48.0);
}

std::vector<std::int16_t> MakeWords(int frames)
{
    std::vector<std::int16_t> words(static_cast<std::size_t>(frames));
    for (std::size_t i = 0; i < words.size(); ++i) {
        const double x = static_cast<double>(i);
        words[i] = static_cast<std::int16_t>(14000.0 * std::sin(x * 2.0 * M_PI / 100.0) + 5000.0 * std::sin(x * 0.731));
    }
    return words;
}

void WriteSection(MultiModeFilterSectionAudioRateParams& section, Float4 notes, Float4 resonance)
{
    const auto values = ComputeMultiModeSection(NormalizeCutoffPitch(ComputeFilterCutoffPitch(notes, Float4(0.0f))),
                                                resonance, Float4(1.0f), FilterLanes::AllLanes());
    section.startFrequency = values.frequency;
    section.startDamping = values.damping;
    section.startGain = values.gain;
    section.targetFrequency = values.frequency;
    section.targetDamping = values.damping;
    section.targetGain = values.gain;
    section.rampHoldMask = Float4(0.0f);
}

struct KernelVector {
    PcmOscAudioRateParams params;
    VoiceAmpAudioRateParams ampTargets;
    PanOutputAudioRateParams panTargets;
    FourPoleResonantFilterAudioRateParams filterBlock{MmfType::LowPass};
    PcmOscDsp dsp;
    FourPoleResonantFilterDsp filter{1.0f};
    VoiceAmpDspState amp;
    PanOutputDspState pan;
    Float4 frequencies[2];  // the two cutoff targets the blocks alternate between
};

class VoiceKernel {
public:
    VoiceKernel() : mWords(MakeWords(kSampleFrames)), mVectors(kVectors)
    {
        const Float4 all = LaneMaskFromBits(0xFu);
        const Float4 resonance(0.2f, 0.5f, 0.8f, 1.0f);
        for (int v = 0; v < kVectors; ++v) {
            KernelVector& vector = mVectors[static_cast<std::size_t>(v)];
            PcmOscAudioRateParams& p = vector.params;
            alignas(16) float positions[4];
            alignas(16) float notes[4];
            for (int lane = 0; lane < 4; ++lane) {
                const int voice = 4 * v + lane;
                p.sampleData[lane] = reinterpret_cast<const std::uint8_t*>(mWords.data());
                p.bytesPerSample[lane] = 2;
                p.encoded[lane] = 0;
                p.stereo[lane] = 0;
                p.framesInMemory[lane] = kSampleFrames;
                p.streamingBuffer[lane] = nullptr;
                p.loopStart[lane] = 1000;
                p.lastFrame[lane] = kSampleFrames - 1;
                p.loopLength[lane] = kSampleFrames - 1000;
                p.initialIncrement[lane] = p.targetIncrement[lane] =
                    static_cast<std::uint32_t>(Speed(voice) * PcmOscDsp::kOneFrame);
                p.gainLeft[lane] = 1.0f;
                p.gainRight[lane] = 1.0f;
                vector.ampTargets.startLevel[lane] = 0.0f;
                vector.ampTargets.secondGainTarget[lane] = 1.0f;
                positions[lane] = static_cast<float>(voice % 9) / 4.0f - 1.0f;
                notes[lane] = static_cast<float>(40 + (voice * 7) % 80) / 138.0f;
            }
            PanOutput::WriteTargets(Float4(1.0f), Float4::Load(positions), Float4(0.0f), all, vector.panTargets);
            FourPoleResonantFilterAudioRateParams& f = vector.filterBlock;
            f.inputTrim = Float4(1.0f);
            f.outputLevel = Float4(0.9f);
            WriteSection(f.section1, Float4::Load(notes), resonance);
            WriteSection(f.section2, Float4::Load(notes), SecondSectionResonance(resonance, true));
            vector.frequencies[0] = f.section1.startFrequency * Float4(1.01f);
            vector.frequencies[1] = f.section1.startFrequency * Float4(0.99f);
            vector.dsp.StartLanes(p, all);
            vector.filter.StartLanes(f, FilterLanes::AllLanes());
            vector.amp.StartLanes(all, vector.ampTargets);
            vector.pan.StartLanes(all, vector.panTargets);
        }
    }

    // One block of every voice into the bus slot; the level and the cutoff
    // targets move every block, so those ramps always run.
    void RenderBlock()
    {
        mBuses.ClearWrittenFlags();
        mOdd = !mOdd;
        const Float4 all = LaneMaskFromBits(0xFu);
        const Float4 fraction(1.0f / kFrames);
        for (KernelVector& vector : mVectors) {
            Float4(mOdd ? 0.8f : 0.5f).Store(vector.ampTargets.levelTarget);
            vector.filterBlock.section1.targetFrequency = vector.frequencies[mOdd ? 1 : 0];
            vector.filterBlock.section2.targetFrequency = vector.frequencies[mOdd ? 1 : 0];
            vector.dsp.ComputeIncrementRamp(vector.params);
            vector.filter.SetRampHoldLanes(vector.filter.ComputeRamps(vector.filterBlock, 1.0f / kFrames));
            vector.amp.stepA =
                ComputeRampIncrement(vector.amp.gainA, Float4::Load(vector.ampTargets.levelTarget), fraction);
            vector.amp.stepB =
                ComputeRampIncrement(vector.amp.gainB, Float4::Load(vector.ampTargets.secondGainTarget), fraction);
            Float4 targets[4];
            PanOutputDspState::LoadTargets(vector.panTargets, targets);
            for (int i = 0; i < 4; ++i)
                vector.pan.step[i] = ComputeRampIncrement(vector.pan.gain[i], targets[i], fraction);

            vector.dsp.RenderMono(vector.params, mFrames, all);
            vector.filter.ProcessBlock(vector.filterBlock, mFrames, false, FilterLanes::AllLanes());
            VoiceAmp::ProcessMono(vector.amp, mFrames);
            PanOutput::MixMono(mBuses, 0, 0, mFrames, vector.pan, all);
        }
        benchmark::DoNotOptimize(mBuses.Get(0, 0).frames[0]);
    }

private:
    std::vector<std::int16_t> mWords;
    std::vector<KernelVector> mVectors;
    VoiceOutputBuses mBuses;
    alignas(16) Float4 mFrames[2 * kFrames];
    bool mOdd = false;
};

void BM_VoiceKernel(benchmark::State& state)
{
    auto kernel = std::make_unique<VoiceKernel>();
    for (auto _ : state)
        kernel->RenderBlock();
    SetVoiceSamples(state, kVoices, kFrames);
}
BENCHMARK(BM_VoiceKernel);

// ---------------------------------------------------------------------

// Prints the modulator sets' ratios to the voice kernel.
class SummaryReporter : public VoiceSampleSummaryReporter {
public:
    SummaryReporter()
        : VoiceSampleSummaryReporter(kVoices, kFrames, kBlockMicroseconds,
                                     "  %-28s %6.3f ns  (64 voices: %5.2f %% of the %.0f us block)\n")
    {
    }

protected:
    void PrintRatios() override
    {
        PrintRatioGoal("full modulator set / voice kernel", "BM_FullModulatorSet", "BM_VoiceKernel", 1.0, 3);
        PrintRatioGoal("full modulator set, moderate load / voice kernel", "BM_FullModulatorSetModerate",
                       "BM_VoiceKernel", 1.0, 3);
        PrintRatioGoal("common modulator set / voice kernel", "BM_CommonModulatorSet", "BM_VoiceKernel", 0.25, 3);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
