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

// The display's bitmap `index`; nothing for an index it has no picture for.
//   0  tab mark of another sub-page: a dark frame, 4 x 5, for the lit title bar
//   1  tab mark of the shown sub-page: a dark block, 4 x 5
const ScreenBitmap* GetScreenBitmap(int index);

} // namespace Quorvane::TovikPi
