#include "platform/Microcontroller/ScreenBitmaps.h"

#include <iterator>

namespace Quorvane::TovikPi {

namespace {

// The title bar is lit and the marks sit on it, so they are drawn dark.
constexpr ScreenBitmap kBitmaps[] = {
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

} // namespace

const ScreenBitmap* GetScreenBitmap(int index)
{
    if (index < 0 || index >= static_cast<int>(std::size(kBitmaps)))
        return nullptr;
    return &kBitmaps[index];
}

} // namespace Quorvane::TovikPi
