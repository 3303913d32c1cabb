// The oscillator voice: the sample oscillator's render, the voice amplifier's
// two ramped gains (VoiceAmp's DSP state and ProcessMono / ProcessStereo) and
// the pan output's four ramped gains mixed into a slot of the engine's voice
// output bus (PanOutput::MixMono / MixStereo), the ramps computed once per
// block by the voice DSP's ramp rule, for 64 voices (16 voice vectors) of
// looped 16-bit mono data at speeds spread around 1, one block per
// iteration. The level target moves every block, so the gain ramps always
// run. Items are voice samples (one voice, one frame).
//
// The reference runs in the same program: FluidSynth (where it is found at
// build time) holding the same number of looped voices, 48 kHz, 64-frame
// writes, reverb and chorus off, default interpolation; and a scalar kernel
// of the same shape (one voice at a time, double precision, 4-point cubic
// interpolation, a biquad low-pass and a gain ramp). The summary at the end
// gives the ratios of the run (of the medians with repetitions). Run it
// pinned to one core, e.g.
// `taskset -c 3 build/bench/PcmOscBenchmark --benchmark_repetitions=3`.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Bank/PCM/StreamingBuffer.h"
#include "Engine/Context/Float4.h"
#include "Engine/Context/LaneMask.h"
#include "Engine/VoiceOutputBuses.h"
#include "SubRate/Components/Filter/RampRule.h"
#include "SubRate/Components/PanOutput/PanOutput.h"
#include "SubRate/Components/PcmOsc/PcmOscDsp.h"
#include "SubRate/Components/VoiceAmp/VoiceAmp.h"
#include "TestSupport/StreamingBufferFill.h"
#include "FluidSynthReferenceVoice.h"
#include "VoiceSampleSummaryReporter.h"

namespace {

using namespace Quorvane;

constexpr int kFrames = PcmOscDsp::kFrames;
constexpr int kVoices = 64;
constexpr int kVectors = kVoices / 4;
constexpr int kSampleFrames = 48000;
constexpr double kBlockMicroseconds = 1e6 * kFrames / 48000.0;

double Speed(int voice) { return std::exp2((voice - kVoices / 2) / 48.0); }

std::vector<std::int16_t> MakeWords(int frames, int channels)
{
    std::vector<std::int16_t> words(static_cast<std::size_t>(frames * channels));
    for (std::size_t i = 0; i < words.size(); ++i) {
        const double x = static_cast<double>(i / static_cast<std::size_t>(channels));
        words[i] = static_cast<std::int16_t>(14000.0 * std::sin(x * 2.0 * M_PI / 100.0) + 5000.0 * std::sin(x * 0.731));
    }
    return words;
}

enum class VoiceKind { kMono, kStereo, kEncoded, kStreamed };

// One voice vector of the oscillator voice: the audio-rate targets and the
// DSP state of oscillator, amplifier and pan.
struct OscillatorVector {
    PcmOscAudioRateParams params;
    VoiceAmpAudioRateParams ampTargets;
    PanOutputAudioRateParams panTargets;
    PcmOscDsp dsp;
    VoiceAmpDspState amp;
    PanOutputDspState pan;

    // The voice DSP's step when a new sub-rate block arrives: the increment
    // ramp of the oscillator and the ramps of the six gains towards their
    // targets over the block.
    void ComputeRamps()
    {
        const Float4 fraction(1.0f / kFrames);
        dsp.ComputeIncrementRamp(params);
        amp.stepA = ComputeRampIncrement(amp.gainA, Float4::Load(ampTargets.levelTarget), fraction);
        amp.stepB = ComputeRampIncrement(amp.gainB, Float4::Load(ampTargets.secondGainTarget), fraction);
        Float4 targets[4];
        PanOutputDspState::LoadTargets(panTargets, targets);
        for (int i = 0; i < 4; ++i)
            pan.step[i] = ComputeRampIncrement(pan.gain[i], targets[i], fraction);
    }
};

class OscillatorVoices {
public:
    explicit OscillatorVoices(VoiceKind kind) : mKind(kind)
    {
        const int channels = kind == VoiceKind::kStereo ? 2 : 1;
        mWords = MakeWords(kSampleFrames, channels);
        mCodes.resize(static_cast<std::size_t>(kSampleFrames));
        for (std::size_t i = 0; i < mCodes.size(); ++i)
            mCodes[i] = static_cast<std::int8_t>(static_cast<int>(i * 37 % 61) - 30);
        mVectors.resize(kVectors);
        mBuffers.resize(kind == VoiceKind::kStreamed ? kVoices : 0);
        for (auto& buffer : mBuffers) {
            buffer = std::make_unique<StreamingBuffer>();
            std::uint8_t* ring = Testing::StreamingBufferFill::GetRing(*buffer);
            std::memcpy(ring, mWords.data(), StreamingBuffer::kRingSize);
            // Published far ahead: the benchmark's lanes never run out.
            Testing::StreamingBufferFill::Publish(*buffer, std::uint64_t{1} << 40);
        }
        for (int v = 0; v < kVectors; ++v) {
            OscillatorVector& vector = mVectors[static_cast<std::size_t>(v)];
            PcmOscAudioRateParams& p = vector.params;
            alignas(16) float positions[4];
            for (int lane = 0; lane < 4; ++lane) {
                const int voice = 4 * v + lane;
                const bool encoded = kind == VoiceKind::kEncoded;
                p.sampleData[lane] = encoded ? reinterpret_cast<const std::uint8_t*>(mCodes.data())
                                             : reinterpret_cast<const std::uint8_t*>(mWords.data());
                p.bytesPerSample[lane] = encoded ? 1 : 2;
                p.encoded[lane] = encoded ? 1 : 0;
                p.stereo[lane] = kind == VoiceKind::kStereo ? 1 : 0;
                p.framesInMemory[lane] = kind == VoiceKind::kStreamed ? 4096 : kSampleFrames;
                p.streamingBuffer[lane] = kind == VoiceKind::kStreamed ? mBuffers[static_cast<std::size_t>(voice)].get() : nullptr;
                p.loopStart[lane] = 1000;
                p.lastFrame[lane] = kSampleFrames - 1;
                p.loopLength[lane] = kSampleFrames - 1000;
                p.initialIncrement[lane] = p.targetIncrement[lane] =
                    static_cast<std::uint32_t>(Speed(voice) * PcmOscDsp::kOneFrame);
                p.gainLeft[lane] = 1.0f;
                p.gainRight[lane] = 1.0f;
                vector.ampTargets.startLevel[lane] = 0.0f;
                vector.ampTargets.secondGainTarget[lane] = 1.0f;
                // Pan positions spread from hard left to hard right.
                positions[lane] = static_cast<float>(voice % 9) / 4.0f - 1.0f;
            }
            const Float4 all = LaneMaskFromBits(0xFu);
            PanOutput::WriteTargets(Float4(1.0f), Float4::Load(positions),
                                    kind == VoiceKind::kStereo ? all : Float4(0.0f), all, vector.panTargets);
            vector.dsp.StartLanes(p, all);
            vector.amp.StartLanes(all, vector.ampTargets);
            vector.pan.StartLanes(all, vector.panTargets);
        }
    }

    // One block of every voice into the bus slot.
    void RenderBlock()
    {
        mBuses.ClearWrittenFlags();
        mTarget = mTarget == 0.5f ? 0.8f : 0.5f;
        const Float4 all = LaneMaskFromBits(0xFu);
        for (OscillatorVector& vector : mVectors) {
            Float4(mTarget).Store(vector.ampTargets.levelTarget);
            vector.ComputeRamps();
            if (mKind == VoiceKind::kStereo) {
                vector.dsp.RenderStereo(vector.params, mFrames, all);
                // The render gives left and right per frame; the amplifier
                // and the mix take the channels one after the other.
                for (int f = 0; f < kFrames; ++f) {
                    mLeft[f] = mFrames[2 * f];
                    mRight[f] = mFrames[2 * f + 1];
                }
                VoiceAmp::ProcessStereo(vector.amp, mLeft, mRight);
                PanOutput::MixStereo(mBuses, 0, 0, mLeft, mRight, vector.pan, all);
            } else {
                vector.dsp.RenderMono(vector.params, mFrames, all);
                VoiceAmp::ProcessMono(vector.amp, mFrames);
                PanOutput::MixMono(mBuses, 0, 0, mFrames, vector.pan, all);
            }
        }
        benchmark::DoNotOptimize(mBuses.Get(0, 0).frames[0]);
    }

private:
    VoiceKind mKind;
    std::vector<std::int16_t> mWords;
    std::vector<std::int8_t> mCodes;
    std::vector<OscillatorVector> mVectors;
    std::vector<std::unique_ptr<StreamingBuffer>> mBuffers;
    VoiceOutputBuses mBuses;
    alignas(16) Float4 mFrames[2 * kFrames];
    alignas(16) Float4 mLeft[kFrames];
    alignas(16) Float4 mRight[kFrames];
    float mTarget = 0.5f;
};

void RunOscillator(benchmark::State& state, VoiceKind kind)
{
    auto voices = std::make_unique<OscillatorVoices>(kind);
    for (auto _ : state)
        voices->RenderBlock();
    SetVoiceSamples(state, kVoices, kFrames);
}

void BM_OscillatorVoiceMono(benchmark::State& state) { RunOscillator(state, VoiceKind::kMono); }
void BM_OscillatorVoiceStereo(benchmark::State& state) { RunOscillator(state, VoiceKind::kStereo); }
void BM_OscillatorVoiceEncoded(benchmark::State& state) { RunOscillator(state, VoiceKind::kEncoded); }
void BM_OscillatorVoiceStreamed(benchmark::State& state) { RunOscillator(state, VoiceKind::kStreamed); }
BENCHMARK(BM_OscillatorVoiceMono);
BENCHMARK(BM_OscillatorVoiceStereo);
BENCHMARK(BM_OscillatorVoiceEncoded);
BENCHMARK(BM_OscillatorVoiceStreamed);

// The scalar reference voice: double precision, 4-point cubic (Catmull-Rom)
// interpolation, a biquad low-pass and a gain ramp, one voice at a time.
struct ScalarVoice {
    double position = 0.0;
    double speed = 1.0;
    double gain = 0.0;
    double z1 = 0.0, z2 = 0.0;
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double panLeft = 0.7, panRight = 0.7;
};

class ScalarVoices {
public:
    ScalarVoices() : mWords(MakeWords(kSampleFrames + 4, 1)), mVoices(kVoices)
    {
        for (int v = 0; v < kVoices; ++v) {
            ScalarVoice& voice = mVoices[static_cast<std::size_t>(v)];
            voice.speed = Speed(v);
            voice.position = 1.0 + v;
            // Low-pass at 8 kHz, Q 0.707 (bilinear).
            const double w = 2.0 * M_PI * 8000.0 / 48000.0;
            const double alpha = std::sin(w) / (2.0 * 0.707);
            const double a0 = 1.0 + alpha;
            voice.b0 = (1.0 - std::cos(w)) / 2.0 / a0;
            voice.b1 = (1.0 - std::cos(w)) / a0;
            voice.b2 = voice.b0;
            voice.a1 = -2.0 * std::cos(w) / a0;
            voice.a2 = (1.0 - alpha) / a0;
        }
    }

    void RenderBlock()
    {
        std::memset(mBus, 0, sizeof mBus);
        mTarget = mTarget == 0.5 ? 0.8 : 0.5;
        const std::int16_t* words = mWords.data();
        for (ScalarVoice& v : mVoices) {
            const double gainStep = (mTarget - v.gain) / kFrames;
            for (int f = 0; f < kFrames; ++f) {
                const int i = static_cast<int>(v.position);
                const double t = v.position - i;
                const double xm = words[i - 1], x0 = words[i], x1 = words[i + 1], x2 = words[i + 2];
                const double y = x0 + 0.5 * t * (x1 - xm + t * (2.0 * xm - 5.0 * x0 + 4.0 * x1 - x2 +
                                                                 t * (3.0 * (x0 - x1) + x2 - xm)));
                const double filtered = v.b0 * y + v.z1;
                v.z1 = v.b1 * y - v.a1 * filtered + v.z2;
                v.z2 = v.b2 * y - v.a2 * filtered;
                const double out = filtered * v.gain * (1.0 / 32768.0);
                v.gain += gainStep;
                mBus[2 * f] += static_cast<float>(out * v.panLeft);
                mBus[2 * f + 1] += static_cast<float>(out * v.panRight);
                v.position += v.speed;
                if (v.position >= kSampleFrames)
                    v.position -= kSampleFrames - 1000;
            }
        }
        benchmark::DoNotOptimize(mBus[0]);
    }

private:
    std::vector<std::int16_t> mWords;
    std::vector<ScalarVoice> mVoices;
    float mBus[2 * kFrames];
    double mTarget = 0.5;
};

void BM_ScalarReferenceVoice(benchmark::State& state)
{
    auto voices = std::make_unique<ScalarVoices>();
    for (auto _ : state)
        voices->RenderBlock();
    SetVoiceSamples(state, kVoices, kFrames);
}
BENCHMARK(BM_ScalarReferenceVoice);

#if defined(QUORVANE_HAVE_FLUIDSYNTH)
void BM_FluidSynthVoice(benchmark::State& state)
{
    QuorvaneBench::RunFluidSynthReferenceVoice<kFrames>(state, kVoices);
}
BENCHMARK(BM_FluidSynthVoice);
#endif

// Prints the oscillator voice's ratios to its references.
class SummaryReporter : public VoiceSampleSummaryReporter {
public:
    SummaryReporter()
        : VoiceSampleSummaryReporter(kVoices, kFrames, kBlockMicroseconds,
                                     "  %-28s %6.2f ns  (64 voices: %5.1f %% of the %.0f us block)\n")
    {
    }

protected:
    void PrintRatios() override
    {
        PrintRatioGoal("oscillator voice / FluidSynth voice", "BM_OscillatorVoiceMono", "BM_FluidSynthVoice", 0.5);
        PrintRatio("oscillator voice / scalar reference voice", "BM_OscillatorVoiceMono", "BM_ScalarReferenceVoice");
        PrintRatio("scalar reference / FluidSynth", "BM_ScalarReferenceVoice", "BM_FluidSynthVoice");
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
