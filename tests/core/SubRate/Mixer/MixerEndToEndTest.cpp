// The mixer end to end: the engine's block schedule with the real mixer
// stage, run by the unpaced driver on a "Main Audio" thread of the test's
// own while the test thread acts as a control thread. A stand-in of the
// sounding-track manager renders tones into mixer channel 0, runs the
// channel's effect rack and performance slot 0's output channel "Main" in
// the sub-rate pass and the performance slot's audio on the "Mixer" thread.
// What reaches the period output is captured per period; level and spectrum
// are measured with sox on WAV files of it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Engine/AudioBlock.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/FixedCostMutex.h"
#include "Engine/Context/SubrateTransactionFifo.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineDriver.h"
#include "Engine/EngineStages.h"
#include "Engine/VoiceOutputBuses.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Mixer/AudioOutput.h"
#include "SubRate/Mixer/AudioOutputChannel.h"
#include "SubRate/Mixer/BusBufferSet.h"
#include "SubRate/Mixer/EffectRackTrack.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/Mixer/MixerEngineStage.h"
#include "SubRate/Mixer/PerformanceSlotAudio.h"
#include "SubRate/Mixer/TrackEffectRack.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/LargestStep.h"
#include "TestSupport/LockCounter.h"
#include "TestSupport/ToolRun.h"
#include "core/SubRate/Components/StereoWavFile.h"
#include "core/SubRate/Fx/FixedCostMutexHolder.h"
#include "core/SubRate/Fx/FxTestEffects.h"

namespace Quorvane {
namespace MixerEndToEndTests {

using Testing::AllocationCounter;
using Testing::LockCounter;
using Testing::MutexHolder;
using Testing::TestGainAlgorithm;
using Testing::TestGainAudioRateParams;
using Testing::TestGainEffect;
using Testing::TestGainEffectDsp;

constexpr int kFrames = AudioBlock::kFrames;
constexpr int kSamples = AudioBlock::kSamples;
constexpr double kSampleRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

struct Tone {
    double hz;
    double amplitude;
};

// Frame `frame` of the sum of `tones` (both sides carry it).
float ToneSample(const std::vector<Tone>& tones, std::int64_t frame)
{
    double sum = 0.0;
    for (const Tone& tone : tones) {
        // The phase from the frame's place within its second (a whole number
        // of cycles for a tone of whole hertz), so that it stays exact over
        // long runs.
        const double cycles = std::fmod(tone.hz * static_cast<double>(frame % 48000), 48000.0);
        sum += tone.amplitude * std::sin(2.0 * kPi * cycles / kSampleRate);
    }
    return static_cast<float>(sum);
}

using Testing::LargestStep;

// A gain of the tests' own that mutes its input, where the test gain
// halves it.
class MuteEffect : public TestGainEffect {
public:
    explicit MuteEffect(const EffectCreationRecord& record) : TestGainEffect(record) { gain = 0.0f; }
};

class MuteAlgorithm : public EffectAlgorithm<MuteEffect, TestGainAudioRateParams, TestGainEffectDsp> {
public:
    explicit MuteAlgorithm(std::uint32_t type) : EffectAlgorithm({type, "Mute", "Test", 1000, 0, false, false})
    {
    }
};

// A track that may sound its rack and is switched on.
class RackTrack : public EffectRackTrack {
public:
    bool MayActivateEffectRack() const override { return true; }
    bool IsTrackEnabled() const override { return true; }
    bool ReportActivationFailure(const char*) override { return true; }
};

// The engine with the mixer; the algorithms of the tests (type numbers 10
// "Gain", 11 "Mute", 12 "Delay", which asks for its memory to be
// cleared); a mixer budget that holds everything; mixer channel 0 sending at
// unity to output 0 of performance slot 0, with its track's effect rack; the
// output channel "Main" of performance slot 0 at 0 dB with empty racks and
// the EQ off.
//
// The rig is the sounding-track stage of the schedule. In the sub-rate pass
// it activates and deactivates the rack and the output channel as the
// control side asks and, from the first activation on, fills the channel
// block and the performance record every block (after a deactivation too,
// so that releases that found the cost mutex held complete). On synthesis
// list 0 it renders `tones` into the channel's partial buffer; on the
// "Mixer" thread it runs performance slot 0. Every audio thread it runs on
// is marked for the allocation and lock counters.
class MixerRig : public SoundingTrackStage {
public:
    static constexpr std::uint64_t kCapturePeriods = 6000;

    MixerRig()
        : install(&context), mixer(Mixer::Install(context)), algorithms(*EffectAlgorithmManager::Find(context)),
          schedule(context), mixerStage(mixer, schedule.GetVoiceOutputBuses()), slotAudio(mixer)
    {
        capture.assign(kCapturePeriods * kSamples, 0.0f);
        mixer.BuildAudioInputSourceDescriptor();
        EXPECT_TRUE(algorithms.Register(std::make_unique<TestGainAlgorithm>(10, "Gain"), false));
        EXPECT_TRUE(algorithms.Register(std::make_unique<MuteAlgorithm>(11), false));
        EXPECT_TRUE(algorithms.Register(std::make_unique<TestGainAlgorithm>(12, "Delay", "Test", 65536, true), false));
        gainType = algorithms.FindIndexOfType(10);
        muteType = algorithms.FindIndexOfType(11);
        delayType = algorithms.FindIndexOfType(12);
        {
            std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
            context.GetSystemCost().SetBudgetSize(FixedCostKind::MIXER, 1000000);
        }

        channel = mixer.AllocateChannel();
        EXPECT_EQ(channel, 0);
        MixerChannelBlock& block = mixer.GetChannelRecord(channel);
        block.sends[MixerChannelBlock::kMainSend] = SendBlock{SendBlock::kKindOutput, 0, 0, {1.0f, 0.0f, 0.0f, 1.0f}};
        mixer.GetBuffers().GetChannelState(channel).Start(block);
        mixer.AppendChannelToChain(0, channel);
        PerformanceMixerRecord& record = mixer.GetPerformanceRecord(0);
        record.level = 1.0f;
        record.outputChannelCount = 1;
        output.Initialize(nullptr, *mixer.GetOutputs().Get(0));
        schedule.SetStages(EngineStages{this, nullptr, &mixerStage, nullptr});
    }
    ~MixerRig() override
    {
        StopAudio();
        schedule.SetStages(EngineStages{});
        context.DrainSubrateTasks();
        for (const std::string& file : files)
            ::unlink(file.c_str());
        if (!folder.empty())
            ::rmdir(folder.c_str());
    }
    MixerRig(const MixerRig&) = delete;
    MixerRig& operator=(const MixerRig&) = delete;

    // ----- The sounding-track stage. -----

    void ProcessPreSubRate() override {}
    void ProcessPatchesBeforeEvents() override {}
    void HandleMidiMessage(const MidiMessageContext&, const MidiMessage&) override {}
    void ProcessSubRate() override
    {
        AllocationCounter::MarkCurrentThread(true);
        PerformanceMixerRecord& record = mixer.GetPerformanceRecord(0);
        MixerChannelBlock& channelBlock = mixer.GetChannelRecord(channel);
        bool startSlot = false;
        if (requestActivation.exchange(false)) {
            rack.Activate(0);
            output.Activate(0, record.outputs[0]);
            startSlot = true;
        }
        if (requestDeactivation.exchange(false)) {
            rack.Deactivate();
            output.Deactivate(record.outputs[0]);
        }
        if (startSlot)
            mComputing = true;
        if (mComputing) {
            rack.ProcessBlock(nullptr, channelBlock, mixer.GetBuffers().GetChannelState(channel).eq.meters.data());
            output.ComputeSubRate(record.outputs[0], slotAudio.GetOutputStage(0).eq.meters.data());
        }
        if (startSlot)
            slotAudio.Start(0, record);

        EffectSlotManager& slots = mixer.GetEffectSlots();
        int on = 0;
        for (int slot = 0; slot < EffectSlotManager::kSlotCount; ++slot) {
            if (std::string_view(slots.GetFader(slot).GetStateName()) == "On")
                ++on;
        }
        slotsUsed.store(slots.GetAllocator().GetUsedCount());
        slotsOn.store(on);
        eqsOn.store((channelBlock.eq.on != 0 ? 1 : 0) + (record.outputs[0].eq.on != 0 ? 1 : 0));
    }
    void ProcessPatchesAfterSubRate() override {}
    void DealTracks() override {}
    void ProcessSynthesisPhase(int phase, int list) override
    {
        if (phase != 2 || list != 0)
            return;
        AllocationCounter::MarkCurrentThread(true);
        VoiceOutputBuses::Slot& out = schedule.GetVoiceOutputBuses().Get(list, channel);
        for (int k = 0; k < kFrames; ++k, ++mFrame) {
            const float sample = ToneSample(tones, mFrame);
            out.frames[2 * k] = sample;
            out.frames[2 * k + 1] = sample;
        }
        out.written = true;
    }
    void ProcessMixer() override
    {
        AllocationCounter::MarkCurrentThread(true);
        slotAudio.ProcessBlock(0, mixer.GetPerformanceRecord(0));
    }
    void CheckSlotFlags() override {}

    // ----- The control side. -----

    // Starts the driver and the "Main Audio" thread, which runs periods
    // while fewer than the limit have run or a control-side transaction
    // waits for the sub-rate pass, and keeps each period's output.
    // The first period activates the rack and the output channel unless
    // `activate` is false.
    void StartAudio(bool activate = true)
    {
        requestActivation = activate;
        ASSERT_TRUE(driver.Start());
        mainAudio = std::thread([this] {
            Context::ScopedInstall audioInstall(&context);
            const SubrateTransactionFifo& transactions = context.GetSubrateTransactionFifo();
            AllocationCounter::MarkCurrentThread(true);
            while (!stop.load()) {
                const std::uint64_t done = periods.load();
                if (done >= limit.load() && transactions.GetQueuedCount() == 0) {
                    std::this_thread::yield();
                    continue;
                }
                driver.RunPeriods(1);
                if (done < kCapturePeriods) {
                    std::copy(driver.GetOutput(), driver.GetOutput() + kSamples,
                              capture.begin() + static_cast<std::ptrdiff_t>(done * kSamples));
                }
                periods.store(done + 1);
            }
            AllocationCounter::MarkCurrentThread(false);
        });
    }
    void StopAudio()
    {
        stop = true;
        if (mainAudio.joinable())
            mainAudio.join();
        driver.Stop();
    }

    // Lets `count` more periods run and waits for them; the number run
    // before.
    std::uint64_t Run(std::uint64_t count)
    {
        const std::uint64_t from = periods.load();
        limit = from + count;
        while (periods.load() < from + count)
            std::this_thread::yield();
        return from;
    }
    // A control-side edit; the periods its transactions wait for run
    // meanwhile, and the next period's sub-rate pass sees it.
    void Edit(const std::function<void()>& edit) { edit(); }
    std::uint64_t GetPeriods() const { return periods.load(); }

    // The captured periods [first, first + count), interleaved.
    std::vector<float> Captured(std::uint64_t first, std::uint64_t count) const
    {
        const std::uint64_t end = std::min<std::uint64_t>(first + count, std::min(periods.load(), kCapturePeriods));
        EXPECT_EQ(end, first + count) << "periods not captured";
        if (end <= first)
            return {};
        return std::vector<float>(capture.begin() + static_cast<std::ptrdiff_t>(first * kSamples),
                                  capture.begin() + static_cast<std::ptrdiff_t>(end * kSamples));
    }

    // A WAV file of `samples` in the rig's own folder (removed with it).
    std::string WriteWav(const std::string& name, const std::vector<float>& samples)
    {
        if (folder.empty()) {
            char pattern[] = "/tmp/mixer-e2e-XXXXXX";
            if (::mkdtemp(pattern) == nullptr) {
                ADD_FAILURE() << "no folder for the WAV files";
                return {};
            }
            folder = pattern;
        }
        const std::string path = folder + "/" + name + ".wav";
        files.push_back(path);
        EXPECT_EQ(Testing::WriteStereoWav(path, samples), "");
        return path;
    }

    InsertEffectGroup& ChannelInserts() { return rack.GetInsertEffects(); }
    InsertEffectGroup& PreFaderInserts() { return output.GetPreFaderEffects().GetInsertEffects(); }
    InsertEffectGroup& PostFaderInserts() { return output.GetPostFaderEffects().GetInsertEffects(); }
    ThreeBandEQ& OutputEq() { return output.GetPreFaderEffects().GetEQ(); }
    ThreeBandEQ& ChannelEq() { return rack.GetEQ(); }

    // Adds an insert effect of registry index `type` to `group`, its
    // "Enable" as `enabled`.
    DynamicInsertEffect* AddInsert(InsertEffectGroup& group, int type, bool enabled)
    {
        const int index = group.GetNumChildren();
        EXPECT_EQ(group.CreateChildObject(-1, 1, Object::DIRECT), 1);
        DynamicInsertEffect* insert = group.GetSlot(index);
        SetType(*insert, type);
        SetEnabled(*insert, enabled);
        return insert;
    }
    static void SetType(DynamicInsertEffect& insert, int type)
    {
        insert.GetTypeParameter().SetValue(Int(type), Object::DIRECT);
    }
    static void SetEnabled(DynamicInsertEffect& insert, bool enabled)
    {
        insert.GetEffect()->GetEnableParameter().SetValue(Int(enabled ? 1 : 0), Object::DIRECT);
    }

    Context context;
    Context::ScopedInstall install;
    Mixer& mixer;
    EffectAlgorithmManager& algorithms;
    EngineBlockSchedule schedule;
    MixerEngineStage mixerStage;
    PerformanceSlotAudio slotAudio;
    RackTrack track;
    TrackEffectRack rack{"Effect Rack", &track, nullptr};
    AudioOutputChannel output{"0"};
    UnpacedEngineDriver driver{schedule};
    int gainType = 0;
    int muteType = 0;
    int delayType = 0;
    int channel = Mixer::kNoChannel;
    // Set before the audio starts.
    std::vector<Tone> tones{{1000.0, 0.5}};

    std::atomic<bool> requestActivation{false};
    std::atomic<bool> requestDeactivation{false};
    // Published at the end of each sub-rate pass: the effect slots taken,
    // those whose fader is On, the EQ blocks that are on.
    std::atomic<int> slotsUsed{0};
    std::atomic<int> slotsOn{0};
    std::atomic<int> eqsOn{0};

private:
    std::thread mainAudio;
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> limit{0};
    std::atomic<std::uint64_t> periods{0};
    std::vector<float> capture;
    std::int64_t mFrame = 0;
    bool mComputing = false;
    std::string folder;
    std::vector<std::string> files;
};

// Peak of the left side.
float Peak(const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (std::size_t i = 0; i < samples.size(); i += 2)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

// What sox reports as "RMS lev dB" for the left side of the frames
// [first, first + count) of `path`, after `filter` (sox effect arguments;
// none: the whole signal). Silence reads as minus infinity.
double SoxRmsDb(const std::string& path, std::uint64_t first, std::uint64_t count,
                const std::vector<std::string>& filter = {})
{
    std::vector<std::string> arguments{"sox", path, "-n", "remix", "1"};
    arguments.insert(arguments.end(), filter.begin(), filter.end());
    arguments.insert(arguments.end(),
                     {"trim", std::to_string(first) + "s", std::to_string(count) + "s", "stats"});
    const TestSupport::ToolRun run = TestSupport::RunTool(arguments);
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string field = "RMS lev dB";
    for (const std::string& line : run.Lines()) {
        if (line.rfind(field, 0) == 0)
            return std::strtod(line.c_str() + field.size(), nullptr);
    }
    ADD_FAILURE() << "sox printed no " << field << ":\n" << run.output;
    return 0.0;
}

// ----- Switching an insert effect. -----

struct RackCase {
    const char* name;
    InsertEffectGroup& (MixerRig::*group)();
};

class MixerEndToEndRackTest : public testing::TestWithParam<RackCase> {};

// The 1 kHz sine at 0.5 goes through one insert effect, first disabled
// (dry), then enabled as the test gain (half the input), then switched to
// the muting type, then to the delay type, whose memory the slot clears
// first (half the input again), then disabled (dry). Each switch fades; none
// may step further than the sine itself.
TEST_P(MixerEndToEndRackTest, AnInsertEffectSwitchedInOutAndToOtherTypesLeavesNoClick)
{
    MixerRig rig;
    DynamicInsertEffect* insert = rig.AddInsert((rig.*GetParam().group)(), rig.gainType, false);
    rig.StartAudio();
    if (testing::Test::HasFatalFailure())
        return;
    constexpr std::uint64_t kSegment = 150;
    rig.Run(kSegment);

    const struct {
        const char* name;
        std::function<void()> edit;
        float peak;
    } steps[] = {
        {"switched in", [&] { MixerRig::SetEnabled(*insert, true); }, 0.25f},
        {"to the muting type", [&] { MixerRig::SetType(*insert, rig.muteType); }, 0.0f},
        {"to the delay type", [&] { MixerRig::SetType(*insert, rig.delayType); }, 0.25f},
        {"switched out", [&] { MixerRig::SetEnabled(*insert, false); }, 0.5f},
    };
    std::vector<std::uint64_t> ends;
    for (const auto& step : steps) {
        rig.Edit(step.edit);
        ends.push_back(rig.Run(kSegment) + kSegment);
    }
    const std::uint64_t total = rig.GetPeriods();
    rig.StopAudio();

    EXPECT_NEAR(Peak(rig.Captured(kSegment - 1, 1)), 0.5f, 1e-3f) << "dry before the switch";
    for (std::size_t i = 0; i < ends.size(); ++i) {
        SCOPED_TRACE(steps[i].name);
        EXPECT_NEAR(Peak(rig.Captured(ends[i] - 1, 1)), steps[i].peak, 1e-3f);
    }
    std::vector<float> sine(2 * 480);
    for (std::size_t f = 0; f < 480; ++f)
        sine[2 * f] = ToneSample(rig.tones, static_cast<std::int64_t>(f));
    const std::vector<float> all = rig.Captured(0, total);
    EXPECT_LE(LargestStep(all.data(), all.size() / 2), LargestStep(sine.data(), 480) * 1.001f);
}

INSTANTIATE_TEST_SUITE_P(Racks, MixerEndToEndRackTest,
                         testing::Values(RackCase{"ChannelRack", &MixerRig::ChannelInserts},
                                         RackCase{"MainPreFader", &MixerRig::PreFaderInserts},
                                         RackCase{"MainPostFader", &MixerRig::PostFaderInserts}),
                         [](const testing::TestParamInfo<RackCase>& info) { return std::string(info.param.name); });

// ----- The output channel's "Volume" and EQ, measured by sox. -----

// Periods after an edit before the measured part (the fader and the EQ's
// trim move by 1/256 of the distance per frame), and the measured part.
constexpr std::uint64_t kSettlePeriods = 40;
constexpr std::uint64_t kMeasuredPeriods = 150;

TEST(MixerEndToEndTest, AVolumeStepInDecibelsChangesTheOutputLevelByAsMuch)
{
    MixerRig rig;
    rig.tones = {{1000.0, 0.25}};
    rig.StartAudio();
    if (testing::Test::HasFatalFailure())
        return;
    rig.Run(20);
    // Tenths of a dB, in the order played.
    const int volumes[] = {0, -60, 60, -125, 0, -400, -850, 35};
    std::vector<std::uint64_t> starts;
    for (const int volume : volumes) {
        rig.Edit([&] { rig.output.GetVolume().SetValue(Int(volume), Object::DIRECT); });
        starts.push_back(rig.Run(kSettlePeriods + kMeasuredPeriods) + kSettlePeriods);
    }
    const std::uint64_t total = rig.GetPeriods();
    rig.StopAudio();

    const std::string path = rig.WriteWav("volume", rig.Captured(0, total));
    // A 0.25 sine: -15.05 dB RMS at 0 dB.
    const double reference = 20.0 * std::log10(0.25 / std::sqrt(2.0));
    for (std::size_t i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE("Volume " + std::to_string(volumes[i]));
        const double level = SoxRmsDb(path, starts[i] * kFrames, kMeasuredPeriods * kFrames);
        if (volumes[i] == -850)
            EXPECT_LT(level, -140.0) << "-Inf is silence";
        else
            EXPECT_NEAR(level - reference, volumes[i] / 10.0, 0.02);
    }
}

// The laws of the EQ's bands as magnitude responses at 48 kHz: the
// first-order shelves on their prewarped corner (the gain at DC for the low
// shelf, at Nyquist for the high shelf, unity at the other end), the peaking
// band of Q 1 with its gain at its centre; a cut is the inverse of the boost
// by its reciprocal.
double ShelfLaw(double prewarpedFrequency, double prewarpedCorner, double gain)
{
    if (gain < 1.0)
        return 1.0 / ShelfLaw(prewarpedFrequency, prewarpedCorner, 1.0 / gain);
    const double w2 = prewarpedFrequency * prewarpedFrequency;
    const double a2 = prewarpedCorner * prewarpedCorner;
    return std::sqrt((w2 + gain * gain * a2) / (w2 + a2));
}
double LowShelfLaw(double hz, double cornerHz, double gain)
{
    return ShelfLaw(std::tan(kPi * hz / kSampleRate), std::tan(kPi * cornerHz / kSampleRate), gain);
}
double HighShelfLaw(double hz, double cornerHz, double gain)
{
    return ShelfLaw(1.0 / std::tan(kPi * hz / kSampleRate), 1.0 / std::tan(kPi * cornerHz / kSampleRate), gain);
}
double PeakingLaw(double hz, double centreHz, double gain)
{
    if (gain < 1.0)
        return 1.0 / PeakingLaw(hz, centreHz, 1.0 / gain);
    const double w0 = 2.0 * kPi * centreHz / kSampleRate;
    const double t = std::tan(w0 / 2.0);
    const double c = std::cos(w0);
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * hz / kSampleRate);
    const std::complex<double> numerator = (1.0 + t * gain) - 2.0 * c * z1 + (1.0 - t * gain) * z1 * z1;
    const std::complex<double> denominator = (1.0 + t) - 2.0 * c * z1 + (1.0 - t) * z1 * z1;
    return std::abs(numerator / denominator);
}

// The EQ settings of one case, in tenths of a dB (the mid frequency in Hz).
struct EqSetting {
    const char* name;
    int trim = 0;
    int low = 0;
    int midHz = 3200;
    int mid = 0;
    int high = 0;

    double Law(double hz) const
    {
        auto gain = [](int tenths) { return std::pow(10.0, tenths / 200.0); };
        return gain(trim) * LowShelfLaw(hz, 80.0, gain(low)) * PeakingLaw(hz, midHz, gain(mid)) *
               HighShelfLaw(hz, 10000.0, gain(high));
    }
};

// The main output's EQ on four tones at once (40 Hz under the low shelf,
// 1000 Hz between the bands, 3200 Hz at the peaking band's centre, 20000 Hz
// over the high shelf), each measured through a sox filter that passes only
// it, against its level with the EQ flat: each setting changes every tone as
// the product of the bands' laws says, so a band's boost shows at its
// frequency and the tones far from it stay within a few hundredths of a dB.
TEST(MixerEndToEndTest, EachOutputEqBandChangesItsFrequencyAsItsLawSaysAndLeavesTheOthers)
{
    const struct {
        double hz;
        std::vector<std::string> filter;
    } tones[] = {
        {40.0, {"sinc", "-300", "-t", "100"}},
        {1000.0, {"sinc", "-t", "200", "600-1800", "-t", "200"}},
        {3200.0, {"sinc", "-t", "400", "2200-4800", "-t", "400"}},
        {20000.0, {"sinc", "-t", "2000", "12000"}},
    };
    const EqSetting settings[] = {
        {"flat"},
        {"Low Gain +12 dB", 0, 120},
        {"Mid Gain +12 dB", 0, 0, 3200, 120},
        {"High Gain +12 dB", 0, 0, 3200, 0, 120},
        {"Low Gain -12 dB", 0, -120},
        {"High Gain -18 dB", 0, 0, 3200, 0, -180},
        {"Mid Gain +9 dB at 1000 Hz", 0, 0, 1000, 90},
        {"Trim -6 dB", -60},
    };

    MixerRig rig;
    rig.tones.clear();
    for (const auto& tone : tones)
        rig.tones.push_back({tone.hz, 0.08});
    ThreeBandEQ& eq = rig.OutputEq();
    eq.GetEnable().SetValue(Int(1), Object::DIRECT);
    rig.StartAudio();
    if (testing::Test::HasFatalFailure())
        return;
    rig.Run(40);  // the crossfade into the EQ
    std::vector<std::uint64_t> starts;
    for (const EqSetting& setting : settings) {
        rig.Edit([&] {
            eq.GetTrim().SetValue(Int(setting.trim), Object::DIRECT);
            eq.GetLowGain().SetValue(Int(setting.low), Object::DIRECT);
            eq.GetMidFrequency().SetValue(Int(setting.midHz), Object::DIRECT);
            eq.GetMidGain().SetValue(Int(setting.mid), Object::DIRECT);
            eq.GetHighGain().SetValue(Int(setting.high), Object::DIRECT);
        });
        starts.push_back(rig.Run(kSettlePeriods + kMeasuredPeriods) + kSettlePeriods);
    }
    const std::uint64_t total = rig.GetPeriods();
    EXPECT_EQ(rig.eqsOn.load(), 1);
    rig.StopAudio();

    const std::string path = rig.WriteWav("eq", rig.Captured(0, total));
    // Each tone's level with the flat EQ (its own level: 0.08 / sqrt 2).
    std::vector<double> flat;
    for (const auto& tone : tones) {
        flat.push_back(SoxRmsDb(path, starts[0] * kFrames, kMeasuredPeriods * kFrames, tone.filter));
        EXPECT_NEAR(flat.back(), 20.0 * std::log10(0.08 / std::sqrt(2.0)), 0.02) << tone.hz << " Hz";
    }
    for (std::size_t s = 1; s < std::size(settings); ++s) {
        SCOPED_TRACE(settings[s].name);
        for (std::size_t t = 0; t < std::size(tones); ++t) {
            const double change =
                SoxRmsDb(path, starts[s] * kFrames, kMeasuredPeriods * kFrames, tones[t].filter) - flat[t];
            EXPECT_NEAR(change, 20.0 * std::log10(settings[s].Law(tones[t].hz)), 0.05) << tones[t].hz << " Hz";
        }
    }
}

// Both EQs (the channel's track EQ and the main output's) deactivated while
// a control thread holds the cost mutex: the release is recorded, completed
// in a later block once the mutex is free, and the EQs, computed on by their
// owner, do not take their cost again until they are activated again.
TEST(MixerEndToEndTest, AnEqDeactivatedWhileTheCostMutexIsHeldGivesItsCostBackAndKeepsItBack)
{
    MixerRig rig;
    rig.ChannelEq().GetEnable().SetValue(Int(1), Object::DIRECT);
    rig.OutputEq().GetEnable().SetValue(Int(1), Object::DIRECT);
    rig.StartAudio();
    if (testing::Test::HasFatalFailure())
        return;
    rig.Run(10);
    ASSERT_EQ(rig.eqsOn.load(), 2);
    auto committed = [&] {
        std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
        return rig.context.GetSystemCost().GetBudget(FixedCostKind::MIXER).committed;
    };
    EXPECT_EQ(committed(), 2u * ThreeBandEQ::kFixedCost);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        {
            MutexHolder holder;
            rig.Edit([&] { rig.requestDeactivation = true; });
            rig.Run(50);
        }
        rig.Run(50);
        EXPECT_EQ(rig.eqsOn.load(), 0);
        EXPECT_EQ(committed(), 0u);
        EXPECT_EQ(rig.ChannelEq().GetHeldCost(), 0u);
        EXPECT_EQ(rig.OutputEq().GetHeldCost(), 0u);

        rig.Edit([&] { rig.requestActivation = true; });
        rig.Run(10);
        EXPECT_EQ(rig.eqsOn.load(), 2);
        EXPECT_EQ(committed(), 2u * ThreeBandEQ::kFixedCost);
    }
}

// ----- The audio threads' rules. -----

// Six insert effects (three in the channel's rack, two before and one after
// the main output's fader) and both EQs: activated while a control thread
// holds the fixed-cost mutex for many periods (nothing may be taken until it
// lets go), then faded in and out, switched between algorithms (the delay
// type clearing its memory each time it starts) and the EQs switched off and
// on, also while the mutex is held, then deactivated while it is held. The
// audio threads allocate nothing and never wait for a lock.
TEST(MixerEndToEndTest, FadingClearingAndSwitchingSlotsAndEqsNeverAllocateOrBlockTheAudioThreads)
{
    MixerRig rig;
    std::vector<DynamicInsertEffect*> inserts{
        rig.AddInsert(rig.ChannelInserts(), rig.gainType, true),
        rig.AddInsert(rig.ChannelInserts(), rig.delayType, true),
        rig.AddInsert(rig.ChannelInserts(), rig.muteType, true),
        rig.AddInsert(rig.PreFaderInserts(), rig.delayType, true),
        rig.AddInsert(rig.PreFaderInserts(), rig.gainType, true),
        rig.AddInsert(rig.PostFaderInserts(), rig.gainType, true),
    };
    const int count = static_cast<int>(inserts.size());
    rig.ChannelEq().GetEnable().SetValue(Int(1), Object::DIRECT);
    rig.OutputEq().GetEnable().SetValue(Int(1), Object::DIRECT);
    rig.StartAudio(false);
    if (testing::Test::HasFatalFailure())
        return;
    rig.Run(4);
    AllocationCounter::ResetMarkedThreadsCount();
    LockCounter::Reset();
    AllocationCounter::SetCountingMarkedThreads(true);

    {
        MutexHolder holder;
        rig.Edit([&] { rig.requestActivation = true; });
        rig.Run(100);
        EXPECT_EQ(rig.slotsUsed.load(), 0) << "an effect slot was taken while the cost mutex was held";
        EXPECT_EQ(rig.eqsOn.load(), 0) << "an EQ got its cost while the cost mutex was held";
    }
    rig.Run(200);
    EXPECT_EQ(rig.slotsUsed.load(), count);
    EXPECT_EQ(rig.slotsOn.load(), count);
    EXPECT_EQ(rig.eqsOn.load(), 2);

    const int types[] = {rig.gainType, rig.delayType, rig.muteType};
    for (int round = 0; round < 3; ++round) {
        // Every effect to the next algorithm; both EQs off.
        rig.Edit([&] {
            for (int i = 0; i < count; ++i)
                MixerRig::SetType(*inserts[static_cast<std::size_t>(i)], types[(i + round + 1) % 3]);
            rig.ChannelEq().GetEnable().SetValue(Int(0), Object::DIRECT);
            rig.OutputEq().GetEnable().SetValue(Int(0), Object::DIRECT);
        });
        rig.Run(60);
        // Fading out and in again while the mutex is held; the EQs back on.
        {
            MutexHolder holder;
            rig.Edit([&] {
                for (DynamicInsertEffect* insert : inserts)
                    MixerRig::SetEnabled(*insert, false);
                rig.ChannelEq().GetEnable().SetValue(Int(1), Object::DIRECT);
                rig.OutputEq().GetEnable().SetValue(Int(1), Object::DIRECT);
            });
            rig.Run(50);
            rig.Edit([&] {
                for (DynamicInsertEffect* insert : inserts)
                    MixerRig::SetEnabled(*insert, true);
            });
            rig.Run(50);
        }
        rig.Run(200);
        EXPECT_EQ(rig.slotsOn.load(), count) << "round " << round;
        EXPECT_EQ(rig.eqsOn.load(), 2) << "round " << round;
    }

    {
        MutexHolder holder;
        rig.Edit([&] { rig.requestDeactivation = true; });
        rig.Run(100);
    }
    rig.Run(100);
    EXPECT_EQ(rig.slotsUsed.load(), 0);
    EXPECT_EQ(rig.eqsOn.load(), 0);

    AllocationCounter::SetCountingMarkedThreads(false);
    rig.StopAudio();
    EXPECT_EQ(AllocationCounter::GetMarkedThreadsCount(), 0u);
    EXPECT_EQ(LockCounter::GetMarkedThreadsBlockingLocks(), 0u);
    EXPECT_GT(LockCounter::GetMarkedThreadsTryLocks(), 0u);  // the sub-rate side did try
    {
        std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
        const SystemCost::Budget budget = rig.context.GetSystemCost().GetBudget(FixedCostKind::MIXER);
        EXPECT_EQ(budget.committed, 0u);
        EXPECT_EQ(budget.reserved, 0u);
    }
}

} // namespace MixerEndToEndTests
} // namespace Quorvane
