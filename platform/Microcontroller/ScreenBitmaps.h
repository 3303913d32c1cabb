#pragma once

namespace Quorvane::TovikPi {

// A picture of the emulated display, drawn opaque: its rows from the top,
// each `width` characters of '#' (drawn in the colour) or '.' (drawn in the
// opposite colour).
struct ScreenBitmap {
    int width;
    int height;
    const char* picture;
};

// The display's bitmaps by index (the bitmap command, McuProtocol.h):
//   0       tab mark of another sub-page: a dark frame, 4 x 5, for the lit title bar
//   1       tab mark of the shown sub-page: a dark block, 4 x 5
//   2..20   the LFO waveforms 0..18, 57 x 29 (ScreenWaveformPictures.cpp): one
//           cycle over a dotted centre line, lit on dark
//   21..76  the shape lane's shapes 0..55, 68 x 23 (ScreenShapePictures.cpp):
//           one cycle of the shape, lit on dark
//   90      the graph box of the vector envelope and joystick pages, 49 x 49: a
//           frame with a dotted cross through its centre (24, 24)
//   91      the small marker, 3 x 3, filled
//   92      the large marker, 5 x 5, a frame around a centre pixel
// Nothing for an index it has no picture for.
const ScreenBitmap* GetScreenBitmap(int index);

constexpr int kFirstWaveformBitmap = 2;
constexpr int kWaveformBitmapCount = 19;
constexpr int kWaveformBitmapWidth = 57;
constexpr int kWaveformBitmapHeight = 29;
constexpr int kFirstShapeBitmap = 21;
constexpr int kShapeBitmapCount = 56;
constexpr int kShapeBitmapWidth = 68;
constexpr int kShapeBitmapHeight = 23;
constexpr int kGraphBoxIcon = 90;
constexpr int kSmallMarkerIcon = 91;
constexpr int kLargeMarkerIcon = 92;

// The curve row (0 at the top) of each of the 68 columns of shape picture
// `shape`, as the table in ScreenShapePictures.cpp holds it: a letter per
// column, 'A' + row. Null for a shape without a picture.
const char* GetShapePictureRows(int shape);

} // namespace Quorvane::TovikPi
