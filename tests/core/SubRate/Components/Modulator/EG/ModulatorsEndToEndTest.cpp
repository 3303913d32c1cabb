// The modulator models end to end: periods of the engine's block schedule
// run by the unpaced driver, with a sounding-track stand-in whose MIDI
// starts and releases voices and whose patch holds a voice modulator list
// with every model (general envelope, ADSR, a free and a tempo-synced LFO,
// key track, note table, number generator, processor, step sequencer,
// classic vector envelope). Each slot modulates
// one probe parameter; the probes record the outputs on the first sounding
// vector every period. The MIDI clock runs on an internal tempo. The audio
// threads count allocations for the whole of every run.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineDriver.h"
#include "MIDI/MidiSyncManager.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "SubRate/Components/Modulator/DynamicModulationProcess.h"
#include "SubRate/Components/Modulator/DynamicModulatorOwner.h"
#include "SubRate/Components/Modulator/EG/AdsrEG.h"
#include "SubRate/Components/Modulator/EG/GeneralEG.h"
#include "SubRate/Components/Modulator/EG/RegisterEGModulators.h"
#include "SubRate/Components/Modulator/KeyTrack/KeyTrack.h"
#include "SubRate/Components/Modulator/KeyTrack/NoteTable.h"
#include "SubRate/Components/Modulator/KeyTrack/RegisterKeyTrackModulator.h"
#include "SubRate/Components/Modulator/KeyTrack/RegisterNoteTableModulator.h"
#include "SubRate/Components/Modulator/LFO/LFO.h"
#include "SubRate/Components/Modulator/LFO/RegisterLFOModulator.h"
#include "SubRate/Components/Modulator/ModulationProcessor.h"
#include "SubRate/Components/Modulator/ModulatorFactory.h"
#include "SubRate/Components/Modulator/ModulatorType.h"
#include "SubRate/Components/Modulator/NumberGenerator/NumberGenerator.h"
#include "SubRate/Components/Modulator/NumberGenerator/RegisterNumberGeneratorModulator.h"
#include "SubRate/Components/Modulator/StepSequencer/RegisterSequencerModulators.h"
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"
#include "SubRate/Components/RhythmicStepGenerator/StepSeqLane.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Components/RhythmicStepGenerator/VectorEGLane.h"
#include "SubRate/Modulation/ChannelModulationSources.h"
#include "SubRate/Modulation/Modulation.h"
#include "SubRate/Modulation/ModulationSourceId.h"
#include "../StepSequencer/SequencerModulatorTestSupport.h"
#include "TestSupport/AllocationCounter.h"
#include "core/SubRate/Modulation/ModulatedSoundingTrack.h"

namespace Quorvane {
namespace ModulatorsEndToEndTests {

using Testing::AllocationCounter;
using Testing::ModulatedSoundingTrack;
using Type = VoiceModulatorType;
namespace SourceId = ModulationSourceId;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Envelope stage times in steps (one step per block).
constexpr int kAttack = 30;
constexpr int kDecay = 20;
constexpr int kSlope = 10;
constexpr int kRelease = 25;
// The free LFO at 7 Hz: 750 / 7 blocks per cycle.
constexpr int kLfoMilliHertz = 7000;
// The synced LFO: an eighth note (12 MIDI clocks) at 144 BPM, where a
// block advances 144 x 24 / 60 / 750 = 0.0768 clocks: 156.25 blocks.
constexpr double kTempo = 144.0;
constexpr int kEighth = 9;
constexpr double kSyncedCycleBlocks = 12.0 / (kTempo * 24.0 / 60.0 / 750.0);
// The step sequencer: four steps of 12 blocks in Time mode, with values
// 25, 50, 75 and 100 %. The vector envelope: five points of 15 blocks,
// X at -100, -50, 0, 50 and 100, looping 0 -> 3 without end.
constexpr int kSequencerStepBlocks = 12;
constexpr int kSequencerValues[4] = {25, 50, 75, 100};
constexpr int kVectorStepBlocks = 15;
constexpr int kVectorX[5] = {-100, -50, 0, 50, 100};

class PatchObject : public ServerObject {
public:
    explicit PatchObject(ModulationContext* context) : ServerObject("Patch"), mContext(context) {}
    ModulationContext* GetModulationContext() override { return mContext; }

private:
    ModulationContext* mContext;
};

class ModulatorsEndToEndTest : public testing::Test {
protected:
    // The slots, in list order; each modulates the probe of its index.
    enum Slot {
        EG,
        ADSR,
        LFO_FREE,
        LFO_SYNCED,
        KEY_TRACK,
        NOTE_TABLE,
        NUMBER,
        PROCESSOR,
        SEQUENCER,
        VECTOR_EG,
        kSlotCount
    };
    static_assert(kSlotCount <= ModulatedSoundingTrack::kMaxProbes);

    ModulatorsEndToEndTest()
    {
        InstallModulationFactory();
        RegisterEGModulators();
        RegisterLFOModulator();
        RegisterKeyTrackModulator();
        RegisterNoteTableModulator();
        RegisterNumberGeneratorModulator();
        RegisterSequencerModulators();
        mContext.GetSystemCost().SetBudgetSize(FixedCostKind::SYNTHESIS, 100000);
        patch.AddChildObject(&voiceModulators.GetModulators());

        const Type types[kSlotCount] = {Type::EG,       Type::ADSR,      Type::LFO,
                                        Type::LFO,      Type::KeyTrack,  Type::NoteTable,
                                        Type::NumberGenerator, Type::ModulationProcessor,
                                        Type::StepSequencer, Type::VectorEG};
        auto& list = voiceModulators.GetModulators();
        list.CreateChildObject(-1, kSlotCount, Object::DIRECT);
        for (int slot = 0; slot < kSlotCount; ++slot)
            list.GetSlot(slot)->GetTypeParameter().SetValue(Int(static_cast<int>(types[slot])), Object::DIRECT);

        auto& eg = Model<GeneralEG>(EG);
        const int times[4] = {kAttack, kDecay, kSlope, kRelease};
        const int levels[4] = {100, 60, 40, 0};
        for (int group = 0; group < 4; ++group) {
            Set(eg.GetTime(group), times[group]);
            Set(eg.GetCurve(group), 0);
            Set(eg.GetLevel(group), levels[group]);
        }
        auto& free = Model<LFO>(LFO_FREE);
        Set(free.GetWaveform(), 2);  // saw up: one drop per cycle
        Set(free.GetFrequency(), kLfoMilliHertz);
        auto& synced = Model<LFO>(LFO_SYNCED);
        Set(synced.GetWaveform(), 2);
        Set(synced.GetMidiSync().GetTempoSync(), 1);
        Set(synced.GetMidiSync().GetNoteLength(), kEighth);
        Set(synced.GetMidiSync().GetNoteLengthMultiplier(), 1);
        Set(Model<NoteTable>(NOTE_TABLE).GetEntry(64), 2500);  // 25 %
        Set(Model<NumberGenerator>(NUMBER).GetValueParameter(), 3000);
        auto& processor = Model<ModulationProcessor>(PROCESSOR);
        Set(processor.GetSource(), SourceId::kVelocity);
        auto& group = processor.GetProcessors();
        group.CreateChildObject(-1, 1, Object::DIRECT);
        auto& process = *static_cast<DynamicModulationProcess*>(group.GetChildObject(0));
        Set(process.GetTypeParameter(), static_cast<int>(ModulationProcessType::Offset));
        process.GetObject()->FindChildByName("Level")->SetValue(Int(5000), Object::DIRECT);
        SetUpSequencer(Model<StepSequencer>(SEQUENCER));
        SetUpVectorEnvelope(Model<ClassicVectorEG>(VECTOR_EG));

        static const char* const names[kSlotCount] = {"EG",  "ADSR",  "LFO", "Synced LFO",
                                                      "Key", "Table", "Num", "Processor",
                                                      "Seq", "Vector"};
        for (int slot = 0; slot < kSlotCount; ++slot)
            EXPECT_EQ(track.AddProbe(AddTarget(names[slot], SourceId::kFirstPatchVoiceModulator + 4 * slot), true),
                      slot);

        sync.SetSyncState(MidiSyncManager::kSyncInternal);
        sync.SetSlotTempo(0, kTempo);
        sync.SetSlotTempo(1, kTempo);
        schedule.SetMidiSyncManager(&sync);
        schedule.SetVoicePool(&track.pool);
        schedule.SetStages(EngineStages{&track, nullptr, nullptr, nullptr});
        AllocationCounter::ResetMarkedThreadsCount();
        AllocationCounter::SetCountingMarkedThreads(true);
        EXPECT_TRUE(driver.Start());
    }

    ~ModulatorsEndToEndTest() override
    {
        driver.Stop();
        schedule.SetMidiSyncManager(nullptr);
        patch.RemoveChildObjects(0, patch.GetNumChildren(), false);
        for (int type : {1, 2, 3, 4, 5, 6, 7, 9})
            RegisterModulatorModel(type, nullptr);
    }

    // Every run ends with no allocation on any audio thread.
    void TearDown() override
    {
        AllocationCounter::SetCountingMarkedThreads(false);
        EXPECT_EQ(AllocationCounter::GetMarkedThreadsCount(), 0u);
    }

    template <class M>
    M& Model(int slot)
    {
        auto* model = dynamic_cast<M*>(voiceModulators.GetModulators().GetSlot(slot)->GetObject());
        EXPECT_NE(model, nullptr) << slot;
        return *model;
    }
    static void Set(Object& parameter, int value) { parameter.SetValue(Int(value), Object::DIRECT); }

    // Time mode without crossfades; `count` steps of `blocks` blocks.
    static void SetUpTiming(RhythmicStepGeneratorLaneBase& lane, int count, int blocks)
    {
        auto& timing = static_cast<TimingLane&>(lane);
        Set(timing.GetMode(), TimingLane::kTimeMode);
        Set(timing.GetXFadeType(), 0);
        auto& steps = *timing.GetStepList();
        if (steps.GetNumChildren() < count)
            steps.CreateChildObjectsDirectly(steps.GetNumChildren(), count - steps.GetNumChildren());
        ASSERT_EQ(timing.GetSteps().GetNumChildren(), count);
        for (int step = 0; step < count; ++step)
            Set(timing.GetSteps().GetStepAt(step)->GetDurationTime(), blocks);
    }
    static void SetUpSequencer(StepSequencer& sequencer)
    {
        SetUpTiming(sequencer.GetTimingLane(), 4, kSequencerStepBlocks);
        auto* lane = dynamic_cast<StepSeqLane*>(sequencer.FindLaneOfType(kLaneTypeStepSequencer));
        ASSERT_NE(lane, nullptr);
        lane->GetStepList()->CreateChildObjectsDirectly(0, 4);
        for (int step = 0; step < 4; ++step)
            Set(lane->GetSteps().GetStepAt(step)->GetStepValue(), kSequencerValues[step]);
        // Both lanes loop over the four steps without end.
        RhythmicStepGeneratorLaneBase* const looping[2] = {&sequencer.GetTimingLane(), lane};
        for (RhythmicStepGeneratorLaneBase* looped : looping) {
            if (SequenceControlStepIndex* end = looped->GetSequenceControl().GetEndStepIndex())
                Set(*end, 3);
            Set(looped->GetSequenceControl().GetLoopEndStepIndex(), 3);
            Set(looped->GetSequenceControl().GetLoopRepeatCount(), SequenceControl::kEndlessRepeatCount);
        }
    }
    static void SetUpVectorEnvelope(ClassicVectorEG& envelope)
    {
        Set(envelope.GetLoopRepeatCount(), ClassicVectorEG::kEndlessRepeatCount);
        SetUpTiming(envelope.GetTimingLane(), ClassicVectorEG::kPointCount, kVectorStepBlocks);
        auto* lane = dynamic_cast<VectorEGLane*>(envelope.GetVectorLane());
        ASSERT_NE(lane, nullptr);
        for (int step = 0; step < ClassicVectorEG::kPointCount; ++step)
            Set(lane->GetSteps().GetStepAt(step)->GetXPosition(), kVectorX[step]);
    }

    // A -100..100 parameter at 0 with one modulation of intensity 100: its
    // clamped modulated value is the source's value.
    IntParameter& AddTarget(const char* name, int source)
    {
        mDescriptors.push_back(std::make_unique<BasicParameterDescriptor>(
            name, -100, 100, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr, true));
        mParameters.push_back(std::make_unique<IntParameter>());
        IntParameter& parameter = *mParameters.back();
        patch.AddParameter(&parameter, name, mDescriptors.back().get(), Int(0));
        parameter.CreateChildObject(-1, 1, Object::DIRECT);
        auto& modulation = *dynamic_cast<Modulation*>(parameter.GetChildObject(0));
        modulation.GetSource().SetValue(Int(source), Object::DIRECT);
        modulation.GetIntensity().SetValue(Int(100), Object::DIRECT);
        EXPECT_EQ(modulation.GetSource().GetSourceId(), source) << name;
        return parameter;
    }

    void Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
    {
        ASSERT_TRUE(schedule.GetMidiInput().Push(MidiMessageContext{}, MidiMessage(status, data1, data2)));
    }
    // The calling thread is the main audio thread while the periods run.
    void Run(std::uint32_t periods)
    {
        AllocationCounter::MarkCurrentThread(true);
        driver.RunPeriods(periods);
        AllocationCounter::MarkCurrentThread(false);
    }
    // Runs `periods` periods one by one and returns the slot's output in
    // the lane of `note` after each (NaN where no lane plays it).
    std::vector<float> Record(int slot, int note, int periods)
    {
        std::vector<float> values;
        values.reserve(static_cast<std::size_t>(periods));
        for (int period = 0; period < periods; ++period) {
            Run(1);
            values.push_back(LaneOf(slot, note));
        }
        return values;
    }
    float LaneOf(int slot, int note) const
    {
        const ModulatedSoundingTrack::Reading& reading = track.GetLastReading(slot);
        for (int lane = 0; lane < 4; ++lane)
            if (reading.taken && reading.notes[static_cast<std::size_t>(lane)] == note)
                return reading.lanes[static_cast<std::size_t>(lane)];
        return std::nanf("");
    }
    // The periods (indices into `values`) where a saw-up output drops.
    static std::vector<int> Drops(const std::vector<float>& values)
    {
        std::vector<int> drops;
        for (std::size_t i = 1; i < values.size(); ++i)
            if (values[i] < values[i - 1] - 0.5f)
                drops.push_back(static_cast<int>(i));
        return drops;
    }
    // The envelope block of the first sounding vector's lane of `note`.
    EGSubRateParams* EnvelopeBlock(int slot, int note, int& lane)
    {
        return static_cast<EGSubRateParams*>(BlockOf(slot, note, lane));
    }
    RhythmicStepGeneratorSubRateParams* GeneratorBlock(int slot, int note, int& lane)
    {
        return static_cast<RhythmicStepGeneratorSubRateParams*>(BlockOf(slot, note, lane));
    }
    ModulatorBaseSubRateParams* BlockOf(int slot, int note, int& lane)
    {
        const VoiceVectorList& vectors = track.patch.GetVoiceList(0);
        for (SoundingVoiceVector* vector = vectors.GetFirst(); vector != nullptr;
             vector = VoiceVectorList::GetNext(vector)) {
            for (lane = 0; lane < 4; ++lane)
                if (vector->IsLaneActive(lane) && vector->GetNote(lane) == note)
                    return GetVoiceModulatorRecord(*vector, slot)->block;
        }
        return nullptr;
    }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    Testing::SequencerLanes mLanes;
    DynamicModulatorOwner<CommonModulatorList> programModulators{
        nullptr, "Modulation Source Program", "Modulation Target Program", SourceId::kFirstProgramModulator,
        SourceId::kLastProgramModulator, "Program"};
    VoiceModulators voiceModulators{&programModulators, 0, nullptr};
    PatchObject patch{&voiceModulators};
    std::vector<std::unique_ptr<BasicParameterDescriptor>> mDescriptors;
    std::vector<std::unique_ptr<IntParameter>> mParameters;
    ModulatedSoundingTrack track{mContext.GetSubrateBlockCount(), 64, voiceModulators};
    MidiSyncManager sync;
    // The engine context's schedule: the LFOs read its slot clocks.
    EngineBlockSchedule& schedule = mContext.GetComponents().Emplace<EngineBlockSchedule>(mContext);
    UnpacedEngineDriver driver{schedule};
};

// The number of leading values that move toward `target` and the index of
// the first value at it (within 1e-4).
struct Segment {
    int moving = 0;
    int reached = -1;
};
Segment Follow(const std::vector<float>& values, int from, float target)
{
    Segment segment;
    for (int i = from; i < static_cast<int>(values.size()); ++i) {
        if (std::fabs(values[static_cast<std::size_t>(i)] - target) < 1e-4f) {
            segment.reached = i;
            break;
        }
        ++segment.moving;
    }
    return segment;
}

TEST_F(ModulatorsEndToEndTest, EnvelopeStagesLastTheirStepsThenReleaseAndFinishAfterNoteOff)
{
    Run(2);
    Send(0x90, 60, 100);
    const int held = kAttack + kDecay + kSlope + 40;
    std::vector<float> eg;
    std::vector<float> adsr;
    for (int period = 0; period < held; ++period) {
        Run(1);
        eg.push_back(LaneOf(EG, 60));
        adsr.push_back(LaneOf(ADSR, 60));
    }
    // The note-on period steps once: the attack's first step. Each stage
    // reaches its level after its time in blocks.
    ASSERT_GT(eg[0], 0.0f);
    const Segment attack = Follow(eg, 0, 1.0f);
    EXPECT_EQ(attack.reached, kAttack - 1);
    const Segment decay = Follow(eg, attack.reached + 1, 0.6f);
    EXPECT_EQ(decay.reached - attack.reached, kDecay);
    const Segment slope = Follow(eg, decay.reached + 1, 0.4f);
    EXPECT_EQ(slope.reached - decay.reached, kSlope);
    for (int i = slope.reached; i < held; ++i)
        ASSERT_FLOAT_EQ(eg[static_cast<std::size_t>(i)], 0.4f) << "sustain, period " << i;
    for (int i = 1; i <= attack.reached; ++i)
        ASSERT_GT(eg[static_cast<std::size_t>(i)], eg[static_cast<std::size_t>(i - 1)]) << i;
    for (int i = attack.reached + 1; i <= slope.reached; ++i)
        ASSERT_LT(eg[static_cast<std::size_t>(i)], eg[static_cast<std::size_t>(i - 1)]) << i;
    // The ADSR's defaults: attack and decay 20 steps to the 50 % sustain.
    const Segment adsrAttack = Follow(adsr, 0, 1.0f);
    EXPECT_EQ(adsrAttack.reached, 19);
    EXPECT_EQ(Follow(adsr, adsrAttack.reached + 1, 0.5f).reached - adsrAttack.reached, 20);
    EXPECT_FLOAT_EQ(adsr.back(), 0.5f);

    int lane = -1;
    EGSubRateParams* block = EnvelopeBlock(EG, 60, lane);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->stage[lane], EGBase::kSustain);

    // Note-off: the release falls to 0 in its time, then the lane holds it
    // as Finished; the ADSR releases over its 40 steps.
    Send(0x80, 60, 64);
    std::vector<float> egRelease;
    std::vector<float> adsrRelease;
    for (int period = 0; period < 60; ++period) {
        Run(1);
        egRelease.push_back(LaneOf(EG, 60));
        adsrRelease.push_back(LaneOf(ADSR, 60));
    }
    ASSERT_LT(egRelease[0], 0.4f);
    EXPECT_EQ(Follow(egRelease, 0, 0.0f).reached, kRelease - 1);
    EXPECT_EQ(Follow(adsrRelease, 0, 0.0f).reached, 40 - 1);
    for (std::size_t i = kRelease; i < egRelease.size(); ++i)
        ASSERT_EQ(egRelease[i], 0.0f) << i;
    block = EnvelopeBlock(EG, 60, lane);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->stage[lane], EGBase::kFinished);
    EXPECT_TRUE(Model<GeneralEG>(EG).IsLaneFinished(*block, lane));
    EXPECT_TRUE(Model<AdsrEG>(ADSR).IsLaneFinished(*EnvelopeBlock(ADSR, 60, lane), lane));
}

TEST_F(ModulatorsEndToEndTest, LfoCyclesAtItsFrequencyAndAtTheTempoOfTheMidiClock)
{
    Send(0x90, 67, 90);
    constexpr int kPeriods = 2000;
    std::vector<float> free;
    std::vector<float> synced;
    for (int period = 0; period < kPeriods; ++period) {
        Run(1);
        free.push_back(LaneOf(LFO_FREE, 67));
        synced.push_back(LaneOf(LFO_SYNCED, 67));
    }
    // Many cycles: the mean period is the frequency's, to well within a
    // block over the run.
    const std::vector<int> freeDrops = Drops(free);
    ASSERT_GE(freeDrops.size(), 15u);
    const double freePeriod =
        static_cast<double>(freeDrops.back() - freeDrops.front()) / static_cast<double>(freeDrops.size() - 1);
    EXPECT_NEAR(freePeriod, 750.0 / (kLfoMilliHertz / 1000.0), 0.1);
    for (std::size_t i = 1; i < freeDrops.size(); ++i) {
        const int gap = freeDrops[i] - freeDrops[i - 1];
        EXPECT_TRUE(gap == 107 || gap == 108) << gap;
    }
    // The synced cycle is an eighth note at 144 BPM: 156.25 blocks on
    // average, each cycle 156 or 157 blocks (the accumulator carries the
    // fraction).
    const std::vector<int> syncedDrops = Drops(synced);
    ASSERT_GE(syncedDrops.size(), 10u);
    const double syncedPeriod = static_cast<double>(syncedDrops.back() - syncedDrops.front()) /
                                static_cast<double>(syncedDrops.size() - 1);
    EXPECT_NEAR(syncedPeriod, kSyncedCycleBlocks, 0.1);
    for (std::size_t i = 1; i < syncedDrops.size(); ++i) {
        const int gap = syncedDrops[i] - syncedDrops[i - 1];
        EXPECT_TRUE(gap == 156 || gap == 157) << gap;
    }
    for (std::size_t i = 0; i < synced.size(); ++i)
        ASSERT_TRUE(synced[i] >= -1.0f && synced[i] <= 1.0f) << i;

    // Half the tempo doubles the synced cycle; the free LFO keeps its own.
    sync.SetSlotTempo(0, kTempo / 2.0);
    sync.SetSlotTempo(1, kTempo / 2.0);
    const std::vector<float> slower = Record(LFO_SYNCED, 67, 1600);
    const std::vector<int> slowerDrops = Drops(slower);
    ASSERT_GE(slowerDrops.size(), 4u);
    EXPECT_NEAR(static_cast<double>(slowerDrops.back() - slowerDrops.front()) /
                    static_cast<double>(slowerDrops.size() - 1),
                2.0 * kSyncedCycleBlocks, 0.5);
}

TEST_F(ModulatorsEndToEndTest, KeyAndNoteModelsGiveEachLaneItsNotesValue)
{
    const std::map<int, int> velocities = {{36, 20}, {60, 64}, {64, 100}, {96, 127}};
    for (const auto& [note, velocity] : velocities)
        Send(0x90, static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(velocity));
    Run(3);
    for (const auto& [note, velocity] : velocities) {
        SCOPED_TRACE(note);
        EXPECT_FLOAT_EQ(LaneOf(KEY_TRACK, note), static_cast<float>(note - 60) / 60.0f);
        EXPECT_FLOAT_EQ(LaneOf(NOTE_TABLE, note), note == 64 ? 0.25f : 0.0f);
        EXPECT_FLOAT_EQ(LaneOf(NUMBER, note), 0.3f);
        EXPECT_FLOAT_EQ(LaneOf(PROCESSOR, note),
                        0.5f * ChannelModulationSources::UnipolarCurve(static_cast<float>(velocity)));
    }
}

// The step sequencer takes each step's value for its 12 blocks, round the
// four steps; the vector envelope loops through points 0 .. 3, gliding
// from each point toward the next. Note-off sends both of the envelope's
// lanes to step 4, whose point it glides to and rests on.
TEST_F(ModulatorsEndToEndTest, SequencerAndVectorEnvelopeStepEachPeriodAndNoteOffGoesToStepFour)
{
    Send(0xB0, 16, 64);
    Send(0xB0, 17, 64);
    Run(20);
    Send(0x90, 62, 100);
    constexpr int kPeriods = 6 * kSequencerStepBlocks * 4;
    std::vector<float> sequencer;
    std::vector<float> vector;
    std::vector<int> vectorSteps;
    int lane = -1;
    for (int period = 0; period < kPeriods; ++period) {
        Run(1);
        sequencer.push_back(LaneOf(SEQUENCER, 62));
        vector.push_back(LaneOf(VECTOR_EG, 62));
        RhythmicStepGeneratorSubRateParams* state = GeneratorBlock(VECTOR_EG, 62, lane);
        ASSERT_NE(state, nullptr);
        vectorSteps.push_back(state->records[RhythmicStepGeneratorSubRateParams::kTimingRecord].step);
    }
    for (int period = 0; period < kPeriods; ++period) {
        const int step = ((period + 1) / kSequencerStepBlocks) % 4;
        ASSERT_FLOAT_EQ(sequencer[static_cast<std::size_t>(period)], kSequencerValues[step] / 100.0f)
            << "period " << period;
    }
    for (int period = 0; period < kPeriods; ++period) {
        const int step = ((period + 1) / kVectorStepBlocks) % 4;
        ASSERT_EQ(vectorSteps[static_cast<std::size_t>(period)], step) << "period " << period;
        if ((period + 1) % kVectorStepBlocks == 0) {
            EXPECT_NEAR(vector[static_cast<std::size_t>(period)], kVectorX[step] / 127.0f, 1e-4f) << period;
        }
    }

    // Note-off: in the period of the note-off both lanes are on step 4, and
    // the point glides from where it was toward point 4 while that step runs:
    // for its own duration, however much of the interrupted step was left.
    Send(0x80, 62, 64);
    const int vectorRecord = Model<ClassicVectorEG>(VECTOR_EG).GetVectorLane()->GetStateIndex();
    const float before = vector.back();
    float previous = before;
    for (int period = 0; period < kVectorStepBlocks - 1; ++period) {
        Run(1);
        RhythmicStepGeneratorSubRateParams* state = GeneratorBlock(VECTOR_EG, 62, lane);
        ASSERT_NE(state, nullptr);
        ASSERT_EQ(state->records[RhythmicStepGeneratorSubRateParams::kTimingRecord].step,
                  ClassicVectorEG::kReleaseStep)
            << period;
        ASSERT_EQ(state->records[static_cast<std::size_t>(vectorRecord)].step, ClassicVectorEG::kReleaseStep)
            << period;
        const float value = LaneOf(VECTOR_EG, 62);
        ASSERT_GT(value, previous) << period;
        ASSERT_LE(value, kVectorX[ClassicVectorEG::kReleaseStep] / 127.0f + 1e-4f) << period;
        previous = value;
    }
    // Its last period ends the step, and the finished sequence rests there.
    Run(1);
    EXPECT_FLOAT_EQ(LaneOf(VECTOR_EG, 62), previous);
}

// One, two and four notes struck together sound in one voice vector, whose
// step sequencer keeps one sequence for all of them: the steps change on the
// same periods for every chord size, and every note reads the new step in
// the period of the change.
class SequencerChordTest : public ModulatorsEndToEndTest, public testing::WithParamInterface<int> {};

TEST_P(SequencerChordTest, StepsChangeOnTheSamePeriodsForEveryNoteOfTheVector)
{
    const int notes = GetParam();
    Run(20);
    for (int i = 0; i < notes; ++i)
        Send(0x90, static_cast<std::uint8_t>(60 + i), 100);
    constexpr int kPeriods = 3 * kSequencerStepBlocks * 4;
    for (int period = 0; period < kPeriods; ++period) {
        Run(1);
        const int step = ((period + 1) / kSequencerStepBlocks) % 4;
        int lane = -1;
        const ModulatorBaseSubRateParams* const shared = BlockOf(SEQUENCER, 60, lane);
        ASSERT_NE(shared, nullptr);
        for (int i = 0; i < notes; ++i) {
            ASSERT_EQ(BlockOf(SEQUENCER, 60 + i, lane), shared) << "note " << 60 + i << " in another vector";
            ASSERT_FLOAT_EQ(LaneOf(SEQUENCER, 60 + i), kSequencerValues[step] / 100.0f)
                << "period " << period << ", note " << 60 + i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Notes, SequencerChordTest, testing::Values(1, 2, 4));

// Notes that start, steal and end over a thousand periods, with the
// envelopes and LFOs restarting and the tempo changing: nothing on the
// audio threads allocates (checked in TearDown).
TEST_F(ModulatorsEndToEndTest, AWholeRunAllocatesNothingOnTheAudioThreads)
{
    Model<LFO>(LFO_FREE).GetSyncNotes().SetValue(Int(1), Object::DIRECT);
    float sum = 0.0f;
    for (int period = 0; period < 1000; ++period) {
        const auto step = static_cast<std::uint8_t>(period % 128);
        if (period % 3 == 0)
            Send(0x90, static_cast<std::uint8_t>(24 + period % 80), static_cast<std::uint8_t>(1 + step % 127));
        if (period % 5 == 0)
            Send(0x80, static_cast<std::uint8_t>(24 + (period / 2) % 80), 40);
        if (period % 200 == 100)
            sync.SetSlotTempo(0, 60.0 + period / 10.0);
        Run(1);
        for (int slot = 0; slot < kSlotCount; ++slot) {
            const auto& reading = track.GetLastReading(slot);
            if (reading.taken)
                sum += reading.lanes[0];
        }
    }
    Send(0xB0, 123, 0);
    Run(50);
    EXPECT_TRUE(std::isfinite(sum));
    EXPECT_GT(track.patch.counts[Testing::FakeVoicePatch::START], 100);
}

} // namespace ModulatorsEndToEndTests
} // namespace Quorvane
