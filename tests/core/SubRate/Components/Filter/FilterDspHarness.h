#pragma once

// Test support for the filter DSPs: renders blocks through a DSP the way the
// voice DSP drives it, and measures magnitude responses of the rendered
// lanes against the magnitude of a rational transfer function.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include <fftw3.h>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/FilterDspBase.h"
#include "SubRate/Components/Filter/FilterLanes.h"

namespace Quorvane::FilterTest {

constexpr double kSampleRate = 48000.0;
constexpr int kFrames = FilterDspBase::kBlockFrames;

// Flush-to-zero and denormals-are-zero on, as on the audio threads, for the
// scope's lifetime (x86-64; elsewhere a no-op).
class FlushToZeroScope {
public:
    FlushToZeroScope()
    {
#if defined(__SSE2__)
        mSaved = _mm_getcsr();
        _mm_setcsr(mSaved | 0x8040u);
#endif
    }
    ~FlushToZeroScope()
    {
#if defined(__SSE2__)
        _mm_setcsr(mSaved);
#endif
    }
    FlushToZeroScope(const FlushToZeroScope&) = delete;
    FlushToZeroScope& operator=(const FlushToZeroScope&) = delete;

private:
    unsigned mSaved = 0;
};

// One DSP of class `Dsp`, built in place in aligned storage as the holder
// builds it (never destroyed), driven block by block like the voice DSP:
// a block with new sub-rate values computes ramps with 1/64 and stores the
// returned mask as ramp-hold lanes; the first block without new values
// resets the increments; later ones clear the held lanes.
template <class Dsp>
class FilterDspHarness {
public:
    static_assert(std::is_trivially_destructible_v<Dsp>, "filter DSPs are never destroyed");

    template <class... Args>
    explicit FilterDspHarness(float gainSplit = 1.0f, Args... args)
    {
        mDsp = new (mStorage) Dsp(gainSplit, args...);
    }
    FilterDspHarness(const FilterDspHarness&) = delete;
    FilterDspHarness& operator=(const FilterDspHarness&) = delete;

    Dsp& GetDsp() { return *mDsp; }

    // StartLanes for the mask; the started lanes leave the ramp-hold lanes.
    void Start(const FilterBaseAudioRateParams& block, Float4 laneMask = FilterLanes::AllLanes())
    {
        mDsp->StartLanes(block, laneMask);
        mDsp->SetRampHoldLanes(AndNot(laneMask, mDsp->GetRampHoldLanes()));
    }

    void RenderBlock(const FilterBaseAudioRateParams& block, Float4* frames, bool stereo,
                     Float4 activeLanes = FilterLanes::AllLanes(), bool newValues = true)
    {
        if (newValues) {
            mDsp->SetRampHoldLanes(mDsp->ComputeRamps(block, 1.0f / 64.0f));
            mHeld = true;
        } else if (mHeld) {
            mHeld = false;
            mDsp->Reset();
        } else if (FilterLanes::MaskBits(And(mDsp->GetRampHoldLanes(), activeLanes)) != 0) {
            mDsp->ClearLanes(block);
            mDsp->SetRampHoldLanes(Float4(0.0f));
        }
        mDsp->ProcessBlock(block, frames, stereo, activeLanes);
    }

    // Renders whole blocks of a mono signal (one Float4 per frame, four
    // lanes) with new sub-rate values on every block; returns channel 0.
    // The length is rounded down to whole blocks.
    std::vector<Float4> RenderMono(const FilterBaseAudioRateParams& block, const std::vector<Float4>& input)
    {
        std::vector<Float4> output(input.size() / kFrames * kFrames);
        Float4 frames[kFrames * 2];
        for (std::size_t start = 0; start + kFrames <= input.size(); start += kFrames) {
            for (int f = 0; f < kFrames; ++f) {
                frames[2 * f] = input[start + f];
                frames[2 * f + 1] = Float4(0.0f);
            }
            RenderBlock(block, frames, false);
            for (int f = 0; f < kFrames; ++f)
                output[start + f] = frames[2 * f];
        }
        return output;
    }

    // As RenderMono with both channels filtered.
    void RenderStereo(const FilterBaseAudioRateParams& block, const std::vector<Float4>& left,
                      const std::vector<Float4>& right, std::vector<Float4>& leftOut, std::vector<Float4>& rightOut)
    {
        const std::size_t size = std::min(left.size(), right.size()) / kFrames * kFrames;
        leftOut.assign(size, Float4(0.0f));
        rightOut.assign(size, Float4(0.0f));
        Float4 frames[kFrames * 2];
        for (std::size_t start = 0; start < size; start += kFrames) {
            for (int f = 0; f < kFrames; ++f) {
                frames[2 * f] = left[start + f];
                frames[2 * f + 1] = right[start + f];
            }
            RenderBlock(block, frames, true);
            for (int f = 0; f < kFrames; ++f) {
                leftOut[start + f] = frames[2 * f];
                rightOut[start + f] = frames[2 * f + 1];
            }
        }
    }

private:
    alignas(64) unsigned char mStorage[sizeof(Dsp)];
    Dsp* mDsp = nullptr;
    bool mHeld = false;
};

// White noise in -amplitude .. amplitude from the instrument's linear
// congruential generator, each lane with its own sequence.
inline std::vector<Float4> WhiteNoise(std::size_t frames, std::uint32_t seed, float amplitude = 0.5f)
{
    std::vector<Float4> noise(frames);
    std::uint32_t state[4] = {seed, seed ^ 0x9E3779B9u, seed + 12345u, seed * 3u + 1u};
    for (auto& frame : noise) {
        float lanes[4];
        for (int lane = 0; lane < 4; ++lane) {
            state[lane] = 196314165u * state[lane] + 907633515u;
            lanes[lane] = amplitude * static_cast<float>(static_cast<std::int32_t>(state[lane])) / 2147483648.0f;
        }
        frame = Float4::Load(lanes);
    }
    return noise;
}

// The same sine in every lane.
inline std::vector<Float4> Sine(std::size_t frames, double frequency, float amplitude = 0.25f)
{
    std::vector<Float4> sine(frames);
    const double step = 2.0 * M_PI * frequency / kSampleRate;
    for (std::size_t n = 0; n < frames; ++n)
        sine[n] = Float4(amplitude * static_cast<float>(std::sin(step * static_cast<double>(n))));
    return sine;
}

inline std::vector<double> LaneSignal(const std::vector<Float4>& signal, int lane, std::size_t from = 0)
{
    std::vector<double> values;
    for (std::size_t n = from; n < signal.size(); ++n)
        values.push_back(signal[n].GetLane(lane));
    return values;
}

// The amplitude of the component at `frequency` of signal[from ..] in one
// lane, by a least-squares fit of a sine and a cosine (exact for any
// length; DC and other components leak only as 1 / (cycles)).
inline double MeasureAmplitude(const std::vector<Float4>& signal, int lane, double frequency, std::size_t from)
{
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    const double step = 2.0 * M_PI * frequency / kSampleRate;
    for (std::size_t n = from; n < signal.size(); ++n) {
        const double s = std::sin(step * static_cast<double>(n));
        const double c = std::cos(step * static_cast<double>(n));
        const double y = signal[n].GetLane(lane);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y * s;
        yc += y * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    return std::hypot(a, b);
}

// |H| at `frequency` of each lane from a stepped sine: renders `settle`
// frames to reach the steady state, then measures over `measure` frames.
// `render` maps an input signal to the output signal.
template <class Render>
Float4 MeasureSineGain(Render&& render, double frequency, std::size_t settle = 48000 / 4,
                       std::size_t measure = 48000 / 4, float amplitude = 0.25f)
{
    const std::vector<Float4> output = render(Sine(settle + measure, frequency, amplitude));
    float gains[4];
    for (int lane = 0; lane < 4; ++lane)
        gains[lane] = static_cast<float>(MeasureAmplitude(output, lane, frequency, settle) / amplitude);
    return Float4::Load(gains);
}

// |H| of one lane estimated from white noise: the cross spectrum over the
// input spectrum (Welch, Hann windows of `segment` frames with half
// overlap), read at the bin nearest `frequency` (compare with the exact
// response at BinFrequency).
class NoiseResponse {
public:
    NoiseResponse(const std::vector<Float4>& input, const std::vector<Float4>& output, int lane,
                  std::size_t skip = 4096, int segment = 4096)
        : mSegment(segment), mCross(segment / 2 + 1), mInputPower(segment / 2 + 1)
    {
        float* in = fftwf_alloc_real(segment);
        fftwf_complex* spectrum = fftwf_alloc_complex(segment / 2 + 1);
        fftwf_plan plan = fftwf_plan_dft_r2c_1d(segment, in, spectrum, FFTW_ESTIMATE);
        std::vector<std::complex<double>> x(segment / 2 + 1);
        const std::size_t size = std::min(input.size(), output.size());
        for (std::size_t start = skip; start + segment <= size; start += segment / 2) {
            for (int pass = 0; pass < 2; ++pass) {
                const std::vector<Float4>& signal = pass == 0 ? input : output;
                for (int n = 0; n < segment; ++n) {
                    const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * n / segment);
                    in[n] = static_cast<float>(window * signal[start + n].GetLane(lane));
                }
                fftwf_execute(plan);
                for (int k = 0; k <= segment / 2; ++k) {
                    const std::complex<double> value(spectrum[k][0], spectrum[k][1]);
                    if (pass == 0) {
                        x[k] = value;
                        mInputPower[k] += std::norm(value);
                    } else {
                        mCross[k] += std::conj(x[k]) * value;
                    }
                }
            }
        }
        fftwf_destroy_plan(plan);
        fftwf_free(spectrum);
        fftwf_free(in);
    }

    // The centre frequency of the bin nearest `frequency`.
    double BinFrequency(double frequency) const
    {
        return std::lround(frequency * mSegment / kSampleRate) * kSampleRate / mSegment;
    }

    double GainAt(double frequency) const
    {
        const int bin = std::clamp(static_cast<int>(std::lround(frequency * mSegment / kSampleRate)), 1, mSegment / 2);
        return mInputPower[bin] > 0 ? std::abs(mCross[bin]) / mInputPower[bin] : 0.0;
    }

private:
    int mSegment;
    std::vector<std::complex<double>> mCross;
    std::vector<double> mInputPower;
};

// B(z) / A(z) at z = e^(j 2 pi f / rate), with b[i] and a[i] the
// coefficients of z^-i.
inline std::complex<double> RationalResponse(const std::vector<double>& b, const std::vector<double>& a,
                                             double frequency, double rate = kSampleRate)
{
    const std::complex<double> zInverse = std::polar(1.0, -2.0 * M_PI * frequency / rate);
    std::complex<double> numerator, denominator, power(1.0, 0.0);
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i < b.size())
            numerator += b[i] * power;
        if (i < a.size())
            denominator += a[i] * power;
        power *= zInverse;
    }
    return numerator / denominator;
}

inline double RationalMagnitude(const std::vector<double>& b, const std::vector<double>& a, double frequency,
                                double rate = kSampleRate)
{
    return std::abs(RationalResponse(b, a, frequency, rate));
}

inline double DecibelsOf(double gain) { return 20.0 * std::log10(std::max(gain, 1e-30)); }

// True when every lane of every frame is finite.
inline bool AllFinite(const std::vector<Float4>& signal)
{
    for (const Float4& frame : signal)
        for (int lane = 0; lane < 4; ++lane)
            if (!std::isfinite(frame.GetLane(lane)))
                return false;
    return true;
}

inline double NoteFrequency(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

} // namespace Quorvane::FilterTest
