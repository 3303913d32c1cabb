/*
 * Builds and rearranges interleaved stereo buffers in memory: tones, sweeps, impulses, noise and
 * constants, plus helpers that cut, join, mix and scale them. Most generators start from a zeroed
 * buffer and write only the chosen channels, so an unselected channel stays silent. Each call
 * returns a new buffer and keeps no state between calls; even the noise generator's state is local
 * to one call. Sample values are never clamped.
 */
#include "TestSupport/EffectHarness/EffectTestSignals.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Testing {

namespace {

constexpr double kTwoPi = 6.283185307179586476925;

// Both passes this test and the next one, since each only excludes the opposite single channel.
bool HasLeft(Channels channels) { return channels != Channels::Right; }
bool HasRight(Channels channels) { return channels != Channels::Left; }

// A small reproducible generator (xorshift32), so the noise is the same on
// every library.
std::uint32_t NextRandom(std::uint32_t& state)
{
    // Zero maps to zero here and a nonzero state never reaches zero, so callers must start from a
    // nonzero state. From state 1 the three steps give 8193, 8193 and 270369.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

float UniformSample(std::uint32_t& state, float level)
{
    // A double holds every 32-bit value exactly. As a nonzero state keeps unit above 0 and at most
    // 1, state 270369 with level 0.5 gives about -0.49994.
    const double unit = static_cast<double>(NextRandom(state)) / 4294967295.0;
    return static_cast<float>((2.0 * unit - 1.0) * static_cast<double>(level));
}

} // namespace

// Integer division: an odd trailing sample is not counted as a frame.
std::size_t FrameCount(const StereoSignal& signal) { return signal.size() / 2; }

StereoSignal Silence(std::size_t frames) { return StereoSignal(2 * frames, 0.0f); }

StereoSignal Impulse(std::size_t frames, std::size_t position, float level, Channels channels)
{
    StereoSignal signal = Silence(frames);
    // A position at or past the end yields plain silence instead of an out-of-range write.
    if (position < frames) {
        if (HasLeft(channels))
            signal[2 * position] = level;
        if (HasRight(channels))
            signal[2 * position + 1] = level;
    }
    return signal;
}

StereoSignal Sine(std::size_t frames, double hz, float level, double phaseRadians, Channels channels)
{
    StereoSignal signal = Silence(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        // The phase is computed afresh from the frame index in double precision, so rounding
        // errors do not build up over long signals.
        const float value = static_cast<float>(
            static_cast<double>(level) * std::sin(kTwoPi * hz * static_cast<double>(f) / kEffectSampleRate + phaseRadians));
        if (HasLeft(channels))
            signal[2 * f] = value;
        if (HasRight(channels))
            signal[2 * f + 1] = value;
    }
    return signal;
}

StereoSignal StereoSine(std::size_t frames, double hzLeft, double hzRight, float level, double phaseLeft,
                        double phaseRight)
{
    StereoSignal signal = Silence(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / kEffectSampleRate;
        signal[2 * f] = static_cast<float>(static_cast<double>(level) * std::sin(kTwoPi * hzLeft * t + phaseLeft));
        signal[2 * f + 1] = static_cast<float>(static_cast<double>(level) * std::sin(kTwoPi * hzRight * t + phaseRight));
    }
    return signal;
}

StereoSignal LogSweep(std::size_t frames, double fromHz, double toHz, float level, Channels channels)
{
    StereoSignal signal = Silence(frames);
    if (frames == 0)
        return signal;
    const double duration = static_cast<double>(frames) / kEffectSampleRate;
    // Both frequencies must be nonzero and of the same sign for the logarithm to be finite. Equal
    // ones give 0, which the loop handles as a plain sine because the sweep formula would divide
    // by it. From 20 to 20000 Hz over 48000 frames, frame 24000 passes about 632 Hz; toHz itself
    // falls one frame past the end.
    const double ratio = std::log(toHz / fromHz);
    for (std::size_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / kEffectSampleRate;
        // Phase of an exponential sweep: 2 pi f0 T / ln(f1/f0) (e^(t ln(f1/f0) / T) - 1).
        const double phase = ratio == 0.0 ? kTwoPi * fromHz * t
                                          : kTwoPi * fromHz * duration / ratio * (std::exp(t / duration * ratio) - 1.0);
        const float value = static_cast<float>(static_cast<double>(level) * std::sin(phase));
        if (HasLeft(channels))
            signal[2 * f] = value;
        if (HasRight(channels))
            signal[2 * f + 1] = value;
    }
    return signal;
}

StereoSignal WhiteNoise(std::size_t frames, float level, std::uint32_t seed, bool sameInBoth)
{
    StereoSignal signal = Silence(frames);
    // A zero state would stay zero and turn every sample into -level, so seed 0 gets a fixed
    // nonzero state.
    std::uint32_t state = seed == 0 ? 0x9e3779b9u : seed;
    for (std::size_t f = 0; f < frames; ++f) {
        signal[2 * f] = UniformSample(state, level);
        // Independent channels take alternate draws from one sequence, left first. The same seed
        // therefore gives a different left channel in the two modes after the first frame.
        signal[2 * f + 1] = sameInBoth ? signal[2 * f] : UniformSample(state, level);
    }
    return signal;
}

StereoSignal Dc(std::size_t frames, float left, float right)
{
    StereoSignal signal(2 * frames);
    for (std::size_t f = 0; f < frames; ++f) {
        signal[2 * f] = left;
        signal[2 * f + 1] = right;
    }
    return signal;
}

StereoSignal Dc(std::size_t frames, float level) { return Dc(frames, level, level); }

std::vector<float> ExtractChannel(const StereoSignal& signal, int channel)
{
    std::vector<float> mono(signal.size() / 2);
    // Any value other than kRight selects the left channel.
    const std::size_t offset = channel == kRight ? 1 : 0;
    for (std::size_t f = 0; f < mono.size(); ++f)
        mono[f] = signal[2 * f + offset];
    return mono;
}

StereoSignal Interleave(const std::vector<float>& left, const std::vector<float>& right)
{
    // With unequal lengths the shorter channel ends in silence.
    const std::size_t frames = std::max(left.size(), right.size());
    StereoSignal signal = Silence(frames);
    for (std::size_t f = 0; f < left.size(); ++f)
        signal[2 * f] = left[f];
    for (std::size_t f = 0; f < right.size(); ++f)
        signal[2 * f + 1] = right[f];
    return signal;
}

StereoSignal Slice(const StereoSignal& signal, std::size_t fromFrame, std::size_t frames)
{
    const std::size_t total = FrameCount(signal);
    // This check must precede the subtraction below, which would wrap around as unsigned. For 100
    // total frames, fromFrame 90 and frames 64, count is 10 and samples 180 to 199 are copied.
    if (fromFrame >= total)
        return {};
    const std::size_t count = std::min(frames, total - fromFrame);
    return StereoSignal(signal.begin() + static_cast<std::ptrdiff_t>(2 * fromFrame),
                        signal.begin() + static_cast<std::ptrdiff_t>(2 * (fromFrame + count)));
}

StereoSignal Concatenate(const StereoSignal& a, const StereoSignal& b)
{
    // The first signal needs an even sample count, or the channels of the second would swap
    // places.
    StereoSignal signal = a;
    signal.insert(signal.end(), b.begin(), b.end());
    return signal;
}

StereoSignal Mix(const StereoSignal& a, float gainA, const StereoSignal& b, float gainB)
{
    StereoSignal signal(std::max(a.size(), b.size()), 0.0f);
    for (std::size_t i = 0; i < a.size(); ++i)
        signal[i] += a[i] * gainA;
    for (std::size_t i = 0; i < b.size(); ++i)
        signal[i] += b[i] * gainB;
    return signal;
}

StereoSignal Scaled(const StereoSignal& signal, float gain)
{
    StereoSignal scaled(signal);
    for (float& sample : scaled)
        sample *= gain;
    return scaled;
}

} // namespace Quorvane::Testing
