#include "platform/Microcontroller/ScreenBitmaps.h"

#include <iterator>

namespace Quorvane::TovikPi {

// The picture sets of their own files.
const ScreenBitmap* GetWaveformBitmap(int waveform);
const ScreenBitmap* GetShapeBitmap(int shape);

namespace {

// The title bar is lit and the marks sit on it, so they are drawn dark.
constexpr ScreenBitmap kTabMarks[] = {
    {4, 5,
     "...."
     ".##."
     ".##."
     ".##."
     "...."},
    {4, 5,
     "...."
     "...."
     "...."
     "...."
     "...."},
};

constexpr ScreenBitmap kSmallMarker = {3, 3,
                                       "###"
                                       "###"
                                       "###"};

constexpr ScreenBitmap kLargeMarker = {5, 5,
                                       "#####"
                                       "#...#"
                                       "#.#.#"
                                       "#...#"
                                       "#####"};

// The graph box: 49 x 49, a frame, a dotted cross through (24, 24) and ticks
// at the frame halfway between the centre and the edges.
const ScreenBitmap& GraphBox()
{
    static const std::string picture = [] {
        constexpr int kSize = 49;
        constexpr int kCentre = 24;
        std::string text(kSize * kSize, '.');
        const auto set = [&](int x, int y) { text[static_cast<std::size_t>(y * kSize + x)] = '#'; };
        for (int i = 0; i < kSize; ++i) {
            set(i, 0);
            set(i, kSize - 1);
            set(0, i);
            set(kSize - 1, i);
            if (i % 2 == 0) {
                set(i, kCentre);
                set(kCentre, i);
            }
        }
        for (int tick : {12, 36}) {
            set(tick, 1);
            set(tick, kSize - 2);
            set(1, tick);
            set(kSize - 2, tick);
        }
        return text;
    }();
    static const ScreenBitmap bitmap = {49, 49, picture.c_str()};
    return bitmap;
}

} // namespace

const ScreenBitmap* GetScreenBitmap(int index)
{
    if (index >= 0 && index < static_cast<int>(std::size(kTabMarks)))
        return &kTabMarks[index];
    if (index >= kFirstWaveformBitmap && index < kFirstWaveformBitmap + kWaveformBitmapCount)
        return GetWaveformBitmap(index - kFirstWaveformBitmap);
    if (index >= kFirstShapeBitmap && index < kFirstShapeBitmap + kShapeBitmapCount)
        return GetShapeBitmap(index - kFirstShapeBitmap);
    switch (index) {
    case kGraphBoxIcon:
        return &GraphBox();
    case kSmallMarkerIcon:
        return &kSmallMarker;
    case kLargeMarkerIcon:
        return &kLargeMarker;
    default:
        return nullptr;
    }
}

} // namespace Quorvane::TovikPi
