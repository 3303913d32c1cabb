/*
 * Tests the stored shape curves at three levels: the source text that the command-line writer
 * produces, the interpolation underneath, and the finished curves built from their knots. The
 * first two tests run the writer as a separate process, while the others call the curve code
 * directly and compare sampled values with the knots. Designs and finished curves come from two
 * separate calls and are paired by index, so both lists must keep the same order. A change that
 * alters the written text also needs the committed source file written again, or the text
 * comparison fails.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ShapeTableWriter/MonotoneCubicInterpolation.h"
#include "ShapeTableWriter/ShapeCurveDesign.h"
#include "TestSupport/BuildPaths.h"
#include "TestSupport/FileText.h"
#include "TestSupport/ToolRun.h"

namespace Quorvane::ShapeCurves {
namespace {

using TestSupport::ReadFileText;

TEST(ShapeTableWriterTest, CommittedStoredCurvesAreTheWritersOutput)
{
    // The process id in the name keeps test processes running at the same time from writing to the
    // same file.
    const std::filesystem::path output =
        std::filesystem::temp_directory_path() / ("stored-shape-curves-" + std::to_string(::getpid()) + ".cpp");
    const TestSupport::ToolRun run =
        TestSupport::RunTool({TestSupport::BuildPaths::ShapeTableWriter(), "stored-shape-curves", output.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string written = ReadFileText(output);
    std::filesystem::remove(output);
    const std::string committed =
        ReadFileText(std::filesystem::path(TestSupport::BuildPaths::SourceRoot()) / "core/Parameter/Catalogue/StoredShapeCurves.cpp");
    // Without this check, two empty texts would compare equal and the test would pass without
    // comparing a single curve.
    ASSERT_FALSE(committed.empty());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both whole files; the message
    // gives the command that renews the committed one.
    EXPECT_TRUE(written == committed)
        << "run: ShapeTableWriter stored-shape-curves core/Parameter/Catalogue/StoredShapeCurves.cpp";
}

TEST(ShapeTableWriterTest, AnUnknownTableIsRefused)
{
    const TestSupport::ToolRun run = TestSupport::RunTool({TestSupport::BuildPaths::ShapeTableWriter(), "no-such-table", "/dev/null"});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("usage"), std::string::npos) << run.output;
}

TEST(ShapeTableWriterTest, TheInterpolationKeepsItsKnotsTheirDirectionAndItsFlats)
{
    // Rises, holds, falls steeply, turns at a minimum, rises again.
    const std::vector<double> x = {0, 10, 11, 30, 31, 60, 90};
    const std::vector<double> y = {0.1, 0.9, 0.9, 0.0, 0.5, 0.95, 0.2};
    const MonotoneCubicInterpolation curve(x, y);
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_DOUBLE_EQ(curve(x[i]), y[i]) << x[i];
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
        const double low = std::min(y[i], y[i + 1]);
        const double high = std::max(y[i], y[i + 1]);
        double previous = y[i];
        // The step 0.125 is exact in binary and the knots are whole numbers, so t lands exactly on
        // both ends of each interval; 0 to 10 gives 81 samples.
        for (double t = x[i]; t <= x[i + 1]; t += 0.125) {
            const double v = curve(t);
            EXPECT_GE(v, low - 1e-12) << t;
            EXPECT_LE(v, high + 1e-12) << t;
            if (y[i + 1] >= y[i])
                EXPECT_GE(v, previous - 1e-12) << t;
            else
                EXPECT_LE(v, previous + 1e-12) << t;
            previous = v;
        }
    }
    // Halfway between the equal knots at 10 and 11, where a smooth curve without the monotone rule
    // could bulge above 0.9.
    EXPECT_DOUBLE_EQ(curve(10.5), 0.9);  // the flat
    EXPECT_EQ(curve.GetKnotSlope(3), 0.0);  // the minimum
    EXPECT_EQ(curve.GetKnotSlope(5), 0.0);  // the maximum
    // Outside the knots the curve holds its end values instead of extrapolating: 0.1 on the left,
    // 0.2 on the right.
    EXPECT_DOUBLE_EQ(curve(-5.0), 0.1);
    EXPECT_DOUBLE_EQ(curve(100.0), 0.2);
    // A straight run stays straight.
    const MonotoneCubicInterpolation line({0.0, 1.0, 3.0}, {0.0, 0.25, 0.75});
    // Both intervals have slope 0.25 despite their different widths, so 2.2 * 0.25 gives 0.55.
    EXPECT_NEAR(line(2.2), 0.55, 1e-12);
    // Knot positions may not repeat, and a single knot is too few; the constructor reports both by
    // throwing.
    EXPECT_THROW(MonotoneCubicInterpolation({0.0, 0.0}, {1.0, 2.0}), std::invalid_argument);
    EXPECT_THROW(MonotoneCubicInterpolation({0.0}, {1.0}), std::invalid_argument);
}

// Every stored curve: the enumerators 5 .. 25 and 27 .. 55 in order, knots
// from 0 to 359 with the nine sampled degrees among them, the curve through
// every knot, between two knots within their values and moving as they do.
TEST(ShapeTableWriterTest, EveryCurveRunsThroughItsKnotsAndMovesOnlyAsTheyDo)
{
    const std::vector<StoredCurveDesign>& designs = GetStoredCurveDesigns();
    const std::vector<CurvePoints> curves = DesignStoredCurves();
    // Both size checks are fatal because the loop below uses one index for both lists.
    ASSERT_EQ(designs.size(), static_cast<std::size_t>(kStoredCurveCount));
    ASSERT_EQ(curves.size(), designs.size());
    for (std::size_t c = 0; c < designs.size(); ++c) {
        const StoredCurveDesign& design = designs[c];
        const CurvePoints& curve = curves[c];
        SCOPED_TRACE(design.name);
        // The numbering skips 26: index 20 gives 25, and index 21 gives 27.
        EXPECT_EQ(design.enumerator, static_cast<int>(c) + (c < 21 ? 5 : 6));
        ASSERT_GE(design.knots.size(), 9u);
        EXPECT_EQ(design.knots.front().degree, 0);
        EXPECT_EQ(design.knots.back().degree, 359);
        std::set<int> degrees;
        for (const CurveKnot& knot : design.knots)
            degrees.insert(knot.degree);
        EXPECT_EQ(degrees.size(), design.knots.size()) << "one knot per degree";
        for (int sampled : {0, 45, 90, 135, 180, 225, 270, 315, 359})
            EXPECT_EQ(degrees.count(sampled), 1u) << sampled;
        for (std::size_t k = 0; k + 1 < design.knots.size(); ++k) {
            const CurveKnot& a = design.knots[k];
            const CurveKnot& b = design.knots[k + 1];
            // Strictly rising degrees, together with the ends at 0 and 359, keep the indexes below
            // inside the curve.
            ASSERT_LT(a.degree, b.degree);
            EXPECT_EQ(curve[static_cast<std::size_t>(a.degree)], static_cast<float>(a.value)) << a.degree;
            // The bounds are narrowed to float like the curve's points. Against double bounds a
            // correct point could fail, since 0.1 as a float is slightly greater than 0.1 as a
            // double.
            const float low = static_cast<float>(std::min(a.value, b.value));
            const float high = static_cast<float>(std::max(a.value, b.value));
            // The last pass compares point b.degree - 1 with the next knot itself, so the step
            // into that knot is checked too.
            for (int p = a.degree; p < b.degree; ++p) {
                const float v = curve[static_cast<std::size_t>(p)];
                const float next = curve[static_cast<std::size_t>(p + 1)];
                EXPECT_TRUE(v >= low && v <= high) << p;
                if (a.value == b.value)
                    EXPECT_EQ(v, low) << "flat at " << p;
                else if (b.value > a.value)
                    EXPECT_LE(v, next) << "rising at " << p;
                else
                    EXPECT_GE(v, next) << "falling at " << p;
            }
        }
        // The loop compares just the left knot of each pair, which leaves the last one for here.
        EXPECT_EQ(curve[359], static_cast<float>(design.knots.back().value));
    }
}

// The triangle rows are straight between their knots.
TEST(ShapeTableWriterTest, TheTrianglesAreStraight)
{
    const std::vector<StoredCurveDesign>& designs = GetStoredCurveDesigns();
    const std::vector<CurvePoints> curves = DesignStoredCurves();
    int triangles = 0;
    for (std::size_t c = 0; c < designs.size(); ++c) {
        if (designs[c].interpolation != CurveInterpolation::kLinear)
            continue;
        ++triangles;
        EXPECT_NE(std::string(designs[c].name).find("Tri"), std::string::npos) << designs[c].name;
        const CurveKnot& a = designs[c].knots[1];
        const CurveKnot& b = designs[c].knots[2];
        // Integer division may round down, but the expected value is worked out at this same
        // degree. Knots at 45 and 90 would give 67, a weight of 22/45.
        const int middle = (a.degree + b.degree) / 2;
        const double expected =
            a.value + (b.value - a.value) * static_cast<double>(middle - a.degree) / (b.degree - a.degree);
        EXPECT_NEAR(curves[c][static_cast<std::size_t>(middle)], expected, 1e-6) << designs[c].name;
    }
    // Guards against the loop passing because it found no linear design to check.
    EXPECT_EQ(triangles, 3);
}

} // namespace
} // namespace Quorvane::ShapeCurves
