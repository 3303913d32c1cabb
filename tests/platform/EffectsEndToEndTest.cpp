// The insert effects end to end, in process: the engine as the program sets
// it up, the default performance playing the test bank's "Sine A4", effects
// placed in its program's "Effect Rack" or in the pre-fader rack of its
// output channel "Main", the periods run by the unpaced driver and written
// by the WAV file sink. What the file holds is read back with sox and
// measured: the tremolo's level modulation and the chorus's pitch
// modulation, the ring modulator's sidebands following the played key, the
// wah's resonance following a MIDI controller through a modulation of its
// "Manual", the L/C/R Delay's echoes, the Parametric EQ's band gain.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "Modules/Effects/Chorus/EffectAlgorithmChorus.h"
#include "Modules/Effects/LCRDelay/EffectAlgorithmLCRDelay.h"
#include "Modules/Effects/ParametricEQ/EffectAlgorithmParametricEQ.h"
#include "Modules/Effects/RingModulator/EffectAlgorithmRingModulator.h"
#include "Modules/Effects/Tremolo/EffectAlgorithmTremolo.h"
#include "Modules/Effects/VintageCustomWah/EffectAlgorithmVintageCustomWah.h"
#include "SubRate/Components/EQ/DepthCurves.h"
#include "SubRate/Fx/DynamicInsertEffect.h"
#include "SubRate/Fx/EffectBase.h"
#include "SubRate/Mixer/AudioOutputChannel.h"
#include "SubRate/Mixer/InsertEffectGroup.h"
#include "SubRate/Mixer/TrackEffectRack.h"
#include "SubRate/Modulation/ModulationBase.h"
#include "SubRate/Modulation/ModulationSourceId.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/LockCounter.h"
#include "TestSupport/ToolRun.h"
#include "platform/PerformanceTestRig.h"

namespace Quorvane {
namespace {

using TestSupport::RunTool;

constexpr double kSampleRate = 48000.0;
constexpr double kPi = std::numbers::pi;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

double KeyHz(int key)
{
    return 440.0 * std::exp2((key - 69) / 12.0);
}

// ----- Reading the file back with sox. -----

bool HasSox()
{
    return RunTool({"sh", "-c", "command -v sox"}).output.find("sox") != std::string::npos;
}

// One channel (0 left, 1 right) of `wav` as 32-bit floats, converted by sox.
std::vector<float> SoxChannel(const std::string& wav, int channel)
{
    const std::string raw = wav + "." + std::to_string(channel) + ".f32";
    const TestSupport::ToolRun run =
        RunTool({"sox", wav, "-t", "f32", "-c", "1", raw, "remix", std::to_string(channel + 1)});
    EXPECT_EQ(run.status, 0) << run.output;
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// One figure of `sox <wav> -n trim <first> <count> stats` (frames; its
// first column, both channels together), e.g. "RMS lev dB"; NaN when sox
// printed none.
double SoxStat(const std::string& wav, std::size_t first, std::size_t count, const std::string& name)
{
    const TestSupport::ToolRun run = RunTool({"sox", wav, "-n", "trim", std::to_string(first) + "s",
                                              std::to_string(count) + "s", "stats"});
    for (const std::string& line : run.Lines()) {
        if (line.rfind(name, 0) != 0)
            continue;
        std::istringstream values(line.substr(name.size()));
        std::string value;
        values >> value;
        return value == "-inf" ? -1000.0 : std::strtod(value.c_str(), nullptr);
    }
    ADD_FAILURE() << "sox printed no " << name << ":\n" << run.output;
    return std::nan("");
}

std::string SoxInfo(const std::string& wav, const char* option)
{
    std::string text = RunTool({"sox", "--i", option, wav}).output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::vector<float> Slice(const std::vector<float>& samples, std::size_t first, std::size_t count)
{
    first = std::min(first, samples.size());
    count = std::min(count, samples.size() - first);
    return std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(first),
                              samples.begin() + static_cast<std::ptrdiff_t>(first + count));
}

// ----- Measures. -----

// The amplitude of the partial at `hz`: the Hann-windowed DFT at that
// frequency, scaled so that a sine of amplitude a reads a.
double PartialAmplitude(const std::vector<float>& samples, double hz)
{
    const double w = 2.0 * kPi * hz / kSampleRate;
    double re = 0.0;
    double im = 0.0;
    double windowSum = 0.0;
    const std::size_t n = samples.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(n - 1));
        re += window * samples[i] * std::cos(w * static_cast<double>(i));
        im -= window * samples[i] * std::sin(w * static_cast<double>(i));
        windowSum += window;
    }
    return 2.0 * std::hypot(re, im) / windowSum;
}

// Each cycle of a tone, from one rising zero crossing (interpolated) to the
// next: its middle (seconds), its frequency and its amplitude (from the RMS
// of the samples within it), whatever the tone's pitch does.
struct Cycles {
    std::vector<double> at;
    std::vector<double> hz;
    std::vector<double> amplitude;
};
Cycles MeasureCycles(const std::vector<float>& samples)
{
    std::vector<double> crossings;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
            crossings.push_back(static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]));
    }
    Cycles cycles;
    for (std::size_t k = 1; k < crossings.size(); ++k) {
        const auto first = static_cast<std::size_t>(std::ceil(crossings[k - 1]));
        const auto end = static_cast<std::size_t>(std::floor(crossings[k])) + 1;
        double sum = 0.0;
        for (std::size_t i = first; i < end; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        cycles.at.push_back(0.5 * (crossings[k - 1] + crossings[k]) / kSampleRate);
        cycles.hz.push_back(kSampleRate / (crossings[k] - crossings[k - 1]));
        cycles.amplitude.push_back(std::sqrt(2.0 * sum / static_cast<double>(end - first)));
    }
    return cycles;
}

// Means of `count` values at a time.
std::vector<double> Averaged(const std::vector<double>& values, std::size_t count)
{
    std::vector<double> out;
    for (std::size_t i = 0; i + count <= values.size(); i += count) {
        double sum = 0.0;
        for (std::size_t k = i; k < i + count; ++k)
            sum += values[k];
        out.push_back(sum / static_cast<double>(count));
    }
    return out;
}

double Mean(const std::vector<double>& values)
{
    double sum = 0.0;
    for (double v : values)
        sum += v;
    return sum / static_cast<double>(values.size());
}

// The rate of the slow swing of `values` (at `times`, seconds): its rising
// crossings of the mean, first to last, interpolated.
double SwingRate(const std::vector<double>& times, const std::vector<double>& values)
{
    const double mean = Mean(values);
    double first = -1.0;
    double last = -1.0;
    int swings = -1;
    for (std::size_t i = 1; i < values.size(); ++i) {
        const double a = values[i - 1] - mean;
        const double b = values[i] - mean;
        if (a < 0.0 && b >= 0.0) {
            const double at = times[i - 1] + (times[i] - times[i - 1]) * a / (a - b);
            if (first < 0.0)
                first = at;
            last = at;
            ++swings;
        }
    }
    return swings > 0 ? swings / (last - first) : 0.0;
}

// The medians of the values above and below their mean: the two levels of
// a square wave.
std::pair<double, double> SquareLevels(const std::vector<double>& values)
{
    const double mean = Mean(values);
    std::vector<double> low;
    std::vector<double> high;
    for (double v : values)
        (v < mean ? low : high).push_back(v);
    std::sort(low.begin(), low.end());
    std::sort(high.begin(), high.end());
    return {low.empty() ? 0.0 : low[low.size() / 2], high.empty() ? 0.0 : high[high.size() / 2]};
}

// The lag (frames, within `from` .. `to`) at which `echo` matches
// `reference` best: the largest cross-correlation.
long BestLag(const std::vector<float>& reference, const std::vector<float>& echo, long from, long to)
{
    long best = from;
    double bestSum = -1e300;
    for (long lag = from; lag <= to; ++lag) {
        double sum = 0.0;
        for (std::size_t i = 0; i + static_cast<std::size_t>(lag) < echo.size() && i < reference.size(); ++i)
            sum += static_cast<double>(reference[i]) * echo[i + static_cast<std::size_t>(lag)];
        if (sum > bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

std::size_t FirstAbove(const std::vector<float>& samples, float threshold, std::size_t from = 0)
{
    for (std::size_t i = from; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > threshold)
            return i;
    }
    return samples.size();
}

float PeakOf(const std::vector<float>& samples, std::size_t first, std::size_t end)
{
    float peak = 0.0f;
    for (std::size_t i = first; i < end && i < samples.size(); ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

// ----- The fixture. -----

class EffectsEndToEndTest : public Testing::PerformanceTestRig {
protected:
    void RegisterAlgorithms(EffectAlgorithmManager& algorithms) override
    {
        algorithms.Register(std::make_unique<EffectAlgorithmTremolo>(), false);
        algorithms.Register(std::make_unique<EffectAlgorithmChorus>(), false);
        algorithms.Register(std::make_unique<EffectAlgorithmRingModulator>(), false);
        algorithms.Register(std::make_unique<EffectAlgorithmVintageCustomWah>(), false);
        algorithms.Register(std::make_unique<EffectAlgorithmLCRDelay>(), false);
        algorithms.Register(std::make_unique<EffectAlgorithmParametricEQ>(), false);
        mAlgorithms = &algorithms;
    }

    void SetUp() override
    {
        if (!HasSox())
            GTEST_SKIP() << "sox is not installed";
        PerformanceTestRig::SetUp();
    }

    // Appends insert effects of the algorithms `typeNumbers` to `group`, in
    // order; the effects they hold.
    std::vector<EffectBase*> AddEffects(InsertEffectGroup& group, const std::vector<std::uint32_t>& typeNumbers)
    {
        std::vector<EffectBase*> effects;
        const int first = group.GetSlotCount();
        const int count = static_cast<int>(typeNumbers.size());
        EXPECT_EQ(group.CreateChildObject(-1, count, Object::DIRECT), count);
        for (int i = 0; i < count; ++i) {
            DynamicInsertEffect* slot = group.GetSlot(first + i);
            if (slot == nullptr) {
                ADD_FAILURE() << "no insert slot " << first + i;
                return effects;
            }
            const int index = mAlgorithms->FindIndexOfType(typeNumbers[static_cast<std::size_t>(i)]);
            EXPECT_GT(index, 0) << typeNumbers[static_cast<std::size_t>(i)];
            slot->GetTypeParameter().SetValue(Int(index), Object::DIRECT);
            effects.push_back(slot->GetEffect());
            EXPECT_NE(effects.back(), nullptr);
        }
        return effects;
    }
    InsertEffectGroup& ProgramRack() { return GetProgram().GetEffectRack().GetInsertEffects(); }
    AudioOutputChannel* MainOutput() { return mPerformance->GetAudioOutputs().GetChannel(0); }
    InsertEffectGroup& MainOutputInserts() { return MainOutput()->GetPreFaderEffects().GetInsertEffects(); }

    // A direct edit of a parameter of `effect` by its path ("LFO|Frequency").
    static void Set(EffectBase* effect, const char* path, int value)
    {
        ASSERT_NE(effect, nullptr);
        Object* object = effect->FindObjectByPath(path);
        ASSERT_NE(object, nullptr) << path;
        object->SetValue(Int(value), Object::DIRECT);
    }

    // The tremolo without its envelope follower: a sine LFO, unbent.
    static void SetTremolo(EffectBase* tremolo, int depth, int millihertz)
    {
        Set(tremolo, "Envelope Sensitivity", 0);
        Set(tremolo, "Tremolo Depth", depth);
        Set(tremolo, "LFO|Waveform", 1);  // Sine
        Set(tremolo, "LFO|Shape", 0);
        Set(tremolo, "LFO|Frequency", millihertz);
    }

    // Plays `key` until it sustains, records `periods` periods into `name`
    // and releases it; the file's path.
    std::string RecordHeldNote(const std::string& name, int key, int periods)
    {
        Send(0x90, key, 100);
        Run(kSettlePeriods);
        const std::string path = StartRecording(name);
        Run(periods);
        StopRecording();
        Send(0x80, key, 64);
        Run(100);
        return path;
    }

    EffectAlgorithmManager* mAlgorithms = nullptr;
};

// The tremolo (sine, 80 % deep, 5 Hz) and then the Modern Chorus (fully
// wet, 100 % deep, 2 Hz) in the program's rack, on the sustained A4. The
// tremolo swings each cycle's amplitude at its rate, from 20 % to full;
// the chorus's triangle sweep of its delay (the chorus depth law's samples
// from end to end) turns into a square wave of the pitch at its own rate,
// 440 Hz x (1 ± 2 x depth x rate / 48000).
TEST_F(EffectsEndToEndTest, TremoloThenChorusInTheProgramRackModulateLevelAndPitchAtTheirRates)
{
    const std::vector<EffectBase*> effects =
        AddEffects(ProgramRack(), {EffectAlgorithmTremolo().GetTypeNumber(), EffectAlgorithmChorus().GetTypeNumber()});
    ASSERT_EQ(effects.size(), 2u);
    SetTremolo(effects[0], 80, 5000);
    Set(effects[1], "Wet/Dry", 100);
    Set(effects[1], "Depth", 100);
    Set(effects[1], "LFO|Frequency", 2000);
    ASSERT_NO_FATAL_FAILURE(StartSounding());

    const std::string path = RecordHeldNote("tremolo-chorus.wav", 69, 2250);  // 3 s
    EXPECT_EQ(SoxInfo(path, "-r"), "48000");
    const Cycles cycles = MeasureCycles(Slice(SoxChannel(path, 0), 4800, 48000 * 3 - 4800));
    ASSERT_GT(cycles.hz.size(), 1000u);

    EXPECT_NEAR(SwingRate(cycles.at, cycles.amplitude), 5.0, 0.05);
    const auto [quietest, loudest] = std::minmax_element(cycles.amplitude.begin(), cycles.amplitude.end());
    EXPECT_NEAR(1.0 - *quietest / *loudest, 0.8, 0.05);

    // The pitch averaged over 8 cycles (18 ms).
    const std::vector<double> at = Averaged(cycles.at, 8);
    const std::vector<double> hz = Averaged(cycles.hz, 8);
    EXPECT_NEAR(SwingRate(at, hz), 2.0, 0.05);
    const auto [low, high] = SquareLevels(hz);
    const double deviation = 440.0 * 2.0 * ChorusDepthCurve(100.0f) * 2.0 / kSampleRate;
    EXPECT_NEAR(0.5 * (low + high), 440.0, 0.5);
    EXPECT_NEAR(0.5 * (high - low), deviation, deviation * 0.05);
}

// The tremolo's LFO locked to "System Tempo": a quarter note at the
// performance's 150 BPM swings the level at 2.5 Hz.
TEST_F(EffectsEndToEndTest, TremoloSyncedToSystemTempoInTheProgramRackFollowsThePerformanceTempo)
{
    const std::vector<EffectBase*> effects = AddEffects(ProgramRack(), {EffectAlgorithmTremolo().GetTypeNumber()});
    ASSERT_EQ(effects.size(), 1u);
    SetTremolo(effects[0], 80, 5000);
    Set(effects[0], "LFO|Tempo Sync", 1);  // "System Tempo"
    Set(effects[0], "LFO|Base Note", 12);  // "1/4"
    Set(effects[0], "LFO|Times", 1);
    mPerformance->GetTempo().SetValue(Int(15000), Object::DIRECT);
    ASSERT_NO_FATAL_FAILURE(StartSounding());

    const std::string path = RecordHeldNote("tremolo-synced.wav", 69, 2250);
    const Cycles cycles = MeasureCycles(Slice(SoxChannel(path, 0), 4800, 48000 * 3 - 4800));
    ASSERT_GT(cycles.hz.size(), 1000u);
    EXPECT_NEAR(SwingRate(cycles.at, cycles.amplitude), 2.5, 0.025);
    const auto [quietest, loudest] = std::minmax_element(cycles.amplitude.begin(), cycles.amplitude.end());
    EXPECT_NEAR(1.0 - *quietest / *loudest, 0.8, 0.05);
}

// The ring modulator in note mode in the program's rack: its carrier a
// fifth above the played key (700 cents), so that a key of f hertz gives
// sidebands at 1.498 f ± f and no partial at f itself. Two keys an octave
// apart move both sidebands by the octave: the rack's effects are computed
// for the track's channel values, whose note is the last key played.
TEST_F(EffectsEndToEndTest, RingModulatorInNoteModeGivesSidebandsThatFollowThePlayedKey)
{
    const std::vector<EffectBase*> effects = AddEffects(ProgramRack(), {EffectAlgorithmRingModulator().GetTypeNumber()});
    ASSERT_EQ(effects.size(), 1u);
    Set(effects[0], "OSC Mode", 0);  // Note (Key Follow)
    Set(effects[0], "Note Offset", 700);
    Set(effects[0], "Pre LPF", 0);
    Set(effects[0], "Wet/Dry", 100);
    ASSERT_NO_FATAL_FAILURE(StartSounding());

    for (int key : {69, 57}) {
        SCOPED_TRACE(testing::Message() << "key " << key);
        const std::string path = RecordHeldNote("ring-" + std::to_string(key) + ".wav", key, 750);
        const std::vector<float> left = Slice(SoxChannel(path, 0), 4800, 38400);
        ASSERT_EQ(left.size(), 38400u);
        const double f = KeyHz(key);
        const double carrier = f * std::exp2(7.0 / 12.0);
        const double upper = PartialAmplitude(left, carrier + f);
        const double lower = PartialAmplitude(left, carrier - f);
        const double input = PartialAmplitude(left, f);
        // The other key's sidebands (an octave away) are not there.
        const double ratio = key == 69 ? 0.5 : 2.0;
        const double otherUpper = PartialAmplitude(left, (carrier + f) * ratio);
        ASSERT_GT(upper, 1e-3);
        // A product of two sines: both sidebands at the same level.
        EXPECT_NEAR(20.0 * std::log10(upper / lower), 0.0, 1.0);
        EXPECT_LT(20.0 * std::log10(input / upper), -40.0);
        EXPECT_LT(20.0 * std::log10(otherUpper / upper), -40.0);
    }
}

// The Vintage/Custom Wah's "Manual" sweep driven by CC#16 through a
// modulation of "Manual" (knob at 0, "Add"): on a chord of the sine at five
// octaves, the resonance moves up through the partials as the controller
// rises, so their level-weighted mean pitch rises with it: the controller
// reaches "Manual" through the track's channel values, for which the rack's
// effects are computed. The audio threads allocate nothing and take no
// blocking lock while the modulated rack runs.
TEST_F(EffectsEndToEndTest, WahManualSweepFollowsAMidiControllerThatModulatesIt)
{
    constexpr int kController = 16;
    const std::vector<EffectBase*> effects =
        AddEffects(ProgramRack(), {EffectAlgorithmVintageCustomWah().GetTypeNumber()});
    ASSERT_EQ(effects.size(), 1u);
    EffectBase* wah = effects[0];
    Set(wah, "Sweep Mode", 1);  // Manual
    Set(wah, "Manual Modulation Mode", 0);  // Add
    Set(wah, "Manual", 0);
    Set(wah, "Wet/Dry", 100);
    Object* manual = wah->FindObjectByPath("Manual");
    ASSERT_NE(manual, nullptr);
    ASSERT_EQ(manual->CreateChildObject(-1, 1, Object::DIRECT), 1);
    auto* modulation = dynamic_cast<ModulationBase*>(manual->GetChildObject(0));
    ASSERT_NE(modulation, nullptr);
    modulation->GetSource().SetValue(Int(ModulationSourceId::kFirstUnipolarController + kController - 1),
                                     Object::DIRECT);
    modulation->GetIntensity().SetValue(Int(100), Object::DIRECT);
    ASSERT_NO_FATAL_FAILURE(StartSounding());

    const int keys[] = {45, 57, 69, 81, 93};
    Send(0xB0, kController, 0);
    for (int key : keys)
        Send(0x90, key, 100);
    Run(kSettlePeriods);
    StartCounting();
    const std::string path = StartRecording("wah.wav");
    const int values[] = {0, 64, 127};
    std::vector<std::size_t> starts;
    for (int value : values) {
        Send(0xB0, kController, value);
        Run(150);  // the controller and the resonance settle
        starts.push_back(RecordedFrames());
        Run(375);  // 0.5 s measured
    }
    Testing::AllocationCounter::SetCountingMarkedThreads(false);
    EXPECT_EQ(Testing::AllocationCounter::GetMarkedThreadsCount(), 0u);
    EXPECT_EQ(Testing::LockCounter::GetMarkedThreadsBlockingLocks(), 0u);
    StopRecording();
    for (int key : keys)
        Send(0x80, key, 64);
    Run(100);

    const std::vector<float> left = SoxChannel(path, 0);
    std::vector<double> meanPitch;
    std::vector<std::size_t> loudest;
    for (std::size_t s = 0; s < starts.size(); ++s) {
        const std::vector<float> part = Slice(left, starts[s], 24000);
        ASSERT_EQ(part.size(), 24000u);
        double weighted = 0.0;
        double total = 0.0;
        std::vector<double> levels;
        for (int key : keys) {
            const double level = PartialAmplitude(part, KeyHz(key));
            levels.push_back(level);
            weighted += level * level * key;
            total += level * level;
        }
        ASSERT_GT(total, 1e-8) << "silent at CC " << values[s];
        meanPitch.push_back(weighted / total);
        loudest.push_back(static_cast<std::size_t>(std::max_element(levels.begin(), levels.end()) - levels.begin()));
    }
    // Each step of the controller moves the resonance up by more than two
    // semitones of mean pitch, and the loudest partial never moves down.
    EXPECT_GT(meanPitch[1], meanPitch[0] + 2.0);
    EXPECT_GT(meanPitch[2], meanPitch[1] + 2.0);
    EXPECT_LT(loudest[0], loudest[2]);
    EXPECT_LE(loudest[0], loudest[1]);
    EXPECT_LE(loudest[1], loudest[2]);
}

// A short note through the L/C/R Delay in the main output's insert slot,
// fully wet, without feedback: the left tap at 0 ms gives the input itself
// on the left, the right tap at 120 ms the first echo on the right, the
// centre tap at 300 ms and -6 dB the second echo on both sides. The file
// sox reads is 48 kHz stereo.
TEST_F(EffectsEndToEndTest, LcrDelayInTheMainOutputEchoesAShortNoteAtTheSetTimes)
{
    ASSERT_NE(MainOutput(), nullptr);
    const std::vector<EffectBase*> effects = AddEffects(MainOutputInserts(), {EffectAlgorithmLCRDelay().GetTypeNumber()});
    ASSERT_EQ(effects.size(), 1u);
    EffectBase* delay = effects[0];
    Set(delay, "Wet/Dry", 100);
    Set(delay, "Feedback C", 0);
    Set(delay, "Stereo Width", 100);
    Set(delay, "Delay Time L", 0);
    Set(delay, "Delay Time R", 120);
    Set(delay, "Delay Time C", 300);
    Set(delay, "Level C", -60);
    ASSERT_NO_FATAL_FAILURE(StartSounding());

    // The dry gain glides to 0 from the slot's start (1/256 of the way a
    // frame): settled long before the note.
    Run(200);
    const std::string path = StartRecording("lcr.wav");
    Run(20);
    Send(0x90, 69, 100);
    Run(3);
    Send(0x80, 69, 64);
    Run(600);  // 0.8 s
    StopRecording();

    EXPECT_EQ(SoxInfo(path, "-r"), "48000");
    EXPECT_EQ(SoxInfo(path, "-c"), "2");
    const std::vector<float> left = SoxChannel(path, 0);
    const std::vector<float> right = SoxChannel(path, 1);
    ASSERT_GE(left.size(), 623u * 64u);
    const float peak = PeakOf(left, 0, left.size());
    ASSERT_GT(peak, 0.01f);
    // The first sample of the note (the output is digital silence before).
    const std::size_t onset = FirstAbove(left, 0.0f);
    ASSERT_LT(onset, left.size());
    // The note's own stretch, up to the first echo.
    const std::vector<float> note = Slice(left, onset, 5760);
    // Nothing on the right before the right tap (120 ms: 5760 frames and a
    // fraction too small to show).
    EXPECT_EQ(PeakOf(right, 0, onset + 5760), 0.0f);
    EXPECT_GT(std::fabs(right[onset + 5760]), 0.0f);
    const std::vector<float> rightTail = Slice(right, onset, right.size() - onset);
    const std::vector<float> leftTail = Slice(left, onset, left.size() - onset);
    EXPECT_EQ(BestLag(note, rightTail, 5760 - 200, 5760 + 200), 5760);
    EXPECT_EQ(BestLag(note, leftTail, 14400 - 200, 14400 + 200), 14400);
    // The echoes' levels: the right tap at 0 dB, the centre at -6 dB.
    const float notePeak = PeakOf(left, onset, onset + 5760);
    EXPECT_NEAR(PeakOf(right, onset + 5760, onset + 11520) / notePeak, 1.0f, 0.01f);
    EXPECT_NEAR(PeakOf(left, onset + 14400, onset + 20160) / notePeak, std::pow(10.0f, -0.3f), 0.01f);
}

// A sine through the Parametric EQ in the main output's insert slot: its
// second band a peak at the tone's 440 Hz. sox's RMS level of the rendering
// differs from the dry one (the effect switched off) by the band's gain.
TEST_F(EffectsEndToEndTest, ParametricEqInTheMainOutputChangesTheSinesLevelByTheBandsGain)
{
    ASSERT_NE(MainOutput(), nullptr);
    const std::vector<EffectBase*> effects =
        AddEffects(MainOutputInserts(), {EffectAlgorithmParametricEQ().GetTypeNumber()});
    ASSERT_EQ(effects.size(), 1u);
    EffectBase* eq = effects[0];
    Set(eq, "Enable", 0);
    Set(eq, "Band 2|Frequency", 440);
    Set(eq, "Band 2|Q", 10);
    ASSERT_NO_FATAL_FAILURE(StartSounding());

    Send(0x90, 69, 100);
    Run(kSettlePeriods);
    auto record = [&](const std::string& name) {
        const std::string path = StartRecording(name);
        Run(375);
        StopRecording();
        return SoxStat(path, 0, 24000, "RMS lev dB");
    };
    const double dry = record("eq-dry.wav");
    ASSERT_GT(dry, -60.0);
    for (int gain : {60, -120}) {
        SCOPED_TRACE(testing::Message() << "gain " << gain);
        Edit([&] {
            Set(eq, "Band 2|Gain", gain);
            Set(eq, "Enable", 1);
        });
        Run(100);  // the slot's fade and the band settle
        const double level = record("eq-" + std::to_string(gain) + ".wav");
        EXPECT_NEAR(level - dry, gain / 10.0, 0.1);
    }
    Send(0x80, 69, 64);
    Run(100);
}

} // namespace
} // namespace Quorvane


