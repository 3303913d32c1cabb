/*
 * Checks the screen's built-in pictures against the data and sizes they must agree with. The shape
 * pictures are kept as strings with one letter per column; the first test computes these strings
 * anew from the shape curves and compares them. If any differs, a complete replacement table is
 * written to a text file. The second test looks pictures up by index and checks size, distinct
 * waveforms and the indices that have no picture.
 */
#include "platform/Microcontroller/ScreenBitmaps.h"

#include "Parameter/Catalogue/ShapeDescriptors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <string>

namespace Quorvane::TovikPi {
namespace {

// The rows of shape `shape`'s picture by its rule (ScreenShapePictures.cpp).
std::string ShapeRowsFromCurves(int shape)
{
    const auto& curve = GetShapeTables()[static_cast<std::size_t>(shape)];
    // The small tolerance keeps a rounding error just below zero from marking a one-sided curve as
    // bipolar, which would squeeze it into the upper half.
    const bool bipolar = *std::min_element(curve.begin(), curve.end()) < -1e-6f;
    std::string rows;
    for (int c = 0; c < kShapeBitmapWidth; ++c) {
        // Spreads the columns over the curve's points, rounding to the nearest: column 0 takes
        // point 0 and the last column takes point kShapePoints - 1.
        const int point = (c * (kShapePoints - 1) + (kShapeBitmapWidth - 1) / 2) / (kShapeBitmapWidth - 1);
        double f = curve[static_cast<std::size_t>(point)];
        if (bipolar)
            f = (f + 1.0) / 2.0;
        f = std::clamp(f, 0.0, 1.0);
        // The letter is the row counted from the top: f = 1 gives 'B', 0.5 gives 'L' and 0 gives
        // 'V'.
        rows += static_cast<char>('A' + 1 + static_cast<int>(std::lround((1.0 - f) * 20.0)));
    }
    return rows;
}

TEST(ScreenBitmapsTest, TheShapePicturesFollowTheShapesCurves)
{
    ASSERT_EQ(kShapeCount, kShapeBitmapCount);
    std::string table;
    bool same = true;
    for (int shape = 0; shape < kShapeBitmapCount; ++shape) {
        const std::string expected = ShapeRowsFromCurves(shape);
        // Matching shapes are added too, so that the file written after a mismatch holds the whole
        // table, already laid out as source lines.
        table += "    \"" + expected + "\",\n";
        const char* kept = GetShapePictureRows(shape);
        ASSERT_NE(kept, nullptr);
        if (expected != kept) {
            same = false;
            ADD_FAILURE() << "shape " << shape << " is drawn " << kept << ", its curve gives " << expected;
        }
    }
    if (!same) {
        std::ofstream("shape-picture-rows.txt") << table;
        ADD_FAILURE() << "the table the curves give is in shape-picture-rows.txt of the working folder";
    }
    EXPECT_EQ(GetShapePictureRows(kShapeBitmapCount), nullptr);
}

TEST(ScreenBitmapsTest, EveryPictureHasItsSizeAndTheCurvesDiffer)
{
    std::set<std::string> seen;
    for (int w = 0; w < kWaveformBitmapCount; ++w) {
        const ScreenBitmap* bitmap = GetScreenBitmap(kFirstWaveformBitmap + w);
        ASSERT_NE(bitmap, nullptr) << w;
        EXPECT_EQ(bitmap->width, kWaveformBitmapWidth);
        EXPECT_EQ(bitmap->height, kWaveformBitmapHeight);
        const std::string picture(bitmap->picture);
        EXPECT_EQ(picture.size(), static_cast<std::size_t>(kWaveformBitmapWidth * kWaveformBitmapHeight));
        EXPECT_TRUE(seen.insert(picture).second) << "waveform " << w << " looks like another";
        // Every column has its curve pixel (the dotted centre line aside).
        for (int x = 1; x < kWaveformBitmapWidth; x += 2) {
            bool lit = false;
            // Pictures are stored row by row, so pixel (x, y) is at y * width + x. One lit pixel
            // anywhere in the column is enough.
            for (int y = 0; y < kWaveformBitmapHeight; ++y)
                lit = lit || picture[static_cast<std::size_t>(y * kWaveformBitmapWidth + x)] == '#';
            EXPECT_TRUE(lit) << "waveform " << w << " column " << x;
        }
    }
    for (int s = 0; s < kShapeBitmapCount; ++s) {
        const ScreenBitmap* bitmap = GetScreenBitmap(kFirstShapeBitmap + s);
        ASSERT_NE(bitmap, nullptr) << s;
        EXPECT_EQ(bitmap->width, kShapeBitmapWidth);
        EXPECT_EQ(bitmap->height, kShapeBitmapHeight);
        EXPECT_EQ(std::string(bitmap->picture).size(), static_cast<std::size_t>(kShapeBitmapWidth * kShapeBitmapHeight));
    }
    const struct {
        int index, width, height;
    } icons[] = {{0, 4, 5}, {1, 4, 5}, {kGraphBoxIcon, 49, 49}, {kSmallMarkerIcon, 3, 3}, {kLargeMarkerIcon, 5, 5}};
    for (const auto& icon : icons) {
        const ScreenBitmap* bitmap = GetScreenBitmap(icon.index);
        ASSERT_NE(bitmap, nullptr) << icon.index;
        EXPECT_EQ(bitmap->width, icon.width);
        EXPECT_EQ(bitmap->height, icon.height);
    }
    // Indices below the range and in the gaps between the pictures must give null.
    for (int none : {-1, 77, 89, 93, 127})
        EXPECT_EQ(GetScreenBitmap(none), nullptr) << none;
}

} // namespace
} // namespace Quorvane::TovikPi
