// The oscillator voice end to end: notes sent to the engine's MIDI input are
// played by a program patch of the tests' own (pitch, oscillator, amplifier
// and pan, chained as the product's voice DSP chains them, without a
// filter), run by the unpaced engine driver on its synthesis threads; the
// voice output bus slots are summed into the engine's output, written into a
// WAV file and measured there (FFT peak frequency, sox statistics).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/MultiSampleKeyZoneBase.h"
#include "Bank/PCM/PcmDynamicHeap.h"
#include "Bank/PCM/SampleBankBase.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Bank/PCM/SampleBase.h"
#include "Bank/PCM/SampleDataSourceBase.h"
#include "Bank/PCM/StreamingBuffer.h"
#include "Bank/PCM/StreamingManager.h"
#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineDriver.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/PoolObjectLoader.h"
#include "Storage/Uuid.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZoneList.h"
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/PcmOsc.h"
#include "System/FileSystem.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/HeldStartCaches.h"
#include "TestSupport/ToolRun.h"
#include "core/SubRate/Components/OscillatorVoiceTrack.h"
#include "core/SubRate/Components/PcmOscVoiceOscillator.h"
#include "core/SubRate/Components/SpectrumPeak.h"
#include "core/SubRate/Components/StereoWavFile.h"

namespace Quorvane {
namespace {

using Testing::AllocationCounter;
using Testing::OscillatorVoiceTrack;
using Testing::StereoWav;

constexpr int kFrames = AudioBlock::kFrames;
constexpr double kSampleRate = 48000.0;

ParameterValue Int(int value) { return ParameterValue(std::int32_t{value}); }

double NoteHz(double note) { return 440.0 * std::exp2((note - 69.0) / 12.0); }

// Multisamples of the test bank (a user bank, owner 2, bank 9), by
// position.
enum MultiSample : int {
    // A looped mono sine of 100-frame periods (480 Hz at its own rate),
    // tuned to play 440 Hz at key 69; 4800 frames, loop from 1200; the whole
    // sample lies in its start cache.
    kSine,
    // The same sample, its key zone playing at fixed pitch.
    kFixedSine,
    // A looped mono saw of 97-frame periods, 24000 frames, loop from 12000,
    // once held in memory (its start cache holds it whole) and once streamed
    // (the cache holds its first 2048 frames).
    kSawInMemory,
    kSawStreamed,
    // The sine without a loop.
    kOneShotSine,
    // The sine in stereo, its right channel a quarter period later.
    kStereoSine,
    kMultiSampleCount
};

// The engine with the test track installed, the components of the patch, a
// sample bank of the tests' own loaded with its start caches, the streaming
// thread, and a private folder for the WAV files.
class VoicePatchEndToEndTest : public testing::Test {
protected:
    static constexpr std::size_t kVoices = 32;
    static constexpr std::uint8_t kOwner = 2;
    static constexpr std::uint16_t kBank = 9;
    // Periods a note is held before its capture begins (the ramps settle).
    static constexpr int kSettlePeriods = 4;

    void SetUp() override
    {
        char pattern[] = "/tmp/voice-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mFolder = pattern;
        FileSystem::GetInstance()->SetRootPath(mFolder);
        ASSERT_GT(PcmDynamicHeap::GetInstance()->CreatePool(4 << 20), 0);
        mStreaming.FillFreeRing();
        ASSERT_TRUE(mStreaming.Start(-1));

        QuorvaneTools::BankContent design;
        design.owner = kOwner;
        design.bankNumber = kBank;
        QuorvaneTools::SampleContent sine;
        sine.frames = 4800;
        sine.loopStart = 1200;
        sine.startCacheBytes = 16384;
        sine.pitchOffset = QuorvaneTools::PitchOffsetForPeriod(100);
        QuorvaneTools::SampleContent saw;
        saw.waveform = QuorvaneTools::Waveform::Saw;
        saw.periodFrames = 97;
        saw.frames = 24000;
        saw.loopStart = 12000;
        saw.startCacheBytes = 65536;
        QuorvaneTools::SampleContent streamedSaw = saw;
        streamedSaw.startCacheBytes = 4096;
        QuorvaneTools::SampleContent oneShot = sine;
        oneShot.loops = false;
        QuorvaneTools::SampleContent stereo = sine;
        stereo.channels = 2;
        stereo.startCacheBytes = 32768;
        design.samples = {sine, saw, streamedSaw, oneShot, stereo};
        QuorvaneTools::KeyZoneContent fixed;
        fixed.zoneSwitch = true;
        design.multisamples = {
            {"Sine", {QuorvaneTools::KeyZoneContent{0}}, 0},
            {"FixedSine", {fixed}, 0},
            {"SawInMemory", {QuorvaneTools::KeyZoneContent{1}}, 0},
            {"SawStreamed", {QuorvaneTools::KeyZoneContent{2}}, 0},
            {"OneShotSine", {QuorvaneTools::KeyZoneContent{3}}, 0},
            {"StereoSine", {QuorvaneTools::KeyZoneContent{4}}, 0},
        };
        std::string error;
        ASSERT_TRUE(QuorvaneTools::WriteBank(mFolder, design, QuorvaneTools::Damage::None, &mWritten, &error))
            << error;
        ASSERT_TRUE(SampleBankManager::GetInstance()->LoadBank(mWritten.indexPath));
        // As the engine's start does: the streamed samples read their file
        // through the streaming manager.
        SampleBankManager::GetInstance()->FindBank(GetSampleBankKey(kOwner, kBank))->OpenPcmFiles(nullptr, 0, nullptr);
        for (int i = 0; i < kMultiSampleCount; ++i) {
            mMultiSamples[i] = MultiSampleSetVelocityZone::ResolveMultiSample(MultiSampleUuid(i));
            ASSERT_NE(mMultiSamples[i], nullptr) << i;
        }
        mHeldCaches.Acquire(mMultiSamples);

        DynamicMultiSampleSetVelocityZoneList::Install();
        MultiSampleSet& set = pcmOsc.GetMultiSampleSet();
        ASSERT_EQ(set.GetVelocityLayers().CreateChildObject(-1, 1, Object::DIRECT), 1);
        mZone = dynamic_cast<MultiSampleSetVelocityZone*>(DynamicMultiSampleSetVelocityZoneList::GetZone(set, 0)->GetZone());
        ASSERT_NE(mZone, nullptr);
        pcmOsc.SetMultiSampleSetInUse(true);
    }
    void TearDown() override
    {
        StopEngine();
        EXPECT_EQ(pcmOsc.GetRefusedCacheTaskCount(), 0u);
        EXPECT_EQ(pcmOsc.GetLostCacheReleaseCount(), 0u);
        pcmOsc.SetMultiSampleSetInUse(false);
        pcmOsc.GetMultiSampleSet().GetVelocityLayers().DeleteChildObject(
            0, pcmOsc.GetMultiSampleSet().GetVelocityLayers().GetNumChildren(), Object::DIRECT);
        DynamicMultiSampleSetVelocityZoneList::Uninstall();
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

    // The oscillator's velocity zone plays `multisample`. An edit of the
    // zone may wait for the sub-rate side: it is made between periods with
    // the driver stopped.
    void Select(MultiSample multisample)
    {
        const bool running = driver.IsRunning();
        if (running)
            driver.Stop();
        mZone->GetMultiSampleParameter().SetValue(ParameterValue(MultiSampleUuid(multisample)), Object::DIRECT);
        ASSERT_EQ(mZone->GetMultiSample(), mMultiSamples[multisample]);
        if (running) {
            ASSERT_TRUE(driver.Start());
        }
    }
    // Tenths of a hertz.
    void SetFrequencyOffset(int tenths) { pcmOsc.GetFrequencyOffset().SetValue(Int(tenths), Object::DIRECT); }

    // Installs the track playing `oscillator` and starts the driver.
    void StartEngine(Testing::VoiceOscillator& oscillator, std::size_t captureFrames = 48000 * 8)
    {
        track = std::make_unique<OscillatorVoiceTrack>(mContext.GetSubrateBlockCount(), kVoices, oscillator, pitch,
                                                       amp, output);
        track->SetBuses(schedule.GetVoiceOutputBuses());
        track->ReserveCapture(captureFrames);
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
        schedule.SetStages(EngineStages{});
        schedule.SetVoicePool(nullptr);
    }

    void Send(std::uint8_t status, int data1, int data2)
    {
        ASSERT_TRUE(schedule.GetMidiInput().Push(
            MidiMessageContext{}, MidiMessage(status, static_cast<std::uint8_t>(data1), static_cast<std::uint8_t>(data2))));
    }
    // The calling thread is the main audio thread while the periods run;
    // afterwards it runs what the oscillator posted for the edit side (its
    // start-cache holds and releases), as the edit thread does.
    void Run(int periods)
    {
        AllocationCounter::MarkCurrentThread(true);
        driver.RunPeriods(static_cast<std::uint32_t>(periods));
        AllocationCounter::MarkCurrentThread(false);
        mContext.GetSubrateTaskQueue().Drain(mContext.GetObjectTreeLock(), mContext.GetObjectDirectory());
    }

    // Plays each note for `periods` periods after kSettlePeriods, one after
    // the other (released, then four periods in which it fades and is
    // freed), and returns the frames where each note's capture begins.
    std::vector<std::size_t> PlayNotes(const std::vector<int>& notes, int periods, int velocity = 100)
    {
        std::vector<std::size_t> starts;
        for (int note : notes) {
            Send(0x90, note, velocity);
            Run(kSettlePeriods);
            starts.push_back(track->GetCapture().size() / 2);
            Run(periods);
            Send(0x80, note, 64);
            Run(4);
        }
        return starts;
    }

    // The capture written as `name`.wav in the test's folder and read back.
    StereoWav WriteAndRead(const std::string& name)
    {
        const std::string path = WavPath(name);
        EXPECT_EQ(Testing::WriteStereoWav(path, track->GetCapture()), "");
        StereoWav wav;
        EXPECT_EQ(Testing::ReadStereoWav(path, wav), "");
        return wav;
    }
    std::string WavPath(const std::string& name) const { return mFolder + "/" + name + ".wav"; }

    // The peak frequency of `frames` frames of the left channel from `first`.
    static double MeasureHz(const StereoWav& wav, std::size_t first, std::size_t frames)
    {
        return Testing::MeasureSpectrumPeak(wav.Channel(0, first, frames), kSampleRate).frequency;
    }

    // What sox reports as `field` (e.g. "RMS lev dB") for `channel` (1 or 2)
    // of the frames [first, first + count) of a WAV file.
    static double SoxStat(const std::string& path, int channel, std::size_t first, std::size_t count,
                          const std::string& field)
    {
        const TestSupport::ToolRun run =
            TestSupport::RunTool({"sox", path, "-n", "remix", std::to_string(channel), "trim",
                                  std::to_string(first) + "s", std::to_string(count) + "s", "stats"});
        EXPECT_EQ(run.status, 0) << run.output;
        for (const std::string& line : run.Lines()) {
            if (line.rfind(field, 0) == 0)
                return std::strtod(line.c_str() + field.size(), nullptr);
        }
        ADD_FAILURE() << "sox printed no " << field << ":\n" << run.output;
        return 0.0;
    }

    // The first sounding lane's oscillator block and lane (null when no voice
    // sounds). Between runs only.
    const PcmOscAudioRateParams* FirstSoundingLane(int& lane)
    {
        for (int list = 0; list < VoicePatch::kListCount; ++list) {
            for (SoundingVoiceVector* vector = track->patch.GetVoiceList(list).GetFirst(); vector != nullptr;
                 vector = VoiceVectorList::GetNext(vector)) {
                for (lane = 0; lane < 4; ++lane) {
                    if (vector->IsLaneActive(lane))
                        return &track->patch.GetBlocks(*vector).osc;
                }
            }
        }
        return nullptr;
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
    VoicePortamentoPitchMod pitch{"Pitch"};
    VoiceAmp amp{"Amp", true, 100.0f};
    PanOutput output{"Output", true};
    EngineBlockSchedule schedule{mContext};
    UnpacedEngineDriver driver{schedule};
    PcmOsc pcmOsc{"Oscillator"};
    MultiSampleSetVelocityZone* mZone = nullptr;
    Testing::PcmOscVoiceOscillator oscillator{pcmOsc, kVoices};
    std::unique_ptr<OscillatorVoiceTrack> track;
};

// Held notes over six octaves play their equal-tempered pitch; the same
// sample at fixed pitch plays 440 Hz on every key; a frequency offset adds
// the same number of hertz on every key.
TEST_F(VoicePatchEndToEndTest, PitchFollowsTheNotesFixedPitchHoldsAndTheOffsetAddsHertz)
{
    constexpr int kPeriods = 128;
    constexpr std::size_t kMeasured = kPeriods * kFrames;
    const std::vector<int> notes = {33, 45, 57, 69, 81, 93, 105};
    StartEngine(oscillator);

    Select(kSine);
    const std::vector<std::size_t> played = PlayNotes(notes, kPeriods);
    Select(kFixedSine);
    const std::vector<std::size_t> fixed = PlayNotes(notes, kPeriods);
    Select(kSine);
    SetFrequencyOffset(100);
    const std::vector<std::size_t> raised = PlayNotes(notes, kPeriods);
    SetFrequencyOffset(-100);
    const std::vector<std::size_t> lowered = PlayNotes(notes, kPeriods);

    const StereoWav wav = WriteAndRead("pitch");
    for (std::size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "note " << notes[i]);
        const double hz = MeasureHz(wav, played[i], kMeasured);
        EXPECT_NEAR(1200.0 * std::log2(hz / NoteHz(notes[i])), 0.0, 0.05);
        EXPECT_NEAR(MeasureHz(wav, fixed[i], kMeasured), 440.0, 0.01);
        EXPECT_NEAR(MeasureHz(wav, raised[i], kMeasured) - hz, 10.0, 0.005);
        EXPECT_NEAR(MeasureHz(wav, lowered[i], kMeasured) - hz, -10.0, 0.005);
    }
}

// The sine loops from frame 1200 to its end at 4800, a whole number of
// periods: played off its own rate over many wraps, the output stays one
// sine. Fitted per window of 2048 frames (at the measured frequency), it
// leaves a residual of interpolation noise only, also in the windows that
// hold a wrap; a step of one frame at the loop point would leave 6 % of the
// amplitude.
TEST_F(VoicePatchEndToEndTest, ALoopedSampleHasNoDiscontinuityAtItsLoopPoint)
{
    Select(kSine);
    StartEngine(oscillator);
    const std::vector<int> notes = {62, 69, 74};
    constexpr int kPeriods = 600;  // 0.8 s: 8 to 14 wraps
    constexpr std::size_t kWindow = 2048;
    const std::vector<std::size_t> starts = PlayNotes(notes, kPeriods);
    const StereoWav wav = WriteAndRead("loop");
    for (std::size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "note " << notes[i]);
        const std::vector<float> x = wav.Channel(0, starts[i], kPeriods * kFrames);
        const double w = 2.0 * std::numbers::pi * MeasureHz(wav, starts[i], x.size()) / kSampleRate;
        double worst = 0.0, amplitude = 0.0;
        for (std::size_t first = 0; first + kWindow <= x.size(); first += kWindow) {
            // Least squares of a sin + b cos over the window.
            double ss = 0.0, cc = 0.0, sc = 0.0, xs = 0.0, xc = 0.0;
            for (std::size_t n = first; n < first + kWindow; ++n) {
                const double sn = std::sin(w * static_cast<double>(n)), cn = std::cos(w * static_cast<double>(n));
                ss += sn * sn;
                cc += cn * cn;
                sc += sn * cn;
                xs += x[n] * sn;
                xc += x[n] * cn;
            }
            const double det = ss * cc - sc * sc;
            const double a = (xs * cc - xc * sc) / det;
            const double b = (xc * ss - xs * sc) / det;
            amplitude = std::hypot(a, b);
            for (std::size_t n = first; n < first + kWindow; ++n) {
                const double fit = a * std::sin(w * static_cast<double>(n)) + b * std::cos(w * static_cast<double>(n));
                worst = std::max(worst, std::fabs(x[n] - fit));
            }
        }
        ASSERT_GT(amplitude, 0.01);
        EXPECT_LT(worst / amplitude, 1e-3);
    }
}

// The saw held whole in its start cache and the same saw streamed after its
// first 2048 frames give the same output sample for sample, across the end
// of the cached part, the loop start and several wraps.
TEST_F(VoicePatchEndToEndTest, AStreamedSampleRendersLikeTheSameSampleHeldInMemory)
{
    constexpr int kPeriods = 900;  // 1.2 s at 1.5x: 86400 source frames
    StartEngine(oscillator);
    std::vector<float> outputs[2];
    const MultiSample kinds[2] = {kSawInMemory, kSawStreamed};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        track->ClearCapture();
        Select(kinds[k]);
        Send(0x90, 76, 100);
        Run(1);
        int lane = 0;
        const PcmOscAudioRateParams* params = FirstSoundingLane(lane);
        ASSERT_NE(params, nullptr);
        const StreamingBuffer* buffer = params->streamingBuffer[lane];
        EXPECT_EQ(buffer != nullptr, kinds[k] == kSawStreamed);
        for (int period = 1; period < kPeriods; ++period) {
            // The unpaced engine runs far ahead of real time: the streaming
            // thread is given the time to fill the ring well ahead of what
            // the next period reads.
            for (int wait = 0; buffer != nullptr && wait < 2000 && buffer->GetFilledBytes() < 8192 &&
                               !buffer->HasEnded() && !buffer->HasFailed();
                 ++wait) {
                ::usleep(1000);
            }
            ASSERT_FALSE(buffer != nullptr && buffer->HasFailed());
            Run(1);
        }
        Send(0x80, 76, 64);
        Run(4);
        outputs[k] = track->GetCapture();
        ASSERT_EQ(Testing::WriteStereoWav(WavPath(k == 0 ? "saw-in-memory" : "saw-streamed"), outputs[k]), "");
    }
    StereoWav wavs[2];
    ASSERT_EQ(Testing::ReadStereoWav(WavPath("saw-in-memory"), wavs[0]), "");
    ASSERT_EQ(Testing::ReadStereoWav(WavPath("saw-streamed"), wavs[1]), "");
    ASSERT_EQ(wavs[0].samples.size(), wavs[1].samples.size());
    EXPECT_GT(Testing::Rms(wavs[0].Channel(0)), 0.01);
    std::size_t differing = 0, first = SIZE_MAX;
    for (std::size_t i = 0; i < wavs[0].samples.size(); ++i) {
        if (wavs[0].samples[i] != wavs[1].samples[i]) {
            ++differing;
            first = std::min(first, i / 2);
        }
    }
    EXPECT_EQ(differing, 0u) << "first differing frame " << first;
}

// The amplifier's level, velocity curve and the pan output's level and pan
// laws, measured by sox on the held part of each note (RMS in dB) against a
// reference note at full level, centre.
TEST_F(VoicePatchEndToEndTest, LevelAndPanFollowTheirLaws)
{
    Select(kSine);
    StartEngine(oscillator);
    constexpr int kPeriods = 75;  // 4800 frames: whole periods at key 69
    constexpr std::size_t kMeasured = kPeriods * kFrames;
    const auto play = [&](int velocity) { return PlayNotes({69}, kPeriods, velocity).front(); };
    const auto set = [](ServerObject& parameter, int value) { parameter.SetValue(Int(value), Object::DIRECT); };

    const std::size_t reference = play(127);
    set(output.GetPan(), -100);
    const std::size_t hardLeft = play(127);
    set(output.GetPan(), 100);
    const std::size_t hardRight = play(127);
    set(output.GetPan(), 50);
    const std::size_t halfRight = play(127);
    set(output.GetPan(), 0);
    set(output.GetLevel(), -60);
    const std::size_t minusSix = play(127);
    set(output.GetLevel(), -850);
    const std::size_t silent = play(127);
    set(output.GetLevel(), 0);
    set(amp.GetLevel(), 50);
    const std::size_t halfLevel = play(127);
    set(amp.GetLevel(), 100);
    set(amp.GetVelocityIntensity(), 100);
    const std::size_t velocity64 = play(64);
    const std::size_t velocity127 = play(127);
    set(amp.GetVelocityIntensity(), 0);
    const std::size_t velocityIgnored = play(64);

    const StereoWav wav = WriteAndRead("levels");
    const std::string path = WavPath("levels");
    const auto db = [&](std::size_t start, int channel) {
        return SoxStat(path, channel, start, kMeasured, "RMS lev dB");
    };
    const auto silentChannel = [&](std::size_t start, int channel) {
        return Testing::Rms(wav.Channel(channel, start, kMeasured)) == 0.0;
    };
    const double left = db(reference, 1);
    const double right = db(reference, 2);
    EXPECT_NEAR(left, right, 0.01);
    // Centre is cos(pi / 4) of hard left: -3.01 dB.
    EXPECT_NEAR(left - db(hardLeft, 1), 20.0 * std::log10(std::cos(std::numbers::pi / 4)), 0.01);
    EXPECT_TRUE(silentChannel(hardLeft, 1));
    EXPECT_TRUE(silentChannel(hardRight, 0));
    EXPECT_NEAR(db(hardRight, 2), db(hardLeft, 1), 0.01);
    // Pan 0.5: d = 0.75, left cos(3 pi / 8), right sin(3 pi / 8).
    EXPECT_NEAR(db(halfRight, 1) - db(hardLeft, 1), 20.0 * std::log10(std::cos(3 * std::numbers::pi / 8)), 0.01);
    EXPECT_NEAR(db(halfRight, 2) - db(hardLeft, 1), 20.0 * std::log10(std::sin(3 * std::numbers::pi / 8)), 0.01);
    EXPECT_NEAR(db(minusSix, 1) - left, -6.0, 0.01);
    EXPECT_NEAR(db(minusSix, 2) - right, -6.0, 0.01);
    EXPECT_TRUE(silentChannel(silent, 0) && silentChannel(silent, 1));
    EXPECT_NEAR(db(halfLevel, 1) - left, 20.0 * std::log10(0.5), 0.01);
    // The velocity table: entry 64 is 0.132647, entry 127 is 1.
    EXPECT_NEAR(db(velocity64, 1) - left, 20.0 * std::log10(0.132647), 0.01);
    EXPECT_NEAR(db(velocity127, 1) - left, 0.0, 0.01);
    EXPECT_NEAR(db(velocityIgnored, 1) - left, 0.0, 0.01);
}

// A stereo sample makes the vector render in stereo. At centre both
// channels pass unchanged; hard left carries the right channel entirely to
// the left output (the two sines a quarter period apart add up to 3.01 dB
// more), hard right the left channel to the right output; the near channel
// keeps its level throughout.
TEST_F(VoicePatchEndToEndTest, AStereoSamplePansByCarryingTheFarChannelAcross)
{
    Select(kStereoSine);
    StartEngine(oscillator);
    constexpr int kPeriods = 75;
    constexpr std::size_t kMeasured = kPeriods * kFrames;
    const std::size_t centre = PlayNotes({69}, kPeriods).front();
    output.GetPan().SetValue(Int(-100), Object::DIRECT);
    const std::size_t hardLeft = PlayNotes({69}, kPeriods).front();
    output.GetPan().SetValue(Int(100), Object::DIRECT);
    const std::size_t hardRight = PlayNotes({69}, kPeriods).front();
    output.GetPan().SetValue(Int(0), Object::DIRECT);
    Select(kSine);
    const std::size_t mono = PlayNotes({69}, kPeriods).front();
    EXPECT_GT(track->patch.GetStereoPasses(), 3u * kPeriods);

    const StereoWav wav = WriteAndRead("stereo");
    const std::string path = WavPath("stereo");
    const auto db = [&](std::size_t start, int channel) {
        return SoxStat(path, channel, start, kMeasured, "RMS lev dB");
    };
    // Centre: each channel as recorded, at the level a hard-panned mono
    // lane gives its side.
    EXPECT_NEAR(db(centre, 1), db(centre, 2), 0.01);
    EXPECT_NEAR(db(centre, 1) - db(mono, 1), -20.0 * std::log10(std::cos(std::numbers::pi / 4)), 0.01);
    EXPECT_NEAR(db(hardLeft, 1) - db(centre, 1), 20.0 * std::log10(std::sqrt(2.0)), 0.02);
    EXPECT_EQ(Testing::Rms(wav.Channel(1, hardLeft, kMeasured)), 0.0);
    EXPECT_NEAR(db(hardRight, 2) - db(centre, 2), 20.0 * std::log10(std::sqrt(2.0)), 0.02);
    EXPECT_EQ(Testing::Rms(wav.Channel(0, hardRight, kMeasured)), 0.0);
}

// A one-shot voice ends by itself once its sample has played: the voice is
// freed and the output is silent after it.
TEST_F(VoicePatchEndToEndTest, AOneShotVoiceEndsWithItsSample)
{
    Select(kOneShotSine);
    StartEngine(oscillator);
    Send(0x90, 69, 100);
    Run(40);  // 2560 frames: 2346 source frames of 4800
    int lane = 0;
    EXPECT_NE(FirstSoundingLane(lane), nullptr);
    Run(60);  // past the sample's end (at 5236 frames)
    EXPECT_EQ(FirstSoundingLane(lane), nullptr);
    EXPECT_EQ(track->pool.CountSoundingVoices(), 0u);
    const StereoWav wav = WriteAndRead("one-shot");
    EXPECT_GT(Testing::Rms(wav.Channel(0, 0, 2560)), 0.01);
    EXPECT_EQ(Testing::Rms(wav.Channel(0, 90 * kFrames)), 0.0);
}

// Once warmed up, periods that start, play (from memory and streamed),
// release and free voices allocate nothing on any audio thread.
TEST_F(VoicePatchEndToEndTest, PeriodsAllocateNothingAfterWarmUp)
{
    Select(kSawStreamed);
    StartEngine(oscillator);
    const auto chord = [&](int root) {
        for (int i = 0; i < 8; ++i)
            Send(0x90, root + 3 * i, 100);
        Run(40);
        for (int i = 0; i < 8; ++i)
            Send(0x80, root + 3 * i, 64);
        Run(6);
    };
    chord(48);  // warm-up
    AllocationCounter::ResetMarkedThreadsCount();
    AllocationCounter::SetCountingMarkedThreads(true);
    chord(50);
    Select(kSine);
    chord(40);
    output.GetPan().SetValue(Int(30), Object::DIRECT);
    chord(60);
    AllocationCounter::SetCountingMarkedThreads(false);
    EXPECT_EQ(AllocationCounter::GetMarkedThreadsCount(), 0u);
    EXPECT_GT(Testing::Rms(track->GetCapture()), 0.0);
}

} // namespace
} // namespace Quorvane
