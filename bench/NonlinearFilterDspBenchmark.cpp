// The table-driven and oversampled filter DSPs (ZR-90 low and high pass,
// Dravnik, Vantrel Rev. 3) against scalar references that run the same
// recurrences one voice at a time, with the same per-frame ramps and table
// lookups, in the same run. Figures are per voice and sample: a DSP call
// filters four voices of 64 frames.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>

#include "Engine/Context/Float4.h"
#include "FilterBenchmarkNoise.h"
#include "SubRate/Components/Filter/DravnikFilterCoefficients.h"
#include "SubRate/Components/Filter/DravnikFilterDsp.h"
#include "SubRate/Components/Filter/DravnikFilterTables.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/VantrelFilterCoefficients.h"
#include "SubRate/Components/Filter/VantrelFilterTables.h"
#include "SubRate/Components/Filter/VantrelRev3FilterDsp.h"
#include "SubRate/Components/Filter/ZR90FilterCoefficients.h"
#include "SubRate/Components/Filter/ZR90FilterDsp.h"
#include "SubRate/Components/Filter/ZR90FilterTables.h"

namespace {

using namespace Quorvane;

// Builds one parameter block per filter type and feeds it, with half-scale noise, to two runners
// that time a block of audio through either the vector DSP or plain-float voices. Both runners
// refill the audio outside the timed part, process it in place, then restart every voice inside
// the timed part, so the two sides carry the same overhead. A macro registers mono and stereo
// pairs for each filter, and two further cases time the Dravnik DSP on a whole run of vectors. The
// last group times only the coefficient calculations and touches no audio.
constexpr int kFrames = FilterDspBase::kBlockFrames;
constexpr int kVectors = 16;

// One value per lane, so a single vector covers four pitches and four resonances. The scalar
// voices pick the same values with GetLane.
const Float4 kFrequency(40.0f / 138.0f, 64.0f / 138.0f, 88.0f / 138.0f, 112.0f / 138.0f);
const Float4 kResonance(0.2f, 0.5f, 0.8f, 1.0f);

std::vector<Float4> Noise(std::size_t count)
{
    return Bench::FilterBenchmarkNoise(count, 0.5f);
}

template <class Block>
void WriteCommon(Block& block)
{
    block.inputTrim = Float4(1.0f);
    block.outputLevel = Float4(0.9f);
}

ZR90FilterCommonAudioRateParams ZR90Block()
{
    ZR90FilterCommonAudioRateParams block;
    WriteCommon(block);
    const auto values = ZR90FilterCoefficients::Compute(kFrequency, Float4(0.0f), kResonance, FilterLanes::AllLanes());
    values.WriteStart(block, FilterLanes::AllLanes(), 2);
    values.WriteTargets(block, FilterLanes::AllLanes(), false, 2);
    // Targets a little off, so that every block ramps.
    block.targetPitchIndex = block.targetPitchIndex + Float4(0.5f);
    return block;
}

DravnikFilterAudioRateParams DravnikBlock()
{
    DravnikFilterAudioRateParams block;
    WriteCommon(block);
    DravnikNoteMemory memory;
    DravnikFilterCoefficients::WriteStart(block, memory, kFrequency, kResonance, FilterLanes::AllLanes(), 2);
    // The offset goes in as a frequency because the block holds derived coefficients (stage,
    // all-pass, feedback, compensation) that must move together. The memory is the one WriteStart
    // has just used, so the start has to be written first.
    DravnikFilterCoefficients::WriteTargets(block, memory, kFrequency + Float4(0.5f / 138.0f), Float4(0.0f),
                                            kResonance, FilterLanes::AllLanes(), false, 2);
    return block;
}

VantrelFilterAudioRateParams VantrelBlock()
{
    VantrelFilterAudioRateParams block;
    WriteCommon(block);
    // Resonance is scaled down here, so the lanes run at 0.16, 0.4, 0.64 and 0.8.
    const auto values = VantrelFilterCoefficients::Compute(kFrequency, Float4(0.0f), kResonance * Float4(0.8f));
    values.WriteStart(block, FilterLanes::AllLanes());
    values.WriteTargets(block, FilterLanes::AllLanes(), false);
    block.targetNote = block.targetNote + Float4(0.5f);
    return block;
}

template <class Dsp, class Block>
void RunDsp(benchmark::State& state, const Block& prototype, bool stereo, bool inRuns = false)
{
    std::vector<Block> blocks(kVectors, prototype);
    std::vector<Dsp> dsps(kVectors, Dsp(1.0f));
    for (int v = 0; v < kVectors; ++v)
        dsps[v].StartLanes(blocks[v], FilterLanes::AllLanes());
    const std::vector<Float4> noise = Noise(kFrames * 2);
    // Two Float4 per frame, one for each channel, in mono as well, so both modes share one layout:
    // 16 * 64 * 2 = 2048 vectors.
    std::vector<Float4> frames(kVectors * kFrames * 2);
    for (auto _ : state) {
        // Filtering overwrites the frames, so each pass needs fresh noise or it would filter its
        // own earlier output. The pause keeps the copy out of the figures.
        state.PauseTiming();
        for (int v = 0; v < kVectors; ++v)
            std::copy(noise.begin(), noise.end(), frames.begin() + v * kFrames * 2);
        state.ResumeTiming();
        for (int v = 0; v < kVectors; ++v) {
            // Ramps are set up before any audio is processed. With inRuns this loop does only
            // that, so all 16 DSPs are ready before the single ProcessBlocks call.
            dsps[v].SetRampHoldLanes(dsps[v].ComputeRamps(blocks[v], 1.0f / 64.0f));
            if (!inRuns)
                dsps[v].ProcessBlock(blocks[v], &frames[v * kFrames * 2], stereo, FilterLanes::AllLanes());
        }
        // All vectors in one call, as the voice DSP hands over a run of
        // vectors.
        if (inRuns) {
            FilterDspPass passes[kVectors];
            // Each pass carries its own DSP, block and audio, so dsps[0] below is only the object
            // the call is made through.
            for (int v = 0; v < kVectors; ++v)
                passes[v] = FilterDspPass{&dsps[v], &blocks[v], &frames[v * kFrames * 2], FilterLanes::AllLanes()};
            dsps[0].ProcessBlocks(passes, kVectors, stereo);
        }
        benchmark::DoNotOptimize(frames.data());
        benchmark::ClobberMemory();
        // Restarts from the block's start values so that the next pass ramps again. This is timed,
        // as is the matching restart in RunScalar.
        for (int v = 0; v < kVectors; ++v)
            dsps[v].StartLanes(blocks[v], FilterLanes::AllLanes());
    }
    // 16 vectors * 4 lanes * 64 frames = 4096 items per pass. Stereo uses the same count, so a
    // stereo figure covers both channels of a voice.
    state.SetItemsProcessed(state.iterations() * kVectors * 4 * kFrames);
}

// ---- Scalar references: one voice at a time, plain floats, the same
// recurrences, per-frame ramps and table lookups. ----

struct ScalarRamp {
    float value = 0;
    float increment = 0;
    float target = 0;
    // Leaves increment untouched, so Compute has to run before the first Step.
    void Start(float start, float end)
    {
        value = start;
        target = end;
    }
    // Works from the current value, so 64 steps reach the target apart from rounding: 60 to 60.5
    // gives 0.0078125 per step. A second Compute without a Start would give an increment near
    // zero.
    void Compute() { increment = (target - value) * (1.0f / 64.0f); }
    void Step() { value += increment; }
};

// Linear interpolation between neighbouring entries: position 3.25 gives table[3] plus a quarter
// of the way to table[4]. The position must not be negative and the table needs at least two
// entries.
float Lookup(const float* table, int size, float position)
{
    // Stopping at size - 2 keeps table[i + 1] in range. A position of exactly size - 1 then has
    // fraction 1 and returns the last entry.
    const int i = std::min(static_cast<int>(position), size - 2);
    const float fraction = position - static_cast<float>(i);
    return table[i] + fraction * (table[i + 1] - table[i]);
}

template <bool HighPass>
struct ScalarZR90 {
    ScalarRamp a, b, pitch, feedback;
    // Per channel: 0 and 1 hold the last input and output of the high pass in the feedback path, 2
    // the feedback signal itself, 3 and 4 the memory of the pre-filter.
    float states[2][5] = {};

    void Start(const ZR90FilterCommonAudioRateParams& block, int lane)
    {
        const auto& gains = HighPass ? ZR90FilterDspBase::kHighPassGains : ZR90FilterDspBase::kLowPassGains;
        // Start and target are equal, so the gain stays flat, but the ramp is still stepped on
        // each frame to keep the per-frame work.
        a.Start(block.inputTrim.GetLane(lane) * gains.input[2], block.inputTrim.GetLane(lane) * gains.input[2]);
        b.Start(block.outputLevel.GetLane(lane) * gains.output[2], block.outputLevel.GetLane(lane) * gains.output[2]);
        pitch.Start(block.startPitchIndex.GetLane(lane), block.targetPitchIndex.GetLane(lane));
        feedback.Start(block.startFeedback.GetLane(lane), block.targetFeedback.GetLane(lane));
        std::fill(&states[0][0], &states[0][0] + 10, 0.0f);
    }
    void Process(float* frames, bool stereo)
    {
        const ZR90FilterTables& tables = ZR90FilterTables::Get();
        const float* pre = HighPass ? tables.highPassPreFilter.data() : tables.lowPassPreFilter.data();
        a.Compute();
        b.Compute();
        pitch.Compute();
        feedback.Compute();
        const int channels = stereo ? 2 : 1;
        for (int f = 0; f < kFrames; ++f) {
            // Ramps step before they are used, so the first frame already has one increment and
            // the last one lands on the target.
            pitch.Step();
            a.Step();
            b.Step();
            feedback.Step();
            // Keeps the table position above zero and below 128, whatever the ramp holds.
            const float pc = std::clamp(pitch.value, 0.001f, 127.999f);
            const float g1 = Lookup(pre, ZR90FilterTables::kPitchEntries, pc);
            const float g2 = Lookup(tables.feedbackCoefficient.data(), ZR90FilterTables::kPitchEntries, pc);
            // The feedback may not exceed a limit that depends on pitch, looked up again on each
            // frame because the pitch is moving.
            const float rl = std::min(feedback.value,
                                      Lookup(tables.feedbackLimit.data(), ZR90FilterTables::kPitchEntries, pc));
            for (int c = 0; c < channels; ++c) {
                float* s = states[c];
                float& sample = frames[8 * f + 4 * c];
                const float xi = a.value * sample;
                float y;
                if constexpr (HighPass) {
                    // One-pole high pass: a constant input makes u - s[3] zero, leaving only the
                    // old output times g1, which dies away while g1 is below 1 in magnitude.
                    const float u = (1.0f + g1) * xi;
                    y = (u - s[3]) + g1 * s[4];
                    s[3] = u;
                    s[4] = y;
                } else {
                    // Two one-pole low passes in series. Each settles on its input when that is
                    // constant; g1 = 0 passes the signal straight through, and values nearer 1
                    // follow more slowly.
                    const float y1 = xi + g1 * (s[3] - xi);
                    y = y1 + g1 * (s[4] - y1);
                    s[3] = y1;
                    s[4] = y;
                }
                // s[2] is the feedback from the previous sample, which lets the loop be computed
                // without solving for y. The clamp also bounds the shaper position below at 512.
                const float v = std::clamp(y + s[2], -1.0f, 1.0f);
                // Looking up the magnitude gives both signs the same gain: v = 0.5 and v = -0.5
                // both read position 256.
                const float z = v * Lookup(tables.shaperGain.data(), ZR90FilterTables::kShaperEntries,
                                           std::fabs(v) * 512.0f);
                const float w = (1.0f + g2) * z * rl;
                // The shaped signal goes through a high pass and then a low pass with the same
                // coefficient before it returns. s[0] must be read before w replaces it.
                const float h = (w - s[0]) + g2 * s[1];
                s[0] = w;
                s[1] = h;
                s[2] = h + g2 * (s[2] - h);
                sample = b.value * z;
            }
        }
    }
};

struct ScalarDravnik {
    ScalarRamp gainA, gainB, a, b, k, g;
    float states[2][5] = {};

    void Start(const DravnikFilterAudioRateParams& block, int lane)
    {
        const float input = block.inputTrim.GetLane(lane) * DravnikFilterDsp::kInputGains[2];
        const float output = block.outputLevel.GetLane(lane) * DravnikFilterDsp::kOutputGains[2];
        gainA.Start(input, input);
        gainB.Start(output, output);
        a.Start(block.start.stage.GetLane(lane), block.target.stage.GetLane(lane));
        b.Start(block.start.allPass.GetLane(lane), block.target.allPass.GetLane(lane));
        k.Start(block.start.feedback.GetLane(lane), block.target.feedback.GetLane(lane));
        g.Start(block.start.compensation.GetLane(lane), block.target.compensation.GetLane(lane));
        std::fill(&states[0][0], &states[0][0] + 10, 0.0f);
    }
    void Process(float* frames, bool stereo)
    {
        const float* saturation = DravnikFilterTables::Get().saturation.data();
        for (ScalarRamp* ramp : {&gainA, &gainB, &a, &b, &k, &g})
            ramp->Compute();
        const int channels = stereo ? 2 : 1;
        for (int f = 0; f < kFrames; ++f) {
            for (ScalarRamp* ramp : {&gainA, &gainB, &a, &b, &k, &g})
                ramp->Step();
            for (int c = 0; c < channels; ++c) {
                float* s = states[c];
                float& sample = frames[8 * f + 4 * c];
                // First-order all-pass on the previous sample's last stage: s[0] is its memory,
                // and s[0] - b * next its output, which shifts phase but leaves the level alone.
                // next has to be worked out before s[0] is overwritten.
                const float next = s[4] + b.value * s[0];
                const float fb = k.value * (s[0] - b.value * next);
                s[0] = next;
                // The table gives a gain, not the output. A magnitude of 0.25 reads position 500;
                // above 1 the gain stays at position 2000 while fb still multiplies it, so z keeps
                // growing.
                const float z = fb * Lookup(saturation, DravnikFilterTables::kSaturationEntries,
                                            std::min(std::fabs(fb), 1.0f) * 2000.0f);
                const float u = gainA.value * sample - z;
                // Four one-pole low passes in order. Each reads the stage before it after its
                // update, so reordering these lines would add a sample of delay between stages.
                s[1] = u + a.value * (s[1] - u);
                s[2] = s[1] + a.value * (s[2] - s[1]);
                s[3] = s[2] + a.value * (s[3] - s[2]);
                s[4] = s[3] + a.value * (s[4] - s[3]);
                sample = g.value * gainB.value * s[4];
            }
        }
    }
};

// Rational approximation of tanh. At x = 1 it gives 1051 / 1380 = 0.7616, as tanh does, but for
// large x it grows like x / 15 instead of levelling off. The denominator is at least 945, so it
// never divides by zero.
float ScalarSaturate(float x)
{
    const float x2 = x * x;
    const float x4 = x2 * x2;
    return x * (x4 + 105.0f * x2 + 945.0f) / (15.0f * x4 + 420.0f * x2 + 945.0f);
}

struct ScalarVantrel {
    ScalarRamp gainA, gainB, note, resonance;
    // The last seven inputs per channel, newest first; with the current sample they feed the eight
    // taps of each interpolation phase.
    float history[2][7] = {};
    // The last seven ladder outputs for each of the four sub-steps, kept apart so that each
    // decimator phase has its own line.
    float delay[2][4][7] = {};
    float dc[2][2] = {};
    // Entry 0 is the memory of the all-pass in the feedback path; 1 to 4 are the ladder stages.
    float ladder[2][5] = {};

    // Sets the four ramps, then rebuilds the whole object from them. Members not named in the
    // braces return to their zero initialisers, which clears the filter memory, so a new state
    // array needs a zero initialiser too.
    void Start(const VantrelFilterAudioRateParams& block, int lane)
    {
        const float input = block.inputTrim.GetLane(lane) * VantrelRev3FilterDsp::kInputGain;
        const float output = block.outputLevel.GetLane(lane) * VantrelRev3FilterDsp::kOutputGain;
        gainA.Start(input, input);
        gainB.Start(output, output);
        note.Start(block.startNote.GetLane(lane), block.targetNote.GetLane(lane));
        resonance.Start(block.startResonance.GetLane(lane), block.targetResonance.GetLane(lane));
        *this = ScalarVantrel{gainA, gainB, note, resonance};
    }
    void Process(float* frames, bool stereo)
    {
        const VantrelFilterTables& tables = VantrelFilterTables::Get();
        for (ScalarRamp* ramp : {&gainA, &gainB, &note, &resonance})
            ramp->Compute();
        const int channels = stereo ? 2 : 1;
        for (int f = 0; f < kFrames; ++f) {
            for (ScalarRamp* ramp : {&gainA, &gainB, &note, &resonance})
                ramp->Step();
            // Note 69 gives kFrequencyScale itself and note 81 twice that. It is recomputed on
            // each frame because the note ramps.
            const float h = std::exp2((note.value - 69.0f) * (1.0f / 12.0f)) * VantrelRev3FilterDsp::kFrequencyScale;
            const float half = std::sin(std::numbers::pi_v<float> * h);
            // sq equals 1 - cos(2 pi h), and u is the one-pole coefficient that puts the -3 dB
            // point at h cycles per ladder step. For h = 0.25, sq is 1 and u is sqrt(3) - 1 =
            // 0.732.
            const float sq = 2.0f * half * half;
            const float u = std::clamp(std::sqrt(sq * (2.0f + sq)) - sq, 0.0f, 1.0f);
            float p = 68.636917f;
            // Horner's scheme for a seventh-degree polynomial in h, highest power first, so the
            // order of the list matters. At h = 0 only the tiny positive last term is left, and
            // the clamp turns it into 0.
            for (float coefficient : {-115.73077f, 41.720181f, 24.008801f, -9.0514393f, -2.4573960f, -1.5711961f,
                                      3.290247e-06f})
                p = coefficient + h * p;
            const float g = std::clamp(p, -1.0f, 0.0f);
            const float r = resonance.value;
            const float big = r * 100000.0f;
            // Two resistances in parallel, then a divider. r = 0 gives feedback 0, r = 0.8 gives
            // about 19221 and a feedback of 3.92, and r = 1 gives the full 8.
            const float parallel = big * 25300.0f / (big + 25300.0f);
            const float feedback = 8.0f * parallel / (parallel + (1.0f - r) * 100000.0f);
            for (int c = 0; c < channels; ++c) {
                float& sample = frames[8 * f + 4 * c];
                const float xg = gainA.value * sample;
                float* l = ladder[c];
                float output[4];
                // The ladder runs four times per sample, each time on an input interpolated from
                // the current and seven earlier samples with that phase's taps.
                for (int k = 0; k < 4; ++k) {
                    float d = tables.taps[k][0] * xg;
                    for (int j = 1; j < 8; ++j)
                        d += tables.taps[k][j] * history[c][j - 1];
                    d *= tables.phaseSumReciprocal[k];
                    const float next = l[4] + g * l[0];
                    // The feedback passes through the same kind of all-pass as in ScalarDravnik,
                    // with g as coefficient. The constant offsets make the saturation lopsided.
                    const float v = 0.28f * d - 0.08f - feedback * (l[0] - 0.01f - g * next);
                    l[0] = next;
                    // Offsets the -0.08 above: with no input, cleared state and no feedback,
                    // ScalarSaturate(-0.08) is about -0.07983, so the first stage stays near zero.
                    l[1] += u * ScalarSaturate(ScalarSaturate(v) - l[1] + 0.07982977f);
                    l[2] += u * ScalarSaturate(l[1] - l[2]);
                    l[3] += u * ScalarSaturate(l[2] - l[3]);
                    l[4] += u * ScalarSaturate(l[3] - l[4]);
                    output[k] = 2.6792855f * l[4] * tables.phaseSum[k] * tables.decimatorNormalisation;
                }
                // Shifted only after all four phases have read the history. The ranges overlap and
                // move upwards, so the copy has to run from the back; the oldest entry drops out.
                std::copy_backward(history[c], history[c] + 6, history[c] + 7);
                history[c][0] = xg;
                float y = 0.0f;
                // Brings the four sub-step outputs back to one sample by summing four eight-tap
                // filters. The phases are taken in reverse, so output 0 meets taps[3] and output 3
                // meets taps[0].
                for (int k = 0; k < 4; ++k) {
                    const float* taps = tables.taps[3 - k];
                    float* line = delay[c][k];
                    y += taps[0] * output[k];
                    for (int j = 1; j < 8; ++j)
                        y += taps[j] * line[j - 1];
                    std::copy_backward(line, line + 6, line + 7);
                    line[0] = output[k];
                }
                const float w = VantrelRev3FilterDsp::kDcInputScale * y;
                // Removes the constant level that the offsets leave in the ladder: for a steady w
                // the difference is zero and the output decays by kDcPole per sample.
                const float out = (w - dc[c][0]) + VantrelRev3FilterDsp::kDcPole * dc[c][1];
                dc[c][0] = w;
                dc[c][1] = out;
                sample = gainB.value * out;
            }
        }
    }
};

template <class Voice, class Block>
void RunScalar(benchmark::State& state, const Block& block, bool stereo)
{
    std::vector<Voice> voices(kVectors * 4);
    // 64 voices take the place of 16 vectors of four lanes. Voice 6, for example, is lane 2 of
    // vector 1, and all vectors share the one block.
    for (int v = 0; v < kVectors * 4; ++v)
        voices[v].Start(block, v & 3);
    const std::vector<Float4> noise = Noise(kFrames * 2);
    // The DSP's frame layout: lane l of frame f, channel c at 8 f + 4 c + l.
    std::vector<Float4> frames(kVectors * kFrames * 2);
    for (auto _ : state) {
        state.PauseTiming();
        for (int v = 0; v < kVectors; ++v)
            std::copy(noise.begin(), noise.end(), frames.begin() + v * kFrames * 2);
        state.ResumeTiming();
        // The pointer starts at the voice's own lane, so Process can step over the other three
        // floats of each Float4 without knowing its lane.
        for (int v = 0; v < kVectors * 4; ++v)
            voices[v].Process(reinterpret_cast<float*>(&frames[(v / 4) * kFrames * 2]) + (v & 3), stereo);
        benchmark::DoNotOptimize(frames.data());
        benchmark::ClobberMemory();
        for (int v = 0; v < kVectors * 4; ++v)
            voices[v].Start(block, v & 3);
    }
    state.SetItemsProcessed(state.iterations() * kVectors * 4 * kFrames);
}

// Each benchmark function calls MakeBlock itself, before its runner starts timing, so the DSP and
// scalar cases of a pair get the same settings.
#define FILTER_BENCHMARKS(Name, Dsp, Scalar, MakeBlock)                                                         \
    void BM_##Name##_Mono(benchmark::State& state) { RunDsp<Dsp>(state, MakeBlock(), false); }                  \
    void BM_##Name##_MonoScalar(benchmark::State& state) { RunScalar<Scalar>(state, MakeBlock(), false); }      \
    void BM_##Name##_Stereo(benchmark::State& state) { RunDsp<Dsp>(state, MakeBlock(), true); }                 \
    void BM_##Name##_StereoScalar(benchmark::State& state) { RunScalar<Scalar>(state, MakeBlock(), true); }     \
    BENCHMARK(BM_##Name##_Mono);                                                                                \
    BENCHMARK(BM_##Name##_MonoScalar);                                                                          \
    BENCHMARK(BM_##Name##_Stereo);                                                                              \
    BENCHMARK(BM_##Name##_StereoScalar);

using ScalarZR90LowPass = ScalarZR90<false>;
using ScalarZR90HighPass = ScalarZR90<true>;
FILTER_BENCHMARKS(ZR90LowPass, ZR90LowPassFilterDsp, ScalarZR90LowPass, ZR90Block)
FILTER_BENCHMARKS(ZR90HighPass, ZR90HighPassFilterDsp, ScalarZR90HighPass, ZR90Block)
FILTER_BENCHMARKS(Dravnik, DravnikFilterDsp, ScalarDravnik, DravnikBlock)
FILTER_BENCHMARKS(VantrelRev3, VantrelRev3FilterDsp, ScalarVantrel, VantrelBlock)

// The Dravnik DSP filtering the 16 vectors in one ProcessBlocks call (mono
// four at a time, stereo two at a time).
void BM_Dravnik_MonoRuns(benchmark::State& state) { RunDsp<DravnikFilterDsp>(state, DravnikBlock(), false, true); }
// Uses the same block and audio sizes as BM_Dravnik_Stereo, so the difference between the two is
// the effect of handing the vectors over together.
void BM_Dravnik_StereoRuns(benchmark::State& state) { RunDsp<DravnikFilterDsp>(state, DravnikBlock(), true, true); }
BENCHMARK(BM_Dravnik_MonoRuns);
BENCHMARK(BM_Dravnik_StereoRuns);

// The sub-rate coefficient work per vector and block.
void BM_SubRate_ZR90(benchmark::State& state)
{
    ZR90FilterCommonAudioRateParams block;
    Float4 frequency = kFrequency;
    for (auto _ : state) {
        const auto values = ZR90FilterCoefficients::Compute(frequency, Float4(0.0f), kResonance, FilterLanes::AllLanes());
        values.WriteTargets(block, FilterLanes::AllLanes(), false, 2);
        benchmark::DoNotOptimize(block);
        // A tiny drift gives each pass a new input, so the calculation cannot be done once and
        // reused. 1e-7 is still large enough to change a float of this size.
        frequency = frequency + Float4(1e-7f);
    }
}
BENCHMARK(BM_SubRate_ZR90);

void BM_SubRate_Dravnik(benchmark::State& state)
{
    DravnikFilterAudioRateParams block;
    // Lives outside the loop, so each pass carries on from the memory the last one left.
    DravnikNoteMemory memory;
    Float4 frequency = kFrequency;
    for (auto _ : state) {
        DravnikFilterCoefficients::WriteTargets(block, memory, frequency, Float4(0.0f), kResonance,
                                                FilterLanes::AllLanes(), false, 2);
        benchmark::DoNotOptimize(block);
        frequency = frequency + Float4(1e-7f);
    }
}
BENCHMARK(BM_SubRate_Dravnik);

void BM_SubRate_VantrelRev3(benchmark::State& state)
{
    VantrelFilterAudioRateParams block;
    Float4 frequency = kFrequency;
    for (auto _ : state) {
        // Resonance is used unscaled here, unlike in VantrelBlock, so the last lane runs at 1.0.
        const auto values = VantrelFilterCoefficients::Compute(frequency, Float4(0.0f), kResonance);
        values.WriteTargets(block, FilterLanes::AllLanes(), false);
        benchmark::DoNotOptimize(block);
        frequency = frequency + Float4(1e-7f);
    }
}
BENCHMARK(BM_SubRate_VantrelRev3);

} // namespace

BENCHMARK_MAIN();
