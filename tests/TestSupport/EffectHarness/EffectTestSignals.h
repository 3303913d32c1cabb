#pragma once

// Known signals for the effect tests, as the effect slots see them:
// interleaved stereo floats (left, right per frame) at 48 kHz.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quorvane::Testing {

constexpr double kEffectSampleRate = 48000.0;
constexpr std::size_t kEffectBlockFrames = 64;

// Interleaved stereo samples: frame f is [2f] left, [2f + 1] right.
using StereoSignal = std::vector<float>;

// Which channel(s) a signal is written into.
enum class Channels { Both, Left, Right };

constexpr int kLeft = 0;
constexpr int kRight = 1;

std::size_t FrameCount(const StereoSignal& signal);

// `frames` frames of zeros.
StereoSignal Silence(std::size_t frames);
// Zeros except `level` at frame `position` in the chosen channel(s).
StereoSignal Impulse(std::size_t frames, std::size_t position, float level = 1.0f, Channels channels = Channels::Both);
// level x sin(2 pi hz t + phase) in the chosen channel(s) (the other is silent).
StereoSignal Sine(std::size_t frames, double hz, float level = 0.5f, double phaseRadians = 0.0,
                  Channels channels = Channels::Both);
// A sine of its own per channel.
StereoSignal StereoSine(std::size_t frames, double hzLeft, double hzRight, float level = 0.5f,
                        double phaseLeft = 0.0, double phaseRight = 0.0);
// A logarithmic (exponential) sine sweep from `fromHz` to `toHz` over the
// whole length.
StereoSignal LogSweep(std::size_t frames, double fromHz, double toHz, float level = 0.5f,
                      Channels channels = Channels::Both);
// Uniform white noise in [-level, level], reproducible from `seed`; the two
// channels independent, or the same when `sameInBoth`.
StereoSignal WhiteNoise(std::size_t frames, float level = 0.5f, std::uint32_t seed = 1, bool sameInBoth = false);
// A constant per channel.
StereoSignal Dc(std::size_t frames, float left, float right);
StereoSignal Dc(std::size_t frames, float level);

// One channel (kLeft or kRight) as a mono signal.
std::vector<float> ExtractChannel(const StereoSignal& signal, int channel);
// Two mono signals of equal length as one stereo signal.
StereoSignal Interleave(const std::vector<float>& left, const std::vector<float>& right);
// Frames [from, from + frames) (cut at the end).
StereoSignal Slice(const StereoSignal& signal, std::size_t fromFrame, std::size_t frames);
// `a` followed by `b`.
StereoSignal Concatenate(const StereoSignal& a, const StereoSignal& b);
// Sample-wise a x ga + b x gb (the shorter padded with zeros).
StereoSignal Mix(const StereoSignal& a, float gainA, const StereoSignal& b, float gainB);
// Every sample times `gain`.
StereoSignal Scaled(const StereoSignal& signal, float gain);

} // namespace Quorvane::Testing
