// Wave-sequence notes end to end: a note sent to the engine's MIDI input
// into a program whose velocity zone is a wave sequence (the sequencing
// layer's wave sequencer, its Sample, Volume and Gate lanes and its timing
// lane over samples of a test bank), played by the tests' wave-sequence
// track and voice chain and run by the unpaced engine driver on its
// synthesis threads; the output is written into a WAV file and measured
// there: where each step's sample begins, the first step's length, the
// pitch and level of each step, a crossfade, a silenced step, two notes
// stepping together; and Tempo-mode steps against the slot's clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/MultiSampleKeyZoneBase.h"
#include "Bank/PCM/PcmDynamicHeap.h"
#include "Bank/PCM/SampleBankBase.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Bank/PCM/SampleBase.h"
#include "Bank/PCM/SampleDataSourceBase.h"
#include "Bank/PCM/StreamingManager.h"
#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineDriver.h"
#include "MIDI/MidiSyncManager.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/PoolObjectLoader.h"
#include "Storage/Uuid.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZoneList.h"
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/PcmOsc.h"
#include "SubRate/Components/PcmOsc/WaveSequenceVelocityZone.h"
#include "SubRate/Components/RhythmicStepGenerator/PulseWidthLane.h"
#include "SubRate/Components/RhythmicStepGenerator/PulseWidthStep.h"
#include "SubRate/Components/RhythmicStepGenerator/QX5Lane.h"
#include "SubRate/Components/RhythmicStepGenerator/QX5Step.h"
#include "SubRate/Components/RhythmicStepGenerator/RegisterRhythmicStepGeneratorLanes.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneFactory.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingStep.h"
#include "SubRate/Components/RhythmicStepGenerator/ValueLaneTypeParameterDescriptor.h"
#include "SubRate/Components/RhythmicStepGenerator/VolumeLane.h"
#include "SubRate/Components/RhythmicStepGenerator/VolumeStep.h"
#include "SubRate/Components/WaveSequencer/RegisterWaveSequencerZoneContent.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerZoneContent.h"
#include "System/FileSystem.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/HeldStartCaches.h"
#include "TestSupport/ToolRun.h"
#include "core/SubRate/Components/SpectrumPeak.h"
#include "core/SubRate/Components/StereoWavFile.h"
#include "core/SubRate/Components/WaveSequenceVoiceTrack.h"

namespace Quorvane::Testing {
namespace WaveSequenceEndToEndTests {

constexpr int kFrames = AudioBlock::kFrames;
constexpr double kSampleRate = 48000.0;

ParameterValue Int(int value) { return ParameterValue(std::int32_t{value}); }
void Set(Object& parameter, int value) { parameter.SetValue(Int(value), Object::DIRECT); }

double NoteHz(double note) { return 440.0 * std::exp2((note - 69.0) / 12.0); }

// Multisamples of the test bank (a user bank, owner 2, bank 12), by
// position; every sample lies whole in its start cache.
enum MultiSample : int {
    // One frame at full scale, then 4799 silent frames, without a loop; at
    // key 69 it plays at its own rate. The oscillator's kernel reads its taps
    // from the play position on, so the impulse shows in the output as one
    // small frame (the first tap's weight) at the frame the sample starts.
    kImpulse,
    // A looped sine of 100-frame periods, tuned to play 440 Hz at key 69.
    kSine,
    // A looped sine of 64-frame periods (750 Hz at key 69, its own rate):
    // a voice started at any block start plays it in phase with one started
    // at an earlier block start.
    kBlockSine,
    kMultiSampleCount
};

// One step of the Sample lane.
struct SampleStep {
    MultiSample multiSample = kImpulse;
    int octave = 0;
    int transpose = 0;
    int tune = 0;
};

// The engine with the wave-sequence track installed, the voice chain, a
// sample bank of the tests' own with its start caches held, and the
// oscillator's one velocity zone a wave sequence of the sequencing layer.
class WaveSequenceEndToEndTest : public testing::Test {
protected:
    static constexpr std::size_t kVoices = 32;
    static constexpr std::uint8_t kOwner = 2;
    static constexpr std::uint16_t kBank = 12;
    static constexpr int kKey = 69;

    void SetUp() override
    {
        char pattern[] = "/tmp/wave-sequence-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mFolder = pattern;
        FileSystem::GetInstance()->SetRootPath(mFolder);
        ASSERT_GT(PcmDynamicHeap::GetInstance()->CreatePool(4 << 20), 0);
        mStreaming.FillFreeRing();
        ASSERT_TRUE(mStreaming.Start(-1));

        QuorvaneTools::BankContent design;
        design.owner = kOwner;
        design.bankNumber = kBank;
        QuorvaneTools::SampleContent impulse;
        impulse.waveform = QuorvaneTools::Waveform::Impulse;
        impulse.amplitude = 1.0f;
        impulse.frames = 4800;
        impulse.loops = false;
        impulse.startCacheBytes = 16384;
        QuorvaneTools::SampleContent sine;
        sine.frames = 4800;
        sine.loopStart = 1200;
        sine.startCacheBytes = 16384;
        sine.pitchOffset = QuorvaneTools::PitchOffsetForPeriod(100);
        QuorvaneTools::SampleContent blockSine;
        blockSine.periodFrames = kFrames;
        blockSine.frames = 100 * kFrames;
        blockSine.loopStart = 20 * kFrames;
        blockSine.startCacheBytes = 16384;
        design.samples = {impulse, sine, blockSine};
        design.multisamples = {
            {"Impulse", {QuorvaneTools::KeyZoneContent{0}}, 0},
            {"Sine", {QuorvaneTools::KeyZoneContent{1}}, 0},
            {"BlockSine", {QuorvaneTools::KeyZoneContent{2}}, 0},
        };
        std::string error;
        ASSERT_TRUE(QuorvaneTools::WriteBank(mFolder, design, QuorvaneTools::Damage::None, &mWritten, &error))
            << error;
        ASSERT_TRUE(SampleBankManager::GetInstance()->LoadBank(mWritten.indexPath));
        SampleBankManager::GetInstance()->FindBank(GetSampleBankKey(kOwner, kBank))->OpenPcmFiles(nullptr, 0, nullptr);
        for (int i = 0; i < kMultiSampleCount; ++i) {
            mMultiSamples[i] = MultiSampleSetVelocityZone::ResolveMultiSample(MultiSampleUuid(i));
            ASSERT_NE(mMultiSamples[i], nullptr) << i;
        }
        mHeldCaches.Acquire(mMultiSamples);

        // The wave-sequence zone holds the sequencing layer's wave sequencer,
        // with the real lanes.
        RegisterRhythmicStepGeneratorLanes();
        mPreviousMaker = WaveSequenceZoneContent::GetMaker();
        RegisterWaveSequencerZoneContent();
        DynamicMultiSampleSetVelocityZoneList::Install();
        MultiSampleSet& set = pcmOsc.GetMultiSampleSet();
        ASSERT_EQ(set.GetVelocityLayers().CreateChildObject(-1, 1, Object::DIRECT), 1);
        SetZoneType(DynamicMultiSampleSetVelocityZone::kWaveSequenceType);
        ASSERT_NE(mSequencer, nullptr);
        pcmOsc.SetMultiSampleSetInUse(true);
    }
    void TearDown() override
    {
        StopEngine();
        track.reset();
        EXPECT_EQ(pcmOsc.GetRefusedCacheTaskCount(), 0u);
        EXPECT_EQ(pcmOsc.GetLostCacheReleaseCount(), 0u);
        pcmOsc.SetMultiSampleSetInUse(false);
        pcmOsc.GetMultiSampleSet().GetVelocityLayers().RemoveChildObjects(
            0, pcmOsc.GetMultiSampleSet().GetVelocityLayers().GetNumChildren(), false);
        DynamicMultiSampleSetVelocityZoneList::Uninstall();
        WaveSequenceZoneContent::SetMaker(mPreviousMaker);
        RhythmicStepGeneratorLaneFactory::ResetKinds();
        mHeldCaches.Release();
        SampleBankManager::GetInstance()->DeleteBank(GetSampleBankKey(kOwner, kBank), {});
        mStreaming.Stop();
        FileSystem::GetInstance()->SetRootPath("");
        if (!HasFailure())
            std::filesystem::remove_all(mFolder);
        else
            std::printf("WAV files kept in %s\n", mFolder.c_str());
    }

    static Uuid MultiSampleUuid(int position)
    {
        return Uuid(QuorvaneTools::BankIdentifier(kOwner, kBank, 2, static_cast<std::uint32_t>(position)));
    }

    // The zone's "Type" (the engine stopped): a multisample zone playing the
    // impulse, or a wave sequence (a fresh sequencer).
    void SetZoneType(int type)
    {
        DynamicMultiSampleSetVelocityZone* slot =
            DynamicMultiSampleSetVelocityZoneList::GetZone(pcmOsc.GetMultiSampleSet(), 0);
        ASSERT_NE(slot, nullptr);
        Set(slot->GetTypeParameter(), type);
        mSequencer = nullptr;
        if (auto* zone = dynamic_cast<WaveSequenceVelocityZone*>(slot->GetZone())) {
            ASSERT_NE(zone->GetContent(), nullptr);
            mSequencer = &static_cast<WaveSequencerZoneContent*>(zone->GetContent())->GetSequencer();
        } else {
            auto* plain = dynamic_cast<MultiSampleSetVelocityZone*>(slot->GetZone());
            ASSERT_NE(plain, nullptr);
            plain->GetMultiSampleParameter().SetValue(ParameterValue(MultiSampleUuid(kImpulse)), Object::DIRECT);
            ASSERT_EQ(plain->GetMultiSample(), mMultiSamples[kImpulse]);
        }
        if (track != nullptr)
            track->waveProgram.SetWaveSequence(WaveSequenceVoiceProgram::FindWaveSequence(pcmOsc));
    }

    // ----- The sequence (control side, the engine stopped). -----

    // `lane` with `count` steps, played from the first to the last and
    // looped without end.
    static void SizeLane(RhythmicStepGeneratorLaneBase& lane, int count)
    {
        DynamicSizeObjectGroupBase* steps = lane.GetStepList();
        if (steps->GetNumChildren() > 0)
            steps->DeleteChildObject(0, steps->GetNumChildren(), Object::DIRECT);
        steps->CreateChildObjectsDirectly(0, count);
        SequenceControl& control = lane.GetSequenceControl();
        control.GetEndStepIndex()->SetValue(Int(count - 1), Object::DIRECT);
        control.GetLoopEndStepIndex().SetValue(Int(count - 1), Object::DIRECT);
        Set(control.GetLoopRepeatCount(), SequenceControl::kEndlessRepeatCount);
    }
    TimingLane& Timing() { return static_cast<TimingLane&>(mSequencer->GetTimingLane()); }
    // Tempo mode without crossfades: step i lasts "Duration Note" entry
    // `notes[i]` (at multiplier 1) of the slot's clock.
    void SetTempoTiming(const std::vector<int>& notes)
    {
        TimingLane& timing = Timing();
        Set(timing.GetMode(), TimingLane::kTempoMode);
        Set(timing.GetXFadeType(), TimingLane::kXFadeOff);
        SizeLane(timing, static_cast<int>(notes.size()));
        for (std::size_t i = 0; i < notes.size(); ++i) {
            TimingStep& step = *timing.GetSteps().GetStepAt(static_cast<int>(i));
            Set(step.GetDurationNote(), notes[i]);
            Set(step.GetDurationNoteMultiplier(), 1);
        }
    }
    // Time mode: step i lasts `blocks[i]` blocks; crossfades of
    // `crossfadeBlocks` (none for 0) with the fade shapes given.
    void SetTiming(const std::vector<int>& blocks, int crossfadeBlocks = 0, int fadeIn = 0, int fadeOut = 0)
    {
        TimingLane& timing = Timing();
        Set(timing.GetMode(), TimingLane::kTimeMode);
        Set(timing.GetXFadeType(), crossfadeBlocks > 0 ? TimingLane::kXFadeTime : TimingLane::kXFadeOff);
        SizeLane(timing, static_cast<int>(blocks.size()));
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            TimingStep& step = *timing.GetSteps().GetStepAt(static_cast<int>(i));
            Set(step.GetDurationTime(), blocks[i]);
            Set(step.GetCrossfadeTime(), crossfadeBlocks);
            Set(step.GetFadeInShape(), fadeIn);
            Set(step.GetFadeOutShape(), fadeOut);
        }
    }
    QX5Lane& SampleLane() { return static_cast<QX5Lane&>(*mSequencer->FindLaneOfType(kLaneTypeSample)); }
    void SetSamples(const std::vector<SampleStep>& steps)
    {
        QX5Lane& lane = SampleLane();
        SizeLane(lane, static_cast<int>(steps.size()));
        for (std::size_t i = 0; i < steps.size(); ++i) {
            QX5Step& step = *lane.GetSteps().GetStepAt(static_cast<int>(i));
            step.GetMultiSampleParameter().SetValue(ParameterValue(MultiSampleUuid(steps[i].multiSample)),
                                                    Object::DIRECT);
            ASSERT_EQ(step.GetMultiSample(), mMultiSamples[steps[i].multiSample]);
            Set(step.GetOctave(), steps[i].octave);
            Set(step.GetTranspose(), steps[i].transpose);
            Set(step.GetTune(), steps[i].tune);
        }
    }
    // Tenths of a dB per step.
    void SetVolumes(const std::vector<int>& tenths)
    {
        auto& lane = static_cast<VolumeLane&>(*mSequencer->FindLaneOfType(kLaneTypeVolume));
        SizeLane(lane, static_cast<int>(tenths.size()));
        for (std::size_t i = 0; i < tenths.size(); ++i)
            Set(lane.GetSteps().GetStepAt(static_cast<int>(i))->GetVolume(), tenths[i]);
    }
    // Gate percent per step.
    void SetGates(const std::vector<int>& percents)
    {
        auto& lane = static_cast<PulseWidthLane&>(*mSequencer->FindLaneOfType(kLaneTypeGate));
        SizeLane(lane, static_cast<int>(percents.size()));
        for (std::size_t i = 0; i < percents.size(); ++i)
            Set(lane.GetSteps().GetStepAt(static_cast<int>(i))->GetStepValue(), percents[i]);
    }

    // ----- The engine. -----

    void StartEngine(std::size_t captureFrames = 48000 * 8)
    {
        track = std::make_unique<WaveSequenceVoiceTrack>(mContext, kVoices, oscillator, pitch, amp, output);
        track->SetBuses(schedule.GetVoiceOutputBuses());
        track->ReserveCapture(captureFrames);
        track->waveProgram.SetWaveSequence(WaveSequenceVoiceProgram::FindWaveSequence(pcmOsc));
        schedule.SetVoicePool(&track->pool);
        schedule.SetStages(EngineStages{track.get(), nullptr, track.get(), nullptr});
        AllocationCounter::ResetMarkedThreadsCount();
        ASSERT_TRUE(driver.Start());
    }
    void StopEngine()
    {
        if (driver.IsRunning())
            driver.Stop();
        AllocationCounter::SetCountingMarkedThreads(false);
        schedule.SetMidiSyncManager(nullptr);
        schedule.SetStages(EngineStages{});
        schedule.SetVoicePool(nullptr);
    }
    // Control-side edits wait for the driver to stop.
    template <class Edit>
    void WhileStopped(Edit edit)
    {
        const bool running = driver.IsRunning();
        if (running)
            driver.Stop();
        edit();
        if (running) {
            ASSERT_TRUE(driver.Start());
        }
    }

    void Send(std::uint8_t status, int data1, int data2)
    {
        const MidiMessage message(status, static_cast<std::uint8_t>(data1), static_cast<std::uint8_t>(data2));
        ASSERT_TRUE(schedule.GetMidiInput().Push(MidiMessageContext{}, message));
    }
    // The calling thread is the main audio thread while the periods (one
    // block each) run; afterwards it runs what the oscillator and the steps
    // posted for the edit side, as the edit thread does.
    void Run(int periods)
    {
        AllocationCounter::MarkCurrentThread(true);
        driver.RunPeriods(static_cast<std::uint32_t>(periods));
        AllocationCounter::MarkCurrentThread(false);
        mContext.GetSubrateTaskQueue().Drain(mContext.GetObjectTreeLock(), mContext.GetObjectDirectory());
    }
    std::size_t CapturedFrames() const { return track->GetCapture().size() / 2; }
    // Note-on now; returns the frame of the capture at which its block begins.
    std::size_t NoteOn(int key, int velocity = 127)
    {
        Send(0x90, key, velocity);
        return CapturedFrames();
    }
    void NoteOff(int key) { Send(0x80, key, 64); }
    // The first note's per-note state (between runs); null when none plays.
    WaveSequencerSubRateParams* FirstNote() { return track->notes.GetSlotList(0).GetFirst(); }

    StereoWav WriteAndRead(const std::string& name)
    {
        const std::string path = WavPath(name);
        EXPECT_EQ(Testing::WriteStereoWav(path, track->GetCapture()), "");
        StereoWav wav;
        EXPECT_EQ(Testing::ReadStereoWav(path, wav), "");
        return wav;
    }
    std::string WavPath(const std::string& name) const { return mFolder + "/" + name + ".wav"; }

    // The frames at which the left channel leaves silence (|x| above
    // `threshold` after at least `gap` frames at or below it).
    static std::vector<std::size_t> Onsets(const std::vector<float>& x, float threshold = 1e-4f,
                                           std::size_t gap = 32)
    {
        std::vector<std::size_t> onsets;
        std::size_t quiet = gap;
        for (std::size_t n = 0; n < x.size(); ++n) {
            if (std::fabs(x[n]) > threshold) {
                if (quiet >= gap)
                    onsets.push_back(n);
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        return onsets;
    }

    // The left channel of interleaved stereo frames.
    static std::vector<float> LeftChannel(const std::vector<float>& interleaved)
    {
        std::vector<float> left;
        for (std::size_t i = 0; i < interleaved.size(); i += 2)
            left.push_back(interleaved[i]);
        return left;
    }
    // What sox reports as the RMS level in dB of the left channel's frames
    // [first, first + count) of a WAV file.
    static double SoxRmsDb(const std::string& path, std::size_t first, std::size_t count)
    {
        const TestSupport::ToolRun run = TestSupport::RunTool({"sox", path, "-n", "remix", "1", "trim",
                                                               std::to_string(first) + "s",
                                                               std::to_string(count) + "s", "stats"});
        EXPECT_EQ(run.status, 0) << run.output;
        const std::string field = "RMS lev dB";
        for (const std::string& line : run.Lines()) {
            if (line.rfind(field, 0) == 0)
                return std::strtod(line.c_str() + field.size(), nullptr);
        }
        ADD_FAILURE() << "sox printed no " << field << ":\n" << run.output;
        return 0.0;
    }

    std::string mFolder;
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    SynchronousPoolObjectLoader mLoader;
    DynamicObjectPoolManager& mPoolManager =
        mContext.GetComponents().Emplace<DynamicObjectPoolManager>(mContext.GetObjectTreeLock(), mLoader);
    StreamingManager& mStreaming = mContext.GetComponents().Emplace<StreamingManager>();
    QuorvaneTools::WrittenBank mWritten;
    const MultiSampleBase* mMultiSamples[kMultiSampleCount] = {};
    TestSupport::HeldStartCaches mHeldCaches;
    WaveSequenceZoneContent::Maker mPreviousMaker = nullptr;
    VoicePortamentoPitchMod pitch{"Pitch"};
    VoiceAmp amp{"Amp", true, 100.0f};
    PanOutput output{"Output", true};
    MidiSyncManager sync;
    // A component of the context: the timing lane reads its slot clocks.
    EngineBlockSchedule& schedule = mContext.GetComponents().Emplace<EngineBlockSchedule>(mContext);
    UnpacedEngineDriver driver{schedule};
    PcmOsc pcmOsc{"Oscillator"};
    QX5WaveSequencer* mSequencer = nullptr;
    WaveSequenceVoiceOscillator oscillator{pcmOsc, kVoices};
    std::unique_ptr<WaveSequenceVoiceTrack> track;
};

// The block of every step change of a note that starts in block `start`,
// through block `last`, for steps of `blocks[i]` blocks looped without end
// (Time mode, no crossfade): every step, the first included, lasts its
// blocks from the block in which it begins.
std::vector<int> ChangeBlocks(const std::vector<int>& blocks, int start, int last)
{
    std::vector<int> changes;
    int block = start + blocks[0];
    for (std::size_t step = 1; block <= last; ++step) {
        changes.push_back(block);
        block += blocks[step % blocks.size()];
    }
    return changes;
}

// Every step of impulses starts its sample at the frame of its block plus
// the engine's fixed offset from event to output, which a plain note of the
// same impulse shows: the first step at that offset, each later one exactly
// 64 frames per block after it.
TEST_F(WaveSequenceEndToEndTest, EachStepsSampleStartsAtTheFrameOfItsBlock)
{
    SetZoneType(DynamicMultiSampleSetVelocityZone::kMultiSampleType);
    StartEngine();
    const std::size_t plainOn = NoteOn(kKey);
    Run(20);
    NoteOff(kKey);
    Run(10);
    const std::vector<std::size_t> plain = Onsets(LeftChannel(track->GetCapture()));
    ASSERT_EQ(plain.size(), 1u);
    const std::size_t offset = plain[0] - plainOn;
    EXPECT_LT(offset, static_cast<std::size_t>(kFrames));

    const std::vector<int> blocks = {3, 5, 2, 7, 4};
    WhileStopped([&] {
        SetZoneType(DynamicMultiSampleSetVelocityZone::kWaveSequenceType);
        SetTiming(blocks);
        SetSamples({{}, {}, {}, {}, {}});
    });
    track->ClearCapture();
    constexpr int kBlocks = 60;
    const std::size_t on = NoteOn(kKey);
    Run(kBlocks);
    const std::size_t end = CapturedFrames();
    NoteOff(kKey);
    Run(10);

    std::vector<std::size_t> expected = {on + offset};
    for (int block : ChangeBlocks(blocks, 0, kBlocks - 1))
        expected.push_back(on + offset + static_cast<std::size_t>(block) * kFrames);
    std::vector<std::size_t> onsets = Onsets(WriteAndRead("onsets").Channel(0));
    std::erase_if(onsets, [end](std::size_t frame) { return frame >= end; });
    EXPECT_EQ(onsets, expected);
    ASSERT_GE(expected.size(), 15u);
}

// The first step lasts its whole duration, like every later one: a note of
// steps of 3, 5, 2 and 7 blocks sounds its first step in the block of its
// note-on and the two after it, and changes step exactly 3 blocks after
// that first sounding block (then 5, 2, 7 and 3 blocks apart), in the
// note's state and in the render.
TEST_F(WaveSequenceEndToEndTest, TheFirstStepLastsItsWholeDuration)
{
    SetTiming({3, 5, 2, 7});
    SetSamples({{}, {}, {}, {}});
    StartEngine();
    const std::size_t on = NoteOn(kKey);
    std::vector<int> changes;
    std::int32_t counter = 0;
    for (int block = 0; block < 24; ++block) {
        Run(1);
        const WaveSequencerSubRateParams* note = FirstNote();
        ASSERT_NE(note, nullptr) << block;
        if (block == 0) {
            EXPECT_EQ(note->timing.stepCounter, 1) << "the note sounds from its note-on block";
        } else if (note->timing.stepCounter != counter) {
            changes.push_back(block);
        }
        counter = note->timing.stepCounter;
    }
    const std::size_t end = CapturedFrames();
    NoteOff(kKey);
    Run(10);
    EXPECT_EQ(changes, (std::vector<int>{3, 8, 10, 17, 20}));

    std::vector<std::size_t> onsets = Onsets(LeftChannel(track->GetCapture()));
    std::erase_if(onsets, [&](std::size_t frame) { return frame < on || frame >= end; });
    ASSERT_EQ(onsets.size(), 6u);
    std::vector<int> sounding;
    for (std::size_t frame : onsets)
        sounding.push_back(static_cast<int>(frame - onsets[0]));
    EXPECT_EQ(sounding, (std::vector<int>{0, 3 * kFrames, 8 * kFrames, 10 * kFrames, 17 * kFrames, 20 * kFrames}));
}

// Tempo mode keeps to the slot's clock: a step ends in the block in which
// the clock reaches its end, the note's time counted from the clock
// position before the advance of its note-on block. At 173 BPM the steps
// of 6, 4.5 and 9 ticks end between block boundaries; lengths and clock
// positions are compared in 32.32 fixed point, exactly.
TEST_F(WaveSequenceEndToEndTest, ATempoModeStepEndsInTheBlockInWhichTheClockReachesIt)
{
    // "Duration Note" entries of 6, 4.5 and 9 ticks.
    const std::vector<int> notes = {6, 5, 8};
    const std::vector<double> ticks = {6.0, 4.5, 9.0};
    SetTempoTiming(notes);
    SetSamples({{}, {}, {}});
    for (int slot = 0; slot < MidiSyncManager::kSlotCount; ++slot)
        sync.SetSlotTempo(slot, 173.0);
    schedule.SetMidiSyncManager(&sync);
    StartEngine();
    NoteOn(kKey);
    struct Period {
        std::int64_t position;
        std::int64_t advance;
        std::int32_t counter;
    };
    std::vector<Period> periods;
    for (int block = 0; block < 460; ++block) {
        Run(1);
        const WaveSequencerSubRateParams* note = FirstNote();
        ASSERT_NE(note, nullptr) << block;
        const MidiSyncManager::SlotClock clock = sync.GetSlotClock(0);
        periods.push_back({clock.position, clock.advance, note->timing.stepCounter});
    }
    NoteOff(kKey);
    Run(10);
    ASSERT_EQ(periods[0].counter, 1);
    ASSERT_GT(periods[0].advance, 0);

    std::vector<int> observed;
    for (std::size_t block = 1; block < periods.size(); ++block) {
        if (periods[block].counter != periods[block - 1].counter)
            observed.push_back(static_cast<int>(block));
    }
    const std::int64_t origin = periods[0].position - periods[0].advance;
    std::vector<int> expected;
    std::size_t step = 0;
    std::int64_t stepEnd = std::llround(ticks[0] * 4294967296.0);
    for (std::size_t block = 0; block < periods.size(); ++block) {
        if (periods[block].position - origin >= stepEnd) {
            expected.push_back(static_cast<int>(block));
            step = (step + 1) % ticks.size();
            stepEnd += std::llround(ticks[step] * 4294967296.0);
        }
    }
    ASSERT_GE(expected.size(), 6u);
    EXPECT_EQ(observed, expected);
}

// Steps of a sine with Octave, Transpose and Tune play the key's pitch
// shifted by octave x 12 + transpose + tune / 100 semitones, within a cent.
TEST_F(WaveSequenceEndToEndTest, StepsPlayAtTheirOctaveTransposeAndTune)
{
    struct Case {
        SampleStep step;
        double semitones;
    };
    const std::vector<Case> cases = {
        {{kSine, 0, 0, 0}, 0.0},       {{kSine, 1, 0, 0}, 12.0},     {{kSine, 0, -5, 0}, -5.0},
        {{kSine, 0, 0, 37}, 0.37},     {{kSine, -1, 7, -20}, -5.2},  {{kSine, 2, -12, 99}, 12.99},
        {{kSine, -2, 12, -99}, -12.99},
    };
    constexpr int kStepBlocks = 300;
    std::vector<SampleStep> steps;
    for (const Case& c : cases)
        steps.push_back(c.step);
    SetTiming(std::vector<int>(cases.size(), kStepBlocks));
    SetSamples(steps);
    StartEngine();
    const std::size_t on = NoteOn(kKey);
    Run(kStepBlocks * static_cast<int>(cases.size()));
    NoteOff(kKey);
    Run(10);

    const StereoWav wav = WriteAndRead("pitch");
    const std::vector<int> changes =
        ChangeBlocks(std::vector<int>(cases.size(), kStepBlocks), 0, kStepBlocks * static_cast<int>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i);
        const int first = i == 0 ? 0 : changes[i - 1];
        // Clear of the change block and of the next one.
        const std::size_t from = on + static_cast<std::size_t>(first + 2) * kFrames;
        const std::size_t frames = static_cast<std::size_t>(kStepBlocks - 4) * kFrames;
        const double hz = Testing::MeasureSpectrumPeak(wav.Channel(0, from, frames), kSampleRate).frequency;
        EXPECT_NEAR(1200.0 * std::log2(hz / NoteHz(kKey + cases[i].semitones)), 0.0, 1.0) << hz;
    }
}

// The Volume lane's steps give the voice their levels (tenths of a dB as a
// linear gain; the chain's amplifier takes no gain above 1), measured on the
// rendered file and again by sox when it is installed; a Gate lane step at
// 0 % is silent from the block after its change on, its neighbours at 100 %
// sound.
TEST_F(WaveSequenceEndToEndTest, VolumeStepsGiveTheirLevelsAndAGateStepOfZeroIsSilent)
{
    const std::vector<int> volumes = {0, -60, -120, -200, -35, 0, 0, 0};
    const std::vector<int> gates = {100, 100, 100, 100, 100, 0, 100, 0};
    constexpr int kStepBlocks = 75;  // 4800 frames: whole periods of the sine
    const int count = static_cast<int>(volumes.size());
    SetTiming(std::vector<int>(volumes.size(), kStepBlocks));
    SetSamples(std::vector<SampleStep>(volumes.size(), SampleStep{kBlockSine}));
    SetVolumes(volumes);
    SetGates(gates);
    StartEngine();
    const std::size_t on = NoteOn(kKey);
    Run(kStepBlocks * count);
    NoteOff(kKey);
    Run(10);

    const StereoWav wav = WriteAndRead("levels");
    const std::string path = WavPath("levels");
    const bool withSox = TestSupport::RunTool({"sox", "--version"}).status == 0;
    const std::vector<int> changes =
        ChangeBlocks(std::vector<int>(volumes.size(), kStepBlocks), 0, kStepBlocks * count);
    // The held part of each step: from the block after its change to the
    // block of the next change.
    const auto window = [&](int step, std::size_t& from, std::size_t& frames) {
        const int first = step == 0 ? 0 : changes[static_cast<std::size_t>(step - 1)] + 1;
        const int next = changes[static_cast<std::size_t>(step)];
        from = on + static_cast<std::size_t>(first) * kFrames;
        frames = static_cast<std::size_t>(next - first) * kFrames;
    };
    std::size_t from = 0, frames = 0;
    window(0, from, frames);
    const double reference = Testing::Rms(wav.Channel(0, from, frames));
    ASSERT_GT(reference, 0.01);
    const double soxReference = withSox ? SoxRmsDb(path, from, frames) : 0.0;
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i);
        window(i, from, frames);
        const double rms = Testing::Rms(wav.Channel(0, from, frames));
        if (gates[static_cast<std::size_t>(i)] == 0) {
            // Below -140 dB: the outgoing voice's ramp to 0 ends within
            // float rounding of it.
            EXPECT_LT(rms, 1e-7);
            continue;
        }
        const double db = volumes[static_cast<std::size_t>(i)] * 0.1;
        EXPECT_NEAR(rms / reference, std::pow(10.0, db / 20.0), 1e-4);
        if (withSox) {
            EXPECT_NEAR(SoxRmsDb(path, from, frames) - soxReference, db, 0.01);
        }
    }
}

// Two steps of the block sine with a crossfade of 16 blocks and curved
// fades: both voices play the sine in phase, so that the output is the sine
// at the sum of the two crossfade levels. Block by block, the level the
// render reaches at the block's end is the sum of the incoming and outgoing
// levels the note's timing state gives for that block; the crossfade ends
// at outgoing 0 and incoming 1.
TEST_F(WaveSequenceEndToEndTest, ACrossfadedPairSumsAsTheTimingLevelsSay)
{
    constexpr int kCrossfade = 16;
    SetTiming({60, 60}, kCrossfade, 60, 60);
    SetSamples({{kBlockSine}, {kBlockSine}});
    StartEngine();
    const std::size_t on = NoteOn(kKey);
    struct Levels {
        float incoming;
        float outgoing;
        std::int32_t counter;
    };
    std::vector<Levels> levels;
    for (int block = 0; block < 100; ++block) {
        Run(1);
        const WaveSequencerSubRateParams* note = FirstNote();
        ASSERT_NE(note, nullptr);
        levels.push_back({note->timing.incomingLevel, note->timing.outgoingLevel, note->timing.stepCounter});
    }
    NoteOff(kKey);
    Run(10);
    const StereoWav wav = WriteAndRead("crossfade");

    // One voice at full level, well before the crossfade.
    const std::vector<float> reference = wav.Channel(0, on + 10 * kFrames, kFrames);
    ASSERT_EQ(levels[10].incoming, 1.0f);
    ASSERT_EQ(levels[10].outgoing, 0.0f);
    int fading = 0;
    double farthest = 0.0;
    for (int block = 11; block < 100; ++block) {
        SCOPED_TRACE(testing::Message() << "block " << block);
        const std::vector<float> x = wav.Channel(0, on + static_cast<std::size_t>(block) * kFrames, kFrames);
        // x[n] = (a + b (n + 1) / 64) reference[n]: the level ramps within
        // the block to a + b.
        double uu = 0.0, uv = 0.0, vv = 0.0, xu = 0.0, xv = 0.0;
        for (int n = 0; n < kFrames; ++n) {
            const double u = reference[static_cast<std::size_t>(n)];
            const double v = u * (n + 1) / kFrames;
            uu += u * u;
            uv += u * v;
            vv += v * v;
            xu += x[static_cast<std::size_t>(n)] * u;
            xv += x[static_cast<std::size_t>(n)] * v;
        }
        const double det = uu * vv - uv * uv;
        const double a = (xu * vv - xv * uv) / det;
        const double b = (xv * uu - xu * uv) / det;
        const Levels& now = levels[static_cast<std::size_t>(block)];
        const double sum = static_cast<double>(now.incoming) + now.outgoing;
        EXPECT_NEAR(a + b, sum, 1e-4);
        if (now.outgoing > 0.0f)
            ++fading;
        farthest = std::max(farthest, std::fabs(sum - 1.0));
    }
    EXPECT_EQ(levels.back().incoming, 1.0f);
    EXPECT_EQ(levels.back().outgoing, 0.0f);
    EXPECT_EQ(levels.back().counter, 2);
    EXPECT_GE(fading, kCrossfade - 2);
    EXPECT_LE(fading, kCrossfade);
    EXPECT_GT(farthest, 0.05) << "the curves make the sum leave 1";
}

// A second note while the first plays: with "Sync All Notes" it takes the
// first note's step and steps with it (every later onset is one of the
// first note's step changes); without, it starts its own sequence from
// its note-on block.
TEST_F(WaveSequenceEndToEndTest, WithSyncAllNotesASecondNoteStepsWithTheFirst)
{
    const std::vector<int> blocks = {5, 7, 4};
    constexpr int kSecondAt = 9;
    constexpr int kBlocks = 60;
    SetTiming(blocks);
    SetSamples({{}, {}, {}});
    StartEngine();
    for (bool sync : {false, true}) {
        SCOPED_TRACE(sync);
        WhileStopped([&] {
            mSequencer->GetSyncAllNotes().SetValue(Int(sync ? 1 : 0), Object::DIRECT);
            track->ClearCapture();
        });
        const std::size_t on = NoteOn(kKey);
        Run(kSecondAt);
        NoteOn(kKey - 12);
        Run(kBlocks - kSecondAt);
        const std::size_t end = CapturedFrames();
        NoteOff(kKey);
        NoteOff(kKey - 12);
        Run(10);
        ASSERT_EQ(FirstNote(), nullptr);

        std::vector<int> expected = {0, kSecondAt};
        for (int block : ChangeBlocks(blocks, 0, kBlocks - 1))
            expected.push_back(block);
        if (!sync) {
            for (int block : ChangeBlocks(blocks, kSecondAt, kBlocks - 1))
                expected.push_back(block);
        }
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        const std::vector<float> left = LeftChannel(track->GetCapture());
        std::vector<int> observed;
        for (std::size_t frame : Onsets(left)) {
            if (frame < end)
                observed.push_back(static_cast<int>((frame - on) / kFrames));
        }
        EXPECT_EQ(observed, expected);
        if (sync) {
            // Both notes start their samples at the first note's changes
            // after the second note-on: two impulses at once.
            const auto at = [&](int block) { return std::fabs(left[on + static_cast<std::size_t>(block) * kFrames]); };
            const std::vector<int> changes = ChangeBlocks(blocks, 0, kBlocks - 1);
            EXPECT_GT(at(changes[2]), 1.5f * at(changes[0]));
            EXPECT_GT(at(changes.back()), 1.5f * at(changes[0]));
        }
    }
}

// Once warmed up, periods in which several wave-sequence notes start, step
// (with crossfades, volume and gate steps), are released and end allocate
// nothing on any audio thread, and every per-note state goes back to the
// pool.
TEST_F(WaveSequenceEndToEndTest, SteppingNotesAllocateNothingAfterWarmUp)
{
    SetTiming({3, 6, 4, 5}, 2);
    SetSamples({{kImpulse}, {kSine, 1, 0, 0}, {kBlockSine}, {kSine, 0, -7, 30}});
    SetVolumes({0, -60, -30});
    SetGates({100, 50, 0, 80, 100});
    StartEngine();
    const std::size_t free = track->notes.GetFreeCount();
    const auto round = [&](int root) {
        for (int i = 0; i < 6; ++i) {
            NoteOn(root + 2 * i);
            Run(3 + i);
        }
        Run(40);
        for (int i = 0; i < 6; ++i) {
            NoteOff(root + 2 * i);
            Run(2);
        }
        Run(10);
    };
    round(48);  // warm-up
    AllocationCounter::ResetMarkedThreadsCount();
    AllocationCounter::SetCountingMarkedThreads(true);
    round(50);
    WhileStopped([&] { SetVolumes({-20, 0}); });
    round(60);
    AllocationCounter::SetCountingMarkedThreads(false);
    EXPECT_EQ(AllocationCounter::GetMarkedThreadsCount(), 0u);
    EXPECT_EQ(track->notes.GetFreeCount(), free);
    EXPECT_EQ(track->pool.CountSoundingVoices(), 0u);
    EXPECT_GT(Testing::Rms(track->GetCapture()), 0.0);
}

} // namespace WaveSequenceEndToEndTests
} // namespace Quorvane::Testing
