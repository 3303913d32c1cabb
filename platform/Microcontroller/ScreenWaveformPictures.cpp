#include "platform/Microcontroller/ScreenBitmaps.h"
#include "platform/Microcontroller/ScreenPictureDrawing.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

// The emulated display's pictures of the LFO's nineteen waveforms (bitmaps
// 2..20): one cycle of each over 57 columns, the value -1 .. 1 at rows
// 26 .. 2, over a dotted centre line at row 14. The curves are the display's
// own drawings of the waveforms' shapes, not the LFO's output: the random
// waveforms show a fixed pattern of their kind.

namespace Quorvane::TovikPi {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kCentreRow = 14;
constexpr int kAmplitudeRows = 12;

double Triangle(double p)
{
    if (p < 0.25)
        return 4.0 * p;
    if (p < 0.75)
        return 2.0 - 4.0 * p;
    return 4.0 * p - 4.0;
}

// A value of the fixed pattern that the random waveforms show: eight levels.
double Pattern(int index)
{
    static constexpr double kLevels[8] = {0.55, -0.35, 0.9, -0.8, 0.15, 0.7, -0.55, -0.1};
    return kLevels[((index % 8) + 8) % 8];
}

// Where each of the pattern's eight segments starts, evenly or unevenly
// (the waveforms whose cycles vary).
double SegmentStart(int index, bool uneven)
{
    static constexpr double kUneven[9] = {0.0, 0.09, 0.25, 0.33, 0.5, 0.58, 0.77, 0.85, 1.0};
    return uneven ? kUneven[index] : index / 8.0;
}

int SegmentOf(double p, bool uneven)
{
    for (int i = 0; i < 8; ++i) {
        if (p < SegmentStart(i + 1, uneven))
            return i;
    }
    return 7;
}

double ExponentialFall(double p)
{
    return 2.0 * (std::exp(-4.0 * p) - std::exp(-4.0)) / (1.0 - std::exp(-4.0)) - 1.0;
}

// The value, -1 .. 1, of waveform `waveform` at phase p (0 .. 1).
double WaveformValue(int waveform, double p)
{
    switch (waveform) {
    case 0:  // triangle
        return Triangle(p);
    case 1:  // saw down
        return 1.0 - 2.0 * p;
    case 2:  // saw up
        return 2.0 * p - 1.0;
    case 3:  // square
        return p < 0.5 ? 1.0 : -1.0;
    case 4:  // sine
        return std::sin(2.0 * kPi * p);
    case 5:  // guitar: a sine with its second harmonic
        return (std::sin(2.0 * kPi * p) + 0.45 * std::sin(4.0 * kPi * p)) / 1.3;
    case 6: {  // exponential triangle
        const double t = Triangle(p);
        return t * std::fabs(t);
    }
    case 7:  // exponential saw down
        return ExponentialFall(p);
    case 8:  // exponential saw up
        return -ExponentialFall(p);
    case 9: {  // stepped triangle, four steps
        static constexpr double kSteps[4] = {-1.0, 0.0, 1.0, 0.0};
        return kSteps[std::min(static_cast<int>(p * 4.0), 3)];
    }
    case 10: {  // stepped triangle, six steps
        static constexpr double kSteps[6] = {-1.0, -1.0 / 3.0, 1.0 / 3.0, 1.0, 1.0 / 3.0, -1.0 / 3.0};
        return kSteps[std::min(static_cast<int>(p * 6.0), 5)];
    }
    case 11: {  // stepped saw down, four steps
        static constexpr double kSteps[4] = {1.0, 1.0 / 3.0, -1.0 / 3.0, -1.0};
        return kSteps[std::min(static_cast<int>(p * 4.0), 3)];
    }
    case 12: {  // stepped saw down, six steps
        static constexpr double kSteps[6] = {1.0, 0.6, 0.2, -0.2, -0.6, -1.0};
        return kSteps[std::min(static_cast<int>(p * 6.0), 5)];
    }
    case 13:  // random levels held
        return Pattern(SegmentOf(p, false));
    case 14:  // random levels held, varying times
        return Pattern(SegmentOf(p, true));
    case 15:  // random signs held, varying times
        return Pattern(SegmentOf(p, true)) < 0.0 ? -1.0 : 1.0;
    case 16:
    case 17: {  // random ramps (17: varying times)
        const bool uneven = waveform == 17;
        const int segment = SegmentOf(p, uneven);
        const double from = SegmentStart(segment, uneven);
        const double to = SegmentStart(segment + 1, uneven);
        const double f = to > from ? (p - from) / (to - from) : 0.0;
        return Pattern(segment) + f * (Pattern(segment + 1) - Pattern(segment));
    }
    default: {  // 18: random ramps to the opposite side, varying times
        const int segment = SegmentOf(p, true);
        const double from = SegmentStart(segment, true);
        const double to = SegmentStart(segment + 1, true);
        const double f = to > from ? (p - from) / (to - from) : 0.0;
        const double start = segment % 2 == 0 ? -std::fabs(Pattern(segment)) : std::fabs(Pattern(segment));
        const double end = segment % 2 == 0 ? std::fabs(Pattern(segment + 1)) : -std::fabs(Pattern(segment + 1));
        return start + f * (end - start);
    }
    }
}

std::string WaveformPicture(int waveform)
{
    std::vector<int> rows;
    for (int x = 0; x < kWaveformBitmapWidth; ++x) {
        const double p = static_cast<double>(x) / kWaveformBitmapWidth;
        rows.push_back(kCentreRow - static_cast<int>(std::lround(WaveformValue(waveform, p) * kAmplitudeRows)));
    }
    return DrawCurvePicture(kWaveformBitmapWidth, kWaveformBitmapHeight, rows, kCentreRow);
}

} // namespace

// Defined here, used by ScreenBitmaps.cpp.
const ScreenBitmap* GetWaveformBitmap(int waveform)
{
    static const std::array<std::string, kWaveformBitmapCount> pictures = [] {
        std::array<std::string, kWaveformBitmapCount> all;
        for (int i = 0; i < kWaveformBitmapCount; ++i)
            all[static_cast<std::size_t>(i)] = WaveformPicture(i);
        return all;
    }();
    static const std::array<ScreenBitmap, kWaveformBitmapCount> bitmaps = [] {
        std::array<ScreenBitmap, kWaveformBitmapCount> all{};
        for (int i = 0; i < kWaveformBitmapCount; ++i)
            all[static_cast<std::size_t>(i)] = {kWaveformBitmapWidth, kWaveformBitmapHeight, pictures[static_cast<std::size_t>(i)].c_str()};
        return all;
    }();
    if (waveform < 0 || waveform >= kWaveformBitmapCount)
        return nullptr;
    return &bitmaps[static_cast<std::size_t>(waveform)];
}

} // namespace Quorvane::TovikPi
