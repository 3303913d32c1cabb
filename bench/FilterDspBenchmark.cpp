// The linear filter DSPs (cascade, resonant, multi) against scalar
// references that run the same recurrences one voice at a time, with the
// same per-frame ramps, in the same run. Items are voice samples: a DSP
// call filters four voices of 64 frames. Each iteration renders 16 voice
// vectors, each from a fresh copy of its input (BM_InputCopy measures that
// copy alone).

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "Engine/Context/Float4.h"
#include "FilterBenchmarkNoise.h"
#include "SubRate/Components/Filter/CascadeLowPassFilterCoefficient.h"
#include "SubRate/Components/Filter/CascadeLowPassFilterDsp.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/FourPoleResonantFilterDsp.h"
#include "SubRate/Components/Filter/MultiModeFilterCoefficients.h"
#include "SubRate/Components/Filter/TwoPoleMultiFilterDsp.h"
#include "SubRate/Components/Filter/TwoPoleMultiFilterModes.h"
#include "SubRate/Components/Filter/TwoPoleResonantFilterDsp.h"

namespace {

using namespace Quorvane;

// The ramps below divide by a literal 64, so this has to be 64 for a ramp to land on its target at
// the block's last frame.
constexpr int kFrames = FilterDspBase::kBlockFrames;
// Voice vectors rendered per iteration, so that state and blocks leave the
// first-level cache as they do with many voices.
constexpr int kVectors = 16;

// One value per lane, spaced 24/138 apart and paired with a different resonance in each lane, so
// the four voices of a vector run with four different sets of coefficients.
const Float4 kNotes(40.0f / 138.0f, 64.0f / 138.0f, 88.0f / 138.0f, 112.0f / 138.0f);
const Float4 kResonance(0.2f, 0.5f, 0.8f, 1.0f);

// The count is in vectors, not samples. A frame takes two of them, channel 0 then channel 1, so
// one block of input is kFrames * 2.
std::vector<Float4> Noise(std::size_t count)
{
    return Bench::FilterBenchmarkNoise(count, 1.0f);
}

// Fills one section for all four lanes. Only the frequency has somewhere to go; damping and gain
// start on their targets, so their increments are zero, but the scalar reference still adds them
// every frame.
void WriteSection(MultiModeFilterSectionAudioRateParams& section, Float4 resonance)
{
    const auto values = ComputeMultiModeSection(
        NormalizeCutoffPitch(ComputeFilterCutoffPitch(kNotes, Float4(0.0f))), resonance, Float4(1.0f),
        FilterLanes::AllLanes());
    section.startFrequency = values.frequency;
    section.startDamping = values.damping;
    section.startGain = values.gain;
    // Targets a little off, so that every block ramps.
    section.targetFrequency = values.frequency * Float4(1.01f);
    section.targetDamping = values.damping;
    section.targetGain = values.gain;
    section.rampHoldMask = Float4(0.0f);
}

// Works for every block type because they share these two member names. Neither value has a
// separate start, so the scalar voices hold both steady, at a product of 0.9.
template <class Block>
void WriteCommon(Block& block)
{
    block.inputTrim = Float4(1.0f);
    block.outputLevel = Float4(0.9f);
}

// Stages picks the coefficient table, so it must match the stage count of the DSP and of the
// scalar voice that the block is handed to.
template <int Stages>
CascadeLowPassFilterAudioRateParams CascadeBlock()
{
    CascadeLowPassFilterAudioRateParams block;
    WriteCommon(block);
    const auto value = ComputeCascadeLowPassFilterCoefficient(kNotes, Float4(0.0f), FilterLanes::AllLanes(),
                                                              CascadeLowPassFilterTables::ForStages(Stages));
    block.startCoefficient = value.coefficient;
    // A 0.1% fall over the block keeps the pole ramp's increment from being zero.
    block.targetCoefficient = value.coefficient * Float4(0.999f);
    return block;
}

TwoPoleResonantFilterAudioRateParams TwoPoleBlock(MmfType mode = MmfType::LowPass)
{
    TwoPoleResonantFilterAudioRateParams block(mode);
    WriteCommon(block);
    WriteSection(block.section, kResonance);
    return block;
}

// Both sections get the same cutoff; they differ only in resonance, which SecondSectionResonance
// derives for the second one.
FourPoleResonantFilterAudioRateParams FourPoleBlock(MmfType mode = MmfType::LowPass)
{
    FourPoleResonantFilterAudioRateParams block(mode);
    WriteCommon(block);
    WriteSection(block.section1, kResonance);
    WriteSection(block.section2, SecondSectionResonance(kResonance, true));
    return block;
}

// The output weights are a blend of two modes at 0.3 and come as a single set without start and
// target. The scalar voice therefore takes them as both, and its weight ramps stand still.
TwoPoleMultiFilterAudioRateParams MultiBlock()
{
    TwoPoleMultiFilterAudioRateParams block;
    WriteCommon(block);
    WriteSection(block.section, kResonance);
    const auto weights = TwoPoleMultiFilterModes::Crossfade(
        TwoPoleMultiFilterModes::ModeWeights(4, {}), TwoPoleMultiFilterModes::ModeWeights(10, {}), Float4(0.3f));
    block.lowPassWeight = weights.lowPass;
    block.highPassWeight = weights.highPass;
    block.bandPassWeight = weights.bandPass;
    block.dryWeight = weights.dry;
    return block;
}

// Times the vector DSP: 16 independent instances, each with its own copy of the block, filter one
// block per iteration. The prototype is built by the caller, so the coefficient work is outside
// the timed loop.
template <class Dsp, class Block>
void RunDsp(benchmark::State& state, const Block& prototype, bool stereo)
{
    std::vector<Block> blocks(kVectors, prototype);
    std::vector<Dsp> dsps(kVectors, Dsp(1.0f));
    // The ramps need their start values before the first ComputeRamps, so every lane is started
    // once ahead of the loop.
    for (int v = 0; v < kVectors; ++v)
        dsps[v].StartLanes(blocks[v], FilterLanes::AllLanes());
    const std::vector<Float4> noise = Noise(kFrames * 2);
    std::vector<Float4> frames(kVectors * kFrames * 2);
    for (auto _ : state) {
        // The filters work in place, so without a fresh copy the next iteration would filter the
        // previous one's output. Vector v starts at element v * 128. Both channels are copied even
        // for a mono run, which keeps the copy's cost the same in all rows.
        for (int v = 0; v < kVectors; ++v)
            std::copy(noise.begin(), noise.end(), frames.begin() + v * kFrames * 2);
        for (int v = 0; v < kVectors; ++v) {
            // ComputeRamps has to come before ProcessBlock, and the lanes it returns are the ones
            // set to hold.
            dsps[v].SetRampHoldLanes(dsps[v].ComputeRamps(blocks[v], 1.0f / 64.0f));
            dsps[v].ProcessBlock(blocks[v], &frames[v * kFrames * 2], stereo, FilterLanes::AllLanes());
        }
        // Together these make the compiler treat the rendered frames as read, so it cannot drop
        // the stores or the filtering behind them.
        benchmark::DoNotOptimize(frames.data());
        benchmark::ClobberMemory();
        // Keep the ramps running: the next block heads back.
        for (int v = 0; v < kVectors; ++v)
            dsps[v].StartLanes(blocks[v], FilterLanes::AllLanes());
    }
    // 16 vectors of 4 voices and 64 frames give 4096 items per iteration. Stereo counts the same
    // number, so a stereo item covers both channels of one voice's frame.
    state.SetItemsProcessed(state.iterations() * kVectors * 4 * kFrames);
}

// ---- Scalar references: one voice at a time, plain floats, the same
// recurrences and per-frame ramps. ----

struct ScalarRamp {
    // A linear ramp over one block. Step runs before the value is used, so frame 0 already has one
    // increment and frame 63 has the target, up to rounding: from 0.1 to 0.101 the increment is
    // 0.001 / 64 = 0.000015625, and 64 steps add up to 0.001.
    float value = 0;
    float increment = 0;
    void Compute(float target) { increment = (target - value) * (1.0f / 64.0f); }
    void Step() { value += increment; }
};

// One voice of a chain of identical one-pole low-pass stages. The ramps are shared by both
// channels, while the input and output history is kept per channel.
template <int Stages>
struct ScalarCascade {
    ScalarRamp a, b, pole;
    float previousInput[2] = {};
    float output[2][Stages] = {};

    // Sets the ramps only. The filter history is left alone, so calling this between blocks sends
    // the pole back to its start without interrupting the signal. Trim and level start on their
    // targets and so do not move.
    void Start(const CascadeLowPassFilterAudioRateParams& block, int lane)
    {
        a.value = block.inputTrim.GetLane(lane);
        b.value = block.outputLevel.GetLane(lane);
        pole.value = block.startCoefficient.GetLane(lane);
        targets[0] = a.value;
        targets[1] = b.value;
        targets[2] = block.targetCoefficient.GetLane(lane);
    }
    void Process(float* frames, bool stereo)
    {
        // Increments are derived from the current values, so Start must have run since the last
        // block for the pole to ramp again.
        a.Compute(targets[0]);
        b.Compute(targets[1]);
        pole.Compute(targets[2]);
        // The channel count becomes a template argument so that the inner loops have a fixed
        // length.
        if (stereo)
            Run<2>(frames);
        else
            Run<1>(frames);
    }
    // State in locals, as the vector DSP keeps it, so that the stores to
    // the frames cannot alias it.
    template <int Channels>
    void Run(float* frames)
    {
        ScalarRamp ra = a, rb = b, rp = pole;
        float px[Channels];
        float y[Channels][Stages];
        for (int c = 0; c < Channels; ++c) {
            px[c] = previousInput[c];
            for (int s = 0; s < Stages; ++s)
                y[c][s] = output[c][s];
        }
        for (int f = 0; f < kFrames; ++f) {
            ra.Step();
            rb.Step();
            rp.Step();
            const float g = ra.value * rb.value;
            const float p = rp.value;
            // This h gives each stage unity gain at DC: with p = 0.8, h is 0.1, and a steady input
            // of 1 holds the output at 0.8 * 1 + 0.1 * (1 + 1) = 1. An input alternating in sign
            // cancels in the sum, which puts a zero at half the sample rate.
            const float h = (1.0f - p) * 0.5f;
            for (int c = 0; c < Channels; ++c) {
                // The pointer already includes the voice's lane, so a step of 8 floats moves one
                // frame and 4 moves one channel: frame 3 of channel 1 is at 28. A mono run never
                // touches channel 1.
                float& sample = frames[8 * f + 4 * c];
                const float x = sample * g;
                // Stage s needs the output of stage s - 1 from this frame and from the frame
                // before. The older one is saved here before it is overwritten, and the loop below
                // hands it on in the same way.
                float previous = y[c][0];
                y[c][0] = p * y[c][0] + h * (x + px[c]);
                px[c] = x;
                for (int s = 1; s < Stages; ++s) {
                    const float current = y[c][s];
                    y[c][s] = p * current + h * (y[c][s - 1] + previous);
                    previous = current;
                }
                sample = y[c][Stages - 1];
            }
        }
        // Only the channels that ran are written back, and the next block continues from this
        // history.
        for (int c = 0; c < Channels; ++c) {
            previousInput[c] = px[c];
            for (int s = 0; s < Stages; ++s)
                output[c][s] = y[c][s];
        }
        a = ra;
        b = rb;
        pole = rp;
    }
    float targets[3] = {};
};

// The ramps and state of one two-integrator (state-variable) section. Both channels share the
// coefficients, and each has its own band-pass and low-pass integrator.
struct ScalarSection {
    ScalarRamp frequency, damping, gain;
    float targets[3] = {};
    float bandPass[2] = {};
    float lowPass[2] = {};

    // Resets the ramps to the block's start values but keeps the integrators, so the filter goes
    // on ringing across blocks.
    void Start(const MultiModeFilterSectionAudioRateParams& section, int lane)
    {
        frequency.value = section.startFrequency.GetLane(lane);
        damping.value = section.startDamping.GetLane(lane);
        gain.value = section.startGain.GetLane(lane);
        targets[0] = section.targetFrequency.GetLane(lane);
        targets[1] = section.targetDamping.GetLane(lane);
        targets[2] = section.targetGain.GetLane(lane);
    }
    void Compute()
    {
        frequency.Compute(targets[0]);
        damping.Compute(targets[1]);
        gain.Compute(targets[2]);
    }
    void Step()
    {
        frequency.Step();
        damping.Step();
        gain.Step();
    }
};

// One voice of the resonant filters: one section, two in series, or, with Multi, one section whose
// outputs are mixed by four ramped weights.
template <int Sections, bool Multi>
struct ScalarResonant {
    ScalarRamp a, b;
    float targets[2] = {};
    ScalarSection section[Sections];
    ScalarRamp weights[4];
    float weightTargets[4] = {};

    template <class Block>
    void Start(const Block& block, int lane)
    {
        a.value = targets[0] = block.inputTrim.GetLane(lane);
        b.value = targets[1] = block.outputLevel.GetLane(lane);
        // The choice has to be made at compile time: one-section blocks have a member named
        // section, two-section blocks have section1 and section2, and the branch not taken would
        // not compile.
        if constexpr (Sections == 1) {
            section[0].Start(block.section, lane);
        } else {
            section[0].Start(block.section1, lane);
            section[1].Start(block.section2, lane);
        }
        if constexpr (Multi) {
            const Float4 w[4] = {block.lowPassWeight, block.highPassWeight, block.bandPassWeight, block.dryWeight};
            for (int i = 0; i < 4; ++i)
                weights[i].value = weightTargets[i] = w[i].GetLane(lane);
        }
    }
    void Process(float* frames, bool stereo)
    {
        a.Compute(targets[0]);
        b.Compute(targets[1]);
        for (auto& s : section)
            s.Compute();
        // Without Multi the weights and their targets stay 0, so these increments are 0 and Run
        // neither steps nor uses the weights.
        for (int i = 0; i < 4; ++i)
            weights[i].Compute(weightTargets[i]);
        if (stereo)
            Run<2>(frames);
        else
            Run<1>(frames);
    }
    // State in locals, as the vector DSP keeps it, so that the stores to
    // the frames cannot alias it.
    template <int Channels>
    void Run(float* frames)
    {
        ScalarRamp ra = a, rb = b;
        ScalarSection sec[Sections];
        for (int i = 0; i < Sections; ++i)
            sec[i] = section[i];
        ScalarRamp w[4] = {weights[0], weights[1], weights[2], weights[3]};
        for (int f = 0; f < kFrames; ++f) {
            ra.Step();
            rb.Step();
            for (auto& s : sec)
                s.Step();
            if constexpr (Multi)
                for (auto& weight : w)
                    weight.Step();
            // Trim, output level and the first section's gain are folded into one factor at the
            // input, so nothing is scaled at the output.
            const float g = ra.value * rb.value * sec[0].gain.value;
            for (int c = 0; c < Channels; ++c) {
                float& sample = frames[8 * f + 4 * c];
                ScalarSection& s = sec[0];
                const float xg = sample * g;
                // The order matters: the high-pass uses both integrators from the previous frame,
                // the band-pass then takes the new high-pass, and the low-pass takes the new
                // band-pass. From rest with xg = 1, frequency 0.1 and damping 0.5, the first frame
                // gives 1, 0.1 and 0.01, the second 0.94, 0.194 and 0.0294.
                const float hp = xg - s.lowPass[c] - s.damping.value * s.bandPass[c];
                s.bandPass[c] += s.frequency.value * hp;
                s.lowPass[c] += s.frequency.value * s.bandPass[c];
                float y;
                // The dry weight applies to the input after gain. Without Multi only the low-pass
                // is produced, so these voices are a like-for-like reference for the low-pass mode
                // alone.
                if constexpr (Multi)
                    y = w[0].value * s.lowPass[c] + w[1].value * hp + w[2].value * s.bandPass[c] + w[3].value * xg;
                else
                    y = s.lowPass[c];
                if constexpr (Sections == 2) {
                    ScalarSection& t = sec[1];
                    // The second section repeats the recurrence on the first one's output, with
                    // its own gain applied at its input.
                    const float u = y * t.gain.value - t.damping.value * t.bandPass[c];
                    const float hp2 = u - t.lowPass[c];
                    t.bandPass[c] += t.frequency.value * hp2;
                    t.lowPass[c] += t.frequency.value * t.bandPass[c];
                    y = t.lowPass[c];
                }
                sample = y;
            }
        }
        a = ra;
        b = rb;
        // Whole sections are copied in and out, so in a mono run the unused channel's state passes
        // through unchanged.
        for (int i = 0; i < Sections; ++i)
            section[i] = sec[i];
        for (int i = 0; i < 4; ++i)
            weights[i] = w[i];
    }
};

// Times 64 scalar voices on the same work as the 16 vectors of RunDsp, with the same copy and
// restart inside the timed loop, so the two figures compare directly.
template <class Voice, class Block>
void RunScalar(benchmark::State& state, const Block& block, bool stereo)
{
    std::vector<Voice> voices(kVectors * 4);
    // Four consecutive voices take lanes 0 to 3 of the one shared block.
    for (int v = 0; v < kVectors * 4; ++v)
        voices[v].Start(block, v & 3);
    const std::vector<Float4> noise = Noise(kFrames * 2);
    // The same frame layout as the DSP's: lane l of frame f, channel c at
    // 8 f + 4 c + l.
    std::vector<Float4> frames(kVectors * kFrames * 2);
    for (auto _ : state) {
        for (int v = 0; v < kVectors; ++v)
            std::copy(noise.begin(), noise.end(), frames.begin() + v * kFrames * 2);
        // Each voice filters its own lane of its vector's frames in place: voice 6 is lane 2 of
        // vector 1, so it starts 2 floats into element 128.
        for (int v = 0; v < kVectors * 4; ++v)
            voices[v].Process(reinterpret_cast<float*>(&frames[(v / 4) * kFrames * 2]) + (v & 3), stereo);
        benchmark::DoNotOptimize(frames.data());
        benchmark::ClobberMemory();
        for (int v = 0; v < kVectors * 4; ++v)
            voices[v].Start(block, v & 3);
    }
    state.SetItemsProcessed(state.iterations() * kVectors * 4 * kFrames);
}

// Defines and registers four benchmarks per filter, each DSP run followed by its scalar
// counterpart. MakeBlock is called without arguments, so functions with a default mode build
// low-pass blocks. The last line ends in a semicolon, so uses of the macro need none.
#define FILTER_BENCHMARKS(Name, Dsp, Scalar, MakeBlock)                                                         \
    void BM_##Name##_Mono(benchmark::State& state) { RunDsp<Dsp>(state, MakeBlock(), false); }                  \
    void BM_##Name##_MonoScalar(benchmark::State& state) { RunScalar<Scalar>(state, MakeBlock(), false); }      \
    void BM_##Name##_Stereo(benchmark::State& state) { RunDsp<Dsp>(state, MakeBlock(), true); }                 \
    void BM_##Name##_StereoScalar(benchmark::State& state) { RunScalar<Scalar>(state, MakeBlock(), true); }     \
    BENCHMARK(BM_##Name##_Mono);                                                                                \
    BENCHMARK(BM_##Name##_MonoScalar);                                                                          \
    BENCHMARK(BM_##Name##_Stereo);                                                                              \
    BENCHMARK(BM_##Name##_StereoScalar);

FILTER_BENCHMARKS(Cascade2, CascadeLowPassFilterDsp<2>, ScalarCascade<2>, CascadeBlock<2>)
FILTER_BENCHMARKS(Cascade4, CascadeLowPassFilterDsp<4>, ScalarCascade<4>, CascadeBlock<4>)
using ScalarTwoPole = ScalarResonant<1, false>;
using ScalarFourPole = ScalarResonant<2, false>;
using ScalarMulti = ScalarResonant<1, true>;
// The aliases above are needed because the preprocessor would split ScalarResonant<1, false> at
// its comma into two macro arguments.
FILTER_BENCHMARKS(TwoPoleLowPass, TwoPoleResonantFilterDsp, ScalarTwoPole, TwoPoleBlock)
FILTER_BENCHMARKS(FourPoleLowPass, FourPoleResonantFilterDsp, ScalarFourPole, FourPoleBlock)
FILTER_BENCHMARKS(Multi, TwoPoleMultiFilterDsp, ScalarMulti, MultiBlock)

// The other resonant modes pick another output of the same sections (the
// band-reject forms differ between the two sections); measured against the
// low-pass references above.
void BM_TwoPoleMode(benchmark::State& state)
{
    // The first argument is cast straight to the filter type, so the numbers registered below must
    // follow the enumerators' values. The second selects mono or stereo.
    RunDsp<TwoPoleResonantFilterDsp>(state, TwoPoleBlock(static_cast<MmfType>(state.range(0))), state.range(1) != 0);
}
void BM_FourPoleMode(benchmark::State& state)
{
    RunDsp<FourPoleResonantFilterDsp>(state, FourPoleBlock(static_cast<MmfType>(state.range(0))),
                                      state.range(1) != 0);
}
// mode: 1 high pass, 2 band pass, 0 band reject.
BENCHMARK(BM_TwoPoleMode)->ArgNames({"mode", "stereo"})->ArgsProduct({{1, 2, 0}, {0, 1}});
// The product gives six runs, each mode in mono and in stereo.
BENCHMARK(BM_FourPoleMode)->ArgNames({"mode", "stereo"})->ArgsProduct({{1, 2, 0}, {0, 1}});

// The input copy that every figure above includes (the voice DSP's
// oscillator writes each block's input in the same way): subtract it.
void BM_InputCopy(benchmark::State& state)
{
    const std::vector<Float4> noise = Noise(kFrames * 2);
    std::vector<Float4> frames(kVectors * kFrames * 2);
    for (auto _ : state) {
        for (int v = 0; v < kVectors; ++v)
            std::copy(noise.begin(), noise.end(), frames.begin() + v * kFrames * 2);
        benchmark::DoNotOptimize(frames.data());
        benchmark::ClobberMemory();
    }
    // The item count matches RunDsp and RunScalar, so times per iteration can be subtracted
    // directly. Items per second cannot; take their reciprocals first.
    state.SetItemsProcessed(state.iterations() * kVectors * 4 * kFrames);
}
BENCHMARK(BM_InputCopy);

// The sub-rate coefficient work per vector and block.
void BM_SubRate_CascadeCoefficient(benchmark::State& state)
{
    // In these four benchmarks an iteration covers one vector for one block, where the filter rows
    // above cover 16.
    Float4 frequency = kNotes;
    for (auto _ : state) {
        auto value = ComputeCascadeLowPassFilterCoefficient(frequency, Float4(0.0f), FilterLanes::AllLanes(),
                                                            CascadeLowPassFilterTables::kFourStages);
        benchmark::DoNotOptimize(value);
        // The small step changes the input on every pass, so the computation cannot be moved out
        // of the loop. It is larger than the spacing of floats just below 1, about 6e-8, so it is
        // not lost to rounding at these starting values.
        frequency = frequency + Float4(1e-7f);
    }
}
BENCHMARK(BM_SubRate_CascadeCoefficient);

void BM_SubRate_TwoPoleSection(benchmark::State& state)
{
    Float4 frequency = kNotes;
    for (auto _ : state) {
        // The pitch conversion is timed along with the section, since both depend on the moving
        // frequency.
        const auto cutoff = NormalizeCutoffPitch(ComputeFilterCutoffPitch(frequency, Float4(0.0f)));
        auto section = ComputeMultiModeSection(cutoff, kResonance, Float4(1.0f), FilterLanes::AllLanes());
        benchmark::DoNotOptimize(section);
        frequency = frequency + Float4(1e-7f);
    }
}
BENCHMARK(BM_SubRate_TwoPoleSection);

void BM_SubRate_MultiSectionAndWeights(benchmark::State& state)
{
    Float4 frequency = kNotes;
    const TwoPoleMultiFilterModes::LaneWeights manual = {Float4(0.5f), Float4(0.0f), Float4(-0.5f), Float4(1.0f)};
    for (auto _ : state) {
        const auto cutoff = NormalizeCutoffPitch(ComputeFilterCutoffPitch(frequency, Float4(0.0f)));
        auto section = ComputeMultiModeSection(cutoff, kResonance, Float4(1.0f), FilterLanes::AllLanes());
        // Both mode lookups and the blend are redone on each pass, although only the section's
        // cutoff changes.
        auto weights = TwoPoleMultiFilterModes::Crossfade(TwoPoleMultiFilterModes::ModeWeights(4, manual),
                                                          TwoPoleMultiFilterModes::ModeWeights(21, manual),
                                                          Float4(0.3f));
        benchmark::DoNotOptimize(section);
        benchmark::DoNotOptimize(weights);
        frequency = frequency + Float4(1e-7f);
    }
}
BENCHMARK(BM_SubRate_MultiSectionAndWeights);

void BM_SubRate_FourPoleSections(benchmark::State& state)
{
    Float4 frequency = kNotes;
    for (auto _ : state) {
        const auto cutoff = NormalizeCutoffPitch(ComputeFilterCutoffPitch(frequency, Float4(0.0f)));
        auto first = ComputeMultiModeSection(cutoff, kResonance, Float4(1.0f), FilterLanes::AllLanes());
        // The cutoff is computed once and used for both sections, so the extra cost over the
        // two-pole row is the second resonance and the second section.
        auto second = ComputeMultiModeSection(cutoff, SecondSectionResonance(kResonance, true), Float4(1.0f),
                                              FilterLanes::AllLanes());
        benchmark::DoNotOptimize(first);
        benchmark::DoNotOptimize(second);
        frequency = frequency + Float4(1e-7f);
    }
}
BENCHMARK(BM_SubRate_FourPoleSections);

} // namespace

BENCHMARK_MAIN();
