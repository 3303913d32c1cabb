#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace Quorvane::TovikPi {

// The drawing rule of the display's curve pictures (waveforms, shapes): a
// dark picture of `width` x `height` with, when `dottedRow` is not -1, a
// dotted line along that row (every other pixel from the left), and the
// curve lit: the pixel of each column's row, joined to the next column's row
// by a vertical run so that steps and jumps show as vertical lines. Rows are
// clamped into the picture. The result is the picture text of a
// ScreenBitmap ('#' lit, '.' dark, rows from the top).
inline std::string DrawCurvePicture(int width, int height, const std::vector<int>& rows, int dottedRow)
{
    std::string picture(static_cast<std::size_t>(width * height), '.');
    const auto set = [&](int x, int y) {
        if (x >= 0 && x < width && y >= 0 && y < height)
            picture[static_cast<std::size_t>(y * width + x)] = '#';
    };
    if (dottedRow >= 0) {
        for (int x = 0; x < width; x += 2)
            set(x, dottedRow);
    }
    for (int x = 0; x < width && x < static_cast<int>(rows.size()); ++x) {
        const int row = std::clamp(rows[static_cast<std::size_t>(x)], 0, height - 1);
        set(x, row);
        if (x + 1 < static_cast<int>(rows.size())) {
            const int next = std::clamp(rows[static_cast<std::size_t>(x + 1)], 0, height - 1);
            // The run belongs to the column of the step: from this row
            // towards the next one, the next column's own pixel excluded.
            for (int y = std::min(row, next) + 1; y < std::max(row, next); ++y)
                set(x, y);
        }
    }
    return picture;
}

} // namespace Quorvane::TovikPi
