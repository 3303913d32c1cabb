// The product's voice end to end: notes sent to the engine's MIDI input are
// played by a patch slot of the product's voice model (VoiceModelTessal8
// registered after Off, the voice storage allocated as the product's engine
// start does), activated as a program activates it, and run by the unpaced
// engine driver on its synthesis threads through the tests' sounding-track
// and mixer stages. The period outputs are captured, written into WAV files
// and measured there: pitch, the default chain's level, the voice's life
// cycle in the pool, the filter's response, compaction, edits made while the
// engine runs, and the absence of allocation in the periods.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fftw3.h>

#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/MultiSampleKeyZoneBase.h"
#include "Bank/PCM/PcmDynamicHeap.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Bank/PCM/SampleBase.h"
#include "Bank/PCM/SampleDataSourceBase.h"
#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineDriver.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoicePool.h"
#include "Products/Tessal8/MainLib/ProgramPatchTessal8.h"
#include "Products/Tessal8/MainLib/VoiceModelTessal8.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/PoolObjectLoader.h"
#include "Storage/UndoManager.h"
#include "Storage/UndoableAction.h"
#include "SubRate/Components/Filter/FourPoleResonantFilterAudioRateParams.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZoneList.h"
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZone.h"
#include "SubRate/VoiceModels/DynamicProgramPatch.h"
#include "SubRate/VoiceModels/PatchSlotManager.h"
#include "SubRate/VoiceModels/VoiceModelManager.h"
#include "System/FileSystem.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/MixerStage.h"
#include "TestSupport/SoundingTrackStage.h"
#include "TestSupport/ToolRun.h"
#include "core/SubRate/Components/Filter/FilterModelBlocks.h"
#include "core/SubRate/Components/SpectrumPeak.h"
#include "core/SubRate/Components/StereoWavFile.h"

namespace Quorvane::Testing {
namespace {

constexpr int kFrames = AudioBlock::kFrames;
constexpr double kSampleRate = 48000.0;
constexpr int kBypass = 0;
constexpr int kLowPass4Pole = 4;

ParameterValue Int(int value) { return ParameterValue(std::int32_t{value}); }
double NoteHz(double note) { return 440.0 * std::exp2((note - 69.0) / 12.0); }
double Cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }
double Decibels(double ratio) { return 20.0 * std::log10(ratio); }

bool IsOnPath(const char* tool)
{
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    std::size_t begin = 0;
    while (begin <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', begin), folders.size());
        const std::string candidate = folders.substr(begin, end - begin) + "/" + tool;
        if (end > begin && ::access(candidate.c_str(), X_OK) == 0)
            return true;
        begin = end + 1;
    }
    return false;
}

// The root of an active performance: edits through the tree are undoable
// and wait for the sub-rate side.
class PerformanceRoot : public ServerObject {
public:
    using ServerObject::ServerObject;
    UndoManagerBase* GetUndoManager() override { return manager; }
    bool IsPerformanceActive() override { return true; }
    bool CanModifyDirectly() override { return false; }
    UndoManagerBase* manager = nullptr;
};

// Multisamples of the test bank (a user bank, owner 2, bank 14), by
// position; each lies whole in its start cache, held by the test.
enum MultiSample : int {
    // A looped mono sine of 100-frame periods at amplitude 0.5, tuned to
    // play 440 Hz at key 69.
    kSine,
    // One second of looped white noise at amplitude 0.5, played at its own
    // rate at key 69.
    kNoise,
    // The sine in stereo, its right channel a quarter period later.
    kStereoSine,
    kMultiSampleCount
};

// The engine with the voice-model components, the product's model, one
// patch slot of type 1 whose oscillator's one velocity zone plays a sample
// of the test bank, the tests' sounding-track stage (the slot's owner) and
// mixer stage.
class Tessal8EndToEndTest : public testing::Test {
protected:
    static constexpr std::size_t kVoices = 64;
    static constexpr std::uint8_t kOwner = 2;
    static constexpr std::uint16_t kBank = 14;
    // Periods after a note-on until the default envelope sustains (attack and
    // decay take 40 blocks).
    static constexpr int kSettlePeriods = 60;
    static constexpr std::size_t kCaptureFrames = 48000 * 20;

    void SetUp() override
    {
        char pattern[] = "/tmp/tessal8-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mFolder = pattern;
        FileSystem::GetInstance()->SetRootPath(mFolder);
        ASSERT_GT(PcmDynamicHeap::GetInstance()->CreatePool(4 << 20), 0);
        WriteAndLoadBank();

        manager = &mContext.GetComponents().Emplace<VoiceModelManager>();
        mContext.GetComponents().Emplace<PatchSlotManager>();
        states = &mContext.GetComponents().Emplace<VoiceInitialStatePool>(4 * kVoices);
        pool = &mContext.GetComponents().Emplace<VoicePool>(mContext.GetSubrateBlockCount(), *states, kVoices);
        // As the product's engine start: the model after Off, then the
        // storage, the patch slots and the synthesis budget.
        ASSERT_TRUE(manager->RegisterVoiceModel(std::make_unique<VoiceModelTessal8>()));
        manager->AllocateEngineStorage(*pool, mContext.GetSystemCost(), static_cast<int>(kVoices));

        DynamicMultiSampleSetVelocityZoneList::Install();
        root.manager = &undo;
        UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(&root));
        track = std::make_unique<TestSupport::SoundingTrackStage>(*pool, *states, schedule.GetVoiceOutputBuses());
        slot = std::make_unique<DynamicProgramPatch>(&track->track, 0);
        root.AddChildObject(slot.get());
        slot->GetTypeParameter().SetValue(Int(manager->FindVoiceModelIndex(VoiceModelTessal8::kTypeNumber)),
                                          Object::DIRECT);
        ASSERT_NE(Patch(), nullptr);
        AddZone(*Patch(), kSine);
        track->AddSlot(*slot);
        mixer.ReserveCapture(kCaptureFrames);
        schedule.SetVoicePool(pool);
        schedule.SetStages(EngineStages{track.get(), manager, &mixer, nullptr});
    }
    void TearDown() override
    {
        if (driver.IsRunning())
            driver.Stop();
        AllocationCounter::SetCountingMarkedThreads(false);
        schedule.SetStages(EngineStages{});
        schedule.SetVoicePool(nullptr);
        if (slot) {
            slot->DeactivateSlot();
            mContext.DrainSubrateTasks();
            root.RemoveChildObjects(0, root.GetNumChildren(), false);
            slot.reset();
        }
        mContext.DrainSubrateTasks();
        track.reset();
        UndoableAction::SetObjectFinder(nullptr);
        DynamicMultiSampleSetVelocityZoneList::Uninstall();
        ReleaseStartCaches();
        SampleBankManager::GetInstance()->DeleteBank(GetSampleBankKey(kOwner, kBank), {});
        FileSystem::GetInstance()->SetRootPath("");
        if (!HasFailure())
            std::filesystem::remove_all(mFolder);
        else
            std::printf("WAV files kept in %s\n", mFolder.c_str());
    }

    void WriteAndLoadBank()
    {
        QuorvaneTools::BankContent design;
        design.owner = kOwner;
        design.bankNumber = kBank;
        QuorvaneTools::SampleContent sine;
        sine.frames = 4800;
        sine.loopStart = 1200;
        sine.startCacheBytes = 16384;
        sine.pitchOffset = QuorvaneTools::PitchOffsetForPeriod(100);
        QuorvaneTools::SampleContent noise;
        noise.waveform = QuorvaneTools::Waveform::Noise;
        noise.frames = 48000;
        noise.loopStart = 0;
        noise.startCacheBytes = 98304;
        QuorvaneTools::SampleContent stereo = sine;
        stereo.channels = 2;
        stereo.startCacheBytes = 32768;
        design.samples = {sine, noise, stereo};
        design.multisamples = {{"Sine", {QuorvaneTools::KeyZoneContent{0}}, 0},
                               {"Noise", {QuorvaneTools::KeyZoneContent{1}}, 0},
                               {"StereoSine", {QuorvaneTools::KeyZoneContent{2}}, 0}};
        QuorvaneTools::WrittenBank written;
        std::string error;
        ASSERT_TRUE(QuorvaneTools::WriteBank(mFolder, design, QuorvaneTools::Damage::None, &written, &error)) << error;
        ASSERT_TRUE(SampleBankManager::GetInstance()->LoadBank(written.indexPath));
        for (int i = 0; i < kMultiSampleCount; ++i) {
            mMultiSamples[i] = MultiSampleSetVelocityZone::ResolveMultiSample(MultiSampleUuid(i));
            ASSERT_NE(mMultiSamples[i], nullptr) << i;
            SampleBase* sample = mMultiSamples[i]->GetKeyZone(0)->GetSample();
            ASSERT_TRUE(sample->GetDataSource()->AcquireStartCache(sample->GetStartOffset(0), false, 2, nullptr));
            ASSERT_TRUE(sample->GetDataSource()->IsStartCacheLoaded(sample->GetStartOffset(0), false));
            mCachesHeld = i + 1;
        }
    }
    void ReleaseStartCaches()
    {
        for (int i = 0; i < mCachesHeld; ++i) {
            SampleBase* sample = mMultiSamples[i]->GetKeyZone(0)->GetSample();
            sample->GetDataSource()->ReleaseStartCache(sample->GetStartOffset(0), false);
        }
        mCachesHeld = 0;
    }
    static Uuid MultiSampleUuid(int position)
    {
        return Uuid(QuorvaneTools::BankIdentifier(kOwner, kBank, 2, static_cast<std::uint32_t>(position)));
    }

    ProgramPatchTessal8* Patch() const { return dynamic_cast<ProgramPatchTessal8*>(slot->GetPatch()); }
    static void AddZone(ProgramPatchTessal8& patch, MultiSample multiSample)
    {
        MultiSampleSet::VelocityLayers& layers = patch.GetOscillator().GetMultiSampleSet().GetVelocityLayers();
        ASSERT_EQ(layers.CreateChildObject(-1, 1, Object::DIRECT), 1);
        Select(patch, multiSample);
    }
    static void Select(ProgramPatchTessal8& patch, MultiSample multiSample)
    {
        DynamicMultiSampleSetVelocityZone* zoneSlot =
            DynamicMultiSampleSetVelocityZoneList::GetZone(patch.GetOscillator().GetMultiSampleSet(), 0);
        ASSERT_NE(zoneSlot, nullptr);
        auto* zone = dynamic_cast<MultiSampleSetVelocityZone*>(zoneSlot->GetZone());
        ASSERT_NE(zone, nullptr);
        zone->GetMultiSampleParameter().SetValue(ParameterValue(MultiSampleUuid(multiSample)), Object::DIRECT);
    }
    // The filter slot's type, and the model's "Frequency" (hundredths of a
    // semitone), edited directly between runs.
    void SetFilter(int type, int frequency = -1)
    {
        DynamicFilter& filter = Patch()->GetFilter();
        filter.GetTypeParameter().SetValue(Int(type), Object::DIRECT);
        if (frequency >= 0)
            filter.GetObject()->GetFrequency().SetValue(Int(frequency), Object::DIRECT);
    }

    // Starts the driver and activates the slot: the activation task runs
    // on this side, the patch asks for its slot from a synthesis thread, the
    // commit runs here, and the patch runs from the block after.
    void StartEngine()
    {
        ASSERT_FALSE(driver.IsRunning());
        slot->ActivateSlot(false);
        ASSERT_TRUE(driver.Start());
        ActivateAfterStart();
    }
    void ActivateAfterStart()
    {
        for (int block = 0; block < 16 && Patch()->GetActivationState() != DelayedActivationBase::RUNNING; ++block)
            Run(1);
        ASSERT_EQ(Patch()->GetActivationState(), DelayedActivationBase::RUNNING);
    }
    // The calling thread runs the periods as the main audio thread; then
    // what the audio side handed over runs here, as on the edit side.
    void Run(int periods)
    {
        driver.RunPeriods(static_cast<std::uint32_t>(periods));
        mContext.DrainSubrateTasks();
    }
    // Edits that wait for the sub-rate side are made with the loop stopped.
    template <class Edit>
    void Stopped(Edit&& edit)
    {
        driver.Stop();
        edit();
        ASSERT_TRUE(driver.Start());
    }

    void Send(std::uint8_t status, int data1, int data2)
    {
        const MidiMessage message(status, static_cast<std::uint8_t>(data1), static_cast<std::uint8_t>(data2));
        ASSERT_TRUE(schedule.GetMidiInput().Push(MidiMessageContext{}, message));
    }
    std::size_t Captured() const { return mixer.GetCapturedFrames(); }

    // Holds `note` for kSettlePeriods, then `periods` periods that are
    // measured, then releases it for 80 periods (it fades and is freed).
    // The frame where the measured part begins.
    std::size_t PlayNote(int note, int periods, int velocity = 100)
    {
        Send(0x90, note, velocity);
        Run(kSettlePeriods);
        const std::size_t start = Captured();
        Run(periods);
        Send(0x80, note, 64);
        Run(80);
        return start;
    }

    StereoWav WriteAndRead(const std::string& name)
    {
        EXPECT_EQ(WriteStereoWav(WavPath(name), mixer.GetCapture()), "");
        StereoWav wav;
        EXPECT_EQ(ReadStereoWav(WavPath(name), wav), "");
        return wav;
    }
    std::string WavPath(const std::string& name) const { return mFolder + "/" + name + ".wav"; }

    // The filter block of the first sounding lane (between runs).
    const FilterBaseAudioRateParams* FirstLaneFilter(int& lane)
    {
        for (int list = 0; list < VoicePatch::kListCount; ++list)
            for (SoundingVoiceVector* vector = Patch()->GetVoiceList(list).GetFirst(); vector != nullptr;
                 vector = VoiceVectorList::GetNext(vector))
                for (lane = 0; lane < 4; ++lane)
                    if (vector->IsLaneActive(lane))
                        return Patch()->GetAudioRate(*vector)->filter.GetBlock();
        return nullptr;
    }
    // The vectors the patch's lists hold.
    int CountVectors()
    {
        int count = 0;
        for (int list = 0; list < VoicePatch::kListCount; ++list)
            count += static_cast<int>(Patch()->GetVoiceList(list).GetCount());
        return count;
    }

    std::string mFolder;
    const MultiSampleBase* mMultiSamples[kMultiSampleCount] = {};
    int mCachesHeld = 0;
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    SynchronousPoolObjectLoader mLoader;
    DynamicObjectPoolManager& mPoolManager =
        mContext.GetComponents().Emplace<DynamicObjectPoolManager>(mContext.GetObjectTreeLock(), mLoader);
    VoiceModelManager* manager = nullptr;
    VoiceInitialStatePool* states = nullptr;
    VoicePool* pool = nullptr;
    EngineBlockSchedule schedule{mContext};
    UnpacedEngineDriver driver{schedule};
    TestSupport::MixerStage mixer{schedule.GetVoiceOutputBuses()};
    UndoManager undo{1000, 0};
    PerformanceRoot root{""};
    std::unique_ptr<TestSupport::SoundingTrackStage> track;
    std::unique_ptr<DynamicProgramPatch> slot;
};

// Held notes over five octaves play their equal-tempered pitch, measured in
// the WAV file the run wrote.
TEST_F(Tessal8EndToEndTest, ANoteOnTheSinePlaysItsPitchIntoTheWav)
{
    StartEngine();
    constexpr int kPeriods = 150;
    const std::vector<int> notes = {45, 57, 69, 81, 93};
    std::vector<std::size_t> starts;
    for (int note : notes)
        starts.push_back(PlayNote(note, kPeriods));
    const StereoWav wav = WriteAndRead("pitch");
    ASSERT_GE(wav.GetFrameCount(), starts.back() + kPeriods * kFrames);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "note " << notes[i]);
        const std::vector<float> left = wav.Channel(0, starts[i], kPeriods * kFrames);
        ASSERT_GT(Rms(left), 0.01);
        EXPECT_NEAR(Cents(MeasureSpectrumPeak(left, kSampleRate).frequency, NoteHz(notes[i])), 0.0, 1.0);
    }
}

// The default chain at sustain: the sample's 0.5 x the oscillator's render
// gain 0.25 (words scaled by 2^-15, the render by 0.25) x the zone's gain 1 (one layer, full key
// and velocity zones, "Level" 100) x the amplifier's "Level" 100 % x the
// velocity curve at "Velocity Intensity" 0 (1 at every velocity) x the
// envelope's "Sustain Level" 50 % x the centre pan law cos(pi / 4) on each
// side, through the bypass filter: an RMS of 1 / 32 per channel.
TEST_F(Tessal8EndToEndTest, TheSustainedLevelIsTheDefaultChainsLevel)
{
    StartEngine();
    constexpr int kPeriods = 75;  // 4800 frames: 44 whole periods at key 69
    const double sample = 0.5 * (32767.0 / 32768.0);
    const double renderGain = 0.25, zoneGain = 1.0, ampLevel = 1.0, velocityCurve = 1.0, sustain = 0.5;
    const double expected = sample * renderGain * zoneGain * ampLevel * velocityCurve * sustain *
                            std::cos(std::numbers::pi / 4) / std::sqrt(2.0);
    for (int velocity : {127, 100, 30}) {
        SCOPED_TRACE(testing::Message() << "velocity " << velocity);
        mixer.ClearCapture();
        const std::size_t start = PlayNote(69, kPeriods, velocity);
        const StereoWav wav = WriteAndRead("level");
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR(Decibels(Rms(wav.Channel(channel, start, kPeriods * kFrames)) / expected), 0.0, 0.02)
                << "channel " << channel;
    }
}

// A note's voice: sounding while held, released (still sounding) by the
// note-off, freed once the release has ended; the pool's voices, vectors
// and voice states are all back, and the output is silent after it.
TEST_F(Tessal8EndToEndTest, AfterNoteOffTheVoiceIsReleasedThenFreedAndThePoolIsWholeAgain)
{
    StartEngine();
    const std::size_t freeVoices = pool->GetFreeVoiceCount();
    const std::size_t freeVectors = pool->GetFreeVectorCount();
    const std::size_t freeStates = states->GetFreeCount();
    Send(0x90, 69, 100);
    Run(kSettlePeriods);
    EXPECT_EQ(pool->GetFreeVoiceCount(), freeVoices - 1);
    EXPECT_EQ(pool->CountSoundingVoices(), 1u);
    EXPECT_EQ(track->allocator.GetHeldClusterCount(), 1);
    Send(0x80, 69, 64);
    Run(2);
    // Released: the envelope's 53 ms have not passed.
    EXPECT_EQ(track->allocator.GetHeldClusterCount(), 0);
    EXPECT_EQ(track->allocator.GetActiveVoiceClusterCount(), 1);
    EXPECT_EQ(pool->GetFreeVoiceCount(), freeVoices - 1);
    const std::size_t released = Captured();
    Run(60);
    EXPECT_EQ(track->allocator.GetActiveVoiceClusterCount(), 0);
    EXPECT_EQ(pool->CountSoundingVoices(), 0u);
    EXPECT_EQ(pool->GetFreeVoiceCount(), freeVoices);
    EXPECT_EQ(pool->GetFreeVectorCount(), freeVectors);
    EXPECT_EQ(states->GetFreeCount(), freeStates);
    EXPECT_EQ(CountVectors(), 0);
    const StereoWav wav = WriteAndRead("release");
    EXPECT_GT(Rms(wav.Channel(0, released, kFrames)), 0.01);
    EXPECT_EQ(Rms(wav.Channel(0, released + 50 * kFrames)), 0.0);
}

// Averaged periodograms (Hann windows of 4096 frames, half overlapping) of
// `signal`: the power per bin.
std::vector<double> PowerSpectrum(const std::vector<float>& signal)
{
    constexpr int kWindow = 4096;
    std::vector<double> power(kWindow / 2 + 1, 0.0);
    float* input = fftwf_alloc_real(kWindow);
    fftwf_complex* output = fftwf_alloc_complex(kWindow / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(kWindow, input, output, FFTW_ESTIMATE);
    for (std::size_t first = 0; first + kWindow <= signal.size(); first += kWindow / 2) {
        for (int i = 0; i < kWindow; ++i)
            input[i] = static_cast<float>(signal[first + static_cast<std::size_t>(i)] *
                                          (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (kWindow - 1))));
        fftwf_execute(plan);
        for (std::size_t k = 0; k < power.size(); ++k)
            power[k] += output[k][0] * output[k][0] + output[k][1] * output[k][1];
    }
    fftwf_destroy_plan(plan);
    fftwf_free(output);
    fftwf_free(input);
    return power;
}

// The noise played through "LPF 4-pole" (cutoff at note 69) against the
// same noise through the bypass: the ratio of their spectra is the
// magnitude response of the filter's two sections with the coefficients
// the voice's filter block holds, from the passband down to -40 dB.
TEST_F(Tessal8EndToEndTest, WithLpf4PoleTheNoiseSpectrumFollowsTheFiltersResponse)
{
    Select(*Patch(), kNoise);
    StartEngine();
    constexpr int kPeriods = 1500;  // 2 s
    const std::size_t bypassStart = PlayNote(69, kPeriods);
    Stopped([&] { SetFilter(kLowPass4Pole, 6900); });
    Send(0x90, 69, 100);
    Run(kSettlePeriods);
    int lane = 0;
    const auto* block = dynamic_cast<const FourPoleResonantFilterAudioRateParams*>(FirstLaneFilter(lane));
    ASSERT_NE(block, nullptr);
    const FourPoleResonantFilterAudioRateParams coefficients = *block;
    const std::size_t filteredStart = Captured();
    Run(kPeriods);
    Send(0x80, 69, 64);
    Run(80);

    const StereoWav wav = WriteAndRead("lpf-4-pole");
    const std::vector<double> bypass = PowerSpectrum(wav.Channel(0, bypassStart, kPeriods * kFrames));
    const std::vector<double> filtered = PowerSpectrum(wav.Channel(0, filteredStart, kPeriods * kFrames));
    const double binHz = kSampleRate / 4096.0;
    int checked = 0;
    for (double hz : {110.0, 220.0, 330.0, 440.0, 550.0, 660.0, 880.0, 1320.0, 1760.0, 2640.0}) {
        const std::size_t bin = static_cast<std::size_t>(std::lround(hz / binHz));
        const double at = static_cast<double>(bin) * binHz;
        const double expected = std::abs(
            FilterTest::SectionResponse(FilterTest::SectionLane::Of(coefficients.section1, lane), 1.0, 3, false, at) *
            FilterTest::SectionResponse(FilterTest::SectionLane::Of(coefficients.section2, lane), 1.0, 3, true, at));
        if (Decibels(expected) < -40.0)
            continue;
        // Three neighbouring bins, to steady the estimate.
        double ratio = 0.0;
        for (std::size_t k = bin - 1; k <= bin + 1; ++k)
            ratio += filtered[k] / bypass[k];
        ratio = std::sqrt(ratio / 3.0);
        EXPECT_NEAR(Decibels(ratio), Decibels(expected), 1.0) << at << " Hz";
        ++checked;
    }
    EXPECT_GE(checked, 6);
}

// sox reads the WAV file the engine's output was written into and finds the
// level the capture holds.
TEST_F(Tessal8EndToEndTest, SoxReadsTheWrittenWav)
{
    if (!IsOnPath("sox"))
        GTEST_SKIP() << "sox is not installed";
    StartEngine();
    PlayNote(69, 100);
    const StereoWav wav = WriteAndRead("sox");
    double peak = 0.0;
    for (float sample : wav.samples)
        peak = std::max(peak, static_cast<double>(std::fabs(sample)));
    const TestSupport::ToolRun run = TestSupport::RunTool({"sox", WavPath("sox"), "-n", "stat"});
    ASSERT_EQ(run.status, 0) << run.output;
    // The largest and smallest sample and the RMS over both channels.
    const auto field = [&](const std::string& name) {
        for (const std::string& line : run.Lines())
            if (line.rfind(name, 0) == 0)
                return std::strtod(line.c_str() + name.size(), nullptr);
        ADD_FAILURE() << "sox printed no " << name << ":\n" << run.output;
        return 0.0;
    };
    EXPECT_NEAR(std::max(field("Maximum amplitude:"), -field("Minimum amplitude:")), peak, 1e-5);
    EXPECT_NEAR(field("RMS     amplitude:"), Rms(wav.samples), 1e-5);
    EXPECT_GT(peak, 0.05);
}

// A stereo sample held by one lane makes its vector render in stereo: the
// lane's oscillator plays both channels, and the right output carries the
// right channel, a quarter period after the left.
TEST_F(Tessal8EndToEndTest, AStereoLaneMakesItsVectorStereo)
{
    Select(*Patch(), kStereoSine);
    StartEngine();
    Send(0x90, 69, 100);
    Run(kSettlePeriods);
    std::uint32_t stereoLanes = 0;
    for (int list = 0; list < VoicePatch::kListCount; ++list)
        for (SoundingVoiceVector* vector = Patch()->GetVoiceList(list).GetFirst(); vector != nullptr;
             vector = VoiceVectorList::GetNext(vector))
            stereoLanes |= Patch()->GetAudioRate(*vector)->GetStereoLanes();
    EXPECT_NE(stereoLanes, 0u);
    const std::size_t start = Captured();
    Run(75);
    const StereoWav wav = WriteAndRead("stereo");
    const std::vector<float> left = wav.Channel(0, start, 75 * kFrames);
    const std::vector<float> right = wav.Channel(1, start, 75 * kFrames);
    ASSERT_GT(Rms(left), 0.01);
    double correlation = 0.0;
    for (std::size_t i = 0; i < left.size(); ++i)
        correlation += static_cast<double>(left[i]) * right[i];
    // Sines a quarter period apart are uncorrelated; a mono lane would give
    // the same signal on both sides.
    EXPECT_LT(std::fabs(correlation / (left.size() * Rms(left) * Rms(right))), 0.1);
}

// Once warmed up, periods in which 64 voices start (over all three lists),
// sound, release and are freed allocate nothing on any thread.
TEST_F(Tessal8EndToEndTest, PeriodsWith64VoicesAllocateNothing)
{
    StartEngine();
    const auto chord = [&](int root) {
        for (int i = 0; i < 64; ++i)
            Send(0x90, root + i, 100);
        driver.RunPeriods(40);
        for (int i = 0; i < 64; ++i)
            Send(0x80, root + i, 64);
        driver.RunPeriods(80);
    };
    chord(30);  // warm-up
    mContext.DrainSubrateTasks();
    int lists = 0;
    for (int i = 0; i < 64; ++i)
        Send(0x90, 32 + i, 90);
    {
        AllThreadsAllocationCount count;
        driver.RunPeriods(20);
        EXPECT_EQ(pool->CountSoundingVoices(), 64u);
        for (int list = 0; list < VoicePatch::kListCount; ++list)
            lists += Patch()->GetVoiceList(list).IsEmpty() ? 0 : 1;
        for (int i = 0; i < 64; ++i)
            Send(0x80, 32 + i, 64);
        driver.RunPeriods(80);
        chord(33);
        EXPECT_EQ(count.Stop(), 0u);
    }
    EXPECT_EQ(lists, 3);
    EXPECT_EQ(pool->CountSoundingVoices(), 0u);
    EXPECT_GT(Rms(mixer.GetCapture()), 0.0);
}

// A chord of 48 notes; every other note ends at once (release time 0), so
// the vectors are left half full and compaction moves the others into
// fewer vectors. What the remaining 24 notes play from then on is, within
// rounding, what the same 24 notes play when started alone.
TEST_F(Tessal8EndToEndTest, AChordThatCompactionMovesSoundsLikeTheSameChordUnmoved)
{
    Patch()->GetAmpEG().GetTime(EGBase::kReleaseGroup).SetValue(Int(0), Object::DIRECT);
    StartEngine();
    constexpr int kNotes = 48;
    constexpr int kPeriods = 100;
    const auto play = [&](bool withOthers, std::size_t& measured, int& vectorsBefore, int& vectorsAfter) {
        for (int i = 0; i < kNotes; ++i)
            if (withOthers || i % 2 == 0)
                Send(0x90, 40 + i, 100);
        Run(kSettlePeriods);
        vectorsBefore = CountVectors();
        if (withOthers)
            for (int i = 1; i < kNotes; i += 2)
                Send(0x80, 40 + i, 64);
        Run(4);
        vectorsAfter = CountVectors();
        measured = Captured();
        Run(kPeriods);
        for (int i = 0; i < kNotes; i += 2)
            Send(0x80, 40 + i, 64);
        Run(20);
        EXPECT_EQ(pool->CountSoundingVoices(), 0u);
    };
    std::size_t moved = 0, alone = 0;
    int before = 0, after = 0, aloneBefore = 0, aloneAfter = 0;
    play(true, moved, before, after);
    play(false, alone, aloneBefore, aloneAfter);
    // 48 voices take at least 12 vectors; the 24 left fit in 8 or 9 (one
    // part-filled vector per list at most).
    EXPECT_GE(before, 12);
    EXPECT_LE(after, 9);
    const StereoWav wav = WriteAndRead("compaction");
    const std::vector<float> a = wav.Channel(0, moved, kPeriods * kFrames);
    const std::vector<float> b = wav.Channel(0, alone, kPeriods * kFrames);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(Rms(b), 0.05);
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, static_cast<double>(std::fabs(a[i] - b[i])));
    EXPECT_LT(worst, 1e-5);
}

// The RMS of each captured block of the left channel.
std::vector<double> BlockLevels(const std::vector<float>& capture)
{
    std::vector<double> levels;
    for (std::size_t first = 0; first + 2 * kFrames <= capture.size(); first += 2 * kFrames) {
        double sum = 0.0;
        for (int f = 0; f < kFrames; ++f)
            sum += capture[first + 2 * static_cast<std::size_t>(f)] * capture[first + 2 * static_cast<std::size_t>(f)];
        levels.push_back(std::sqrt(sum / kFrames));
    }
    return levels;
}

// Edits made through the tree by a control thread while another thread
// runs the engine, on a held sine three octaves above the cutoff of "LPF
// 4-pole": the filter's "Enable", its type and the undo of that type
// change, and the slot's "Type" set to Off and back (by undo, with a new
// note). No crash and no NaN; each change is heard from the block after
// the one the edit returned in: the filter cuts the level to far below a
// tenth, the bypass brings it back, Off is silent.
TEST_F(Tessal8EndToEndTest, EditsWhileVoicesSoundAreHeardFromTheNextBlock)
{
    SetFilter(kLowPass4Pole, 6900);
    Patch()->GetFilter().GetEnable().SetValue(ParameterValue(false), Object::DIRECT);
    StartEngine();
    Send(0x90, 105, 100);
    Run(kSettlePeriods);
    mixer.ClearCapture();
    Run(1);
    const std::uint32_t firstBlock = mContext.GetBlockCount() - 1;

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        Context::ScopedInstall install(&mContext);
        while (!stop.load(std::memory_order_acquire) && Captured() + 2 * kFrames < kCaptureFrames)
            driver.RunPeriods(1);
    });
    enum Expect { kFull, kCut, kSilent };
    struct Edit {
        const char* name;
        Expect heard;
        std::uint32_t began = 0;
        std::uint32_t returned = 0;
    };
    std::vector<Edit> edits;
    const auto edit = [&](const char* name, Expect heard, auto&& change) {
        // Some periods of the previous state first (the edit may take
        // several periods to return: what it changes is measured until the
        // next edit begins).
        const std::uint32_t from = mContext.GetBlockCount();
        while (mContext.GetBlockCount() - from < 20)
            std::this_thread::yield();
        const std::uint32_t began = mContext.GetBlockCount();
        {
            ObjectTreeLock::WriteGuard lock(mContext.GetObjectTreeLock());
            undo.BeginNewTransaction(name);
            change();
        }
        edits.push_back({name, heard, began, mContext.GetBlockCount()});
        mContext.DrainSubrateTasks();
    };
    edit("enable", kCut, [&] { Patch()->GetFilter().GetEnable().SetValue(ParameterValue(true), Object::EDIT); });
    edit("bypass", kFull, [&] { Patch()->GetFilter().GetTypeParameter().SetValue(Int(kBypass), Object::EDIT); });
    edit("undo bypass", kCut, [&] { ASSERT_TRUE(undo.Undo()); });
    edit("disable", kFull, [&] { Patch()->GetFilter().GetEnable().SetValue(ParameterValue(false), Object::EDIT); });
    edit("off", kSilent, [&] { slot->GetTypeParameter().SetValue(Int(0), Object::EDIT); });
    edit("undo off", kSilent, [&] { ASSERT_TRUE(undo.Undo()); });
    // The restored patch activates on its own; a new note sounds.
    for (int wait = 0; wait < 2000 && (Patch() == nullptr ||
                                         Patch()->GetActivationState() != DelayedActivationBase::RUNNING);
         ++wait) {
        mContext.DrainSubrateTasks();
        ::usleep(1000);
    }
    ASSERT_NE(Patch(), nullptr);
    ASSERT_EQ(Patch()->GetActivationState(), DelayedActivationBase::RUNNING);
    edit("note", kFull, [&] { Send(0x90, 105, 100); });
    const std::uint32_t from = mContext.GetBlockCount();
    while (mContext.GetBlockCount() - from < 80)
        std::this_thread::yield();
    stop.store(true, std::memory_order_release);
    audio.join();
    mContext.DrainSubrateTasks();

    const std::vector<float>& capture = mixer.GetCapture();
    for (float sample : capture)
        ASSERT_TRUE(std::isfinite(sample));
    const std::vector<double> levels = BlockLevels(capture);
    const double full = levels.at(1);
    ASSERT_GT(full, 0.02);
    for (std::size_t i = 0; i < edits.size(); ++i) {
        SCOPED_TRACE(edits[i].name);
        // The note of the last edit starts within a period of its push and
        // ramps up with the envelope.
        const bool note = i + 1 == edits.size();
        const std::size_t heard = edits[i].returned - firstBlock + 1 + (note ? kSettlePeriods : 0);
        const std::size_t end = i + 1 < edits.size() ? edits[i + 1].began - firstBlock : levels.size();
        ASSERT_LT(heard, end);
        for (std::size_t block = heard; block < end && block < levels.size(); ++block) {
            switch (edits[i].heard) {
            case kFull:
                EXPECT_NEAR(levels[block] / full, 1.0, 0.05) << "block " << block;
                break;
            case kCut:
                EXPECT_LT(levels[block] / full, block == heard ? 0.5 : 0.01) << "block " << block;
                break;
            case kSilent:
                EXPECT_EQ(levels[block], 0.0) << "block " << block;
                break;
            }
        }
    }
}

} // namespace
} // namespace Quorvane::Testing
