/*
 * Checks the table generator from both sides. Two tests run the built program into a temporary
 * file and compare the text with the committed sources, so a change to the design code fails until
 * the tables are written again. The others call the design code directly for filter stability,
 * spline behaviour and curve names, or give the program a table it doesn't know.
 */
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "EffectTableWriter/GuitarAmpTableDesign.h"
#include "EffectTableWriter/NaturalCubicSpline.h"
#include "EffectTableWriter/WaveShaperCurveDesign.h"
#include "TestSupport/BuildPaths.h"
#include "TestSupport/FileText.h"
#include "TestSupport/ToolRun.h"

namespace Quorvane::EffectTables {
namespace {

using TestSupport::ReadFileText;

// What the program writes for `table`.
std::string RunWriter(const std::string& table)
{
    // The process id keeps test processes running at the same time from writing to the same file.
    const std::filesystem::path output =
        std::filesystem::temp_directory_path() / ("effect-table-" + std::to_string(::getpid()) + ".cpp");
    const TestSupport::ToolRun run =
        TestSupport::RunTool({TestSupport::BuildPaths::EffectTableWriter(), table, output.string()});
    // EXPECT and not ASSERT, which gtest allows only in functions returning void.
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string text = ReadFileText(output);
    std::filesystem::remove(output);
    return text;
}

TEST(EffectTableWriterTest, CommittedWaveShaperCurvesAreTheWritersOutput)
{
    const std::filesystem::path root(TestSupport::BuildPaths::SourceRoot());
    const std::string committed = ReadFileText(root / "Modules/Effects/WaveShaper/WaveShaperCurveTables.cpp");
    // Otherwise an empty committed text would match a writer that produced nothing.
    ASSERT_FALSE(committed.empty());
    // Compared inside EXPECT_TRUE so that a mismatch prints the command to run and not two whole
    // source files.
    EXPECT_TRUE(RunWriter("wave-shaper-curves") == committed)
        << "run: EffectTableWriter wave-shaper-curves Modules/Effects/WaveShaper/WaveShaperCurveTables.cpp";
}

TEST(EffectTableWriterTest, CommittedGuitarAmpTablesAreTheWritersOutput)
{
    const std::filesystem::path root(TestSupport::BuildPaths::SourceRoot());
    const std::string committed = ReadFileText(root / "Modules/Effects/GuitarAmp/GuitarAmpSectionTables.cpp");
    ASSERT_FALSE(committed.empty());
    EXPECT_TRUE(RunWriter("guitar-amp-tables") == committed)
        << "run: EffectTableWriter guitar-amp-tables Modules/Effects/GuitarAmp/GuitarAmpSectionTables.cpp";
}

// Poles of z^2 - a1 z - a2 inside the unit circle.
bool IsStable(const DesignedSection& s)
{
    // The feedback terms are added, hence the signs. With a1 = 1.8 and a2 = -0.81 both poles lie
    // at 0.9, and 1.8 < 1.81 passes; a1 = 1.82 would push a pole past 1 and fails.
    return std::fabs(s.a2) < 1.0f && std::fabs(s.a1) < 1.0f - s.a2;
}

TEST(EffectTableWriterTest, EveryDesignedSectionIsStable)
{
    // Designed afresh in memory, so an unstable section shows up here whatever the committed
    // tables hold.
    const GuitarAmpTables tables = DesignGuitarAmpTables();
    for (int m = 0; m < kGuitarAmpModels; ++m) {
        for (const DesignedSection& s : tables.inputSections[m])
            EXPECT_TRUE(IsStable(s)) << "model " << m;
        for (const DesignedSection& s : tables.outputSections[m])
            EXPECT_TRUE(IsStable(s)) << "model " << m;
    }
    for (int c = 0; c < kGuitarAmpCabinets; ++c) {
        for (const DesignedSection& s : tables.cabinetSections[c])
            EXPECT_TRUE(IsStable(s)) << "cabinet " << c;
    }
}

TEST(EffectTableWriterTest, UnknownTableIsRefused)
{
    // The output goes to /dev/null, so no file is left behind whatever the program does.
    const TestSupport::ToolRun run =
        TestSupport::RunTool({TestSupport::BuildPaths::EffectTableWriter(), "no-such-table", "/dev/null"});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("unknown table"), std::string::npos) << run.output;
}

TEST(EffectTableWriterTest, SplinePassesThroughItsKnotsWithStraightEnds)
{
    // The knots are 1, 2 and 1 apart, so a formula that assumed equal spacing would not fit.
    const NaturalCubicSpline spline({0.0, 1.0, 3.0, 4.0}, {0.0, 2.0, -1.0, 0.5});
    EXPECT_NEAR(spline(0.0), 0.0, 1e-12);
    EXPECT_NEAR(spline(1.0), 2.0, 1e-12);
    EXPECT_NEAR(spline(3.0), -1.0, 1e-12);
    EXPECT_NEAR(spline(4.0), 0.5, 1e-12);
    // Natural ends: the second difference vanishes at the first knot.
    const double h = 1e-3;
    // The difference is centred on h, not on the knot, so it comes out near zero but not at it.
    // The second derivative runs from 0 to about -5.06 at the second knot, which gives roughly
    // -0.005 here, well within the tolerance.
    EXPECT_NEAR((spline(2 * h) - 2 * spline(h) + spline(0.0)) / (h * h), 0.0, 0.05);
    // A line is reproduced.
    const NaturalCubicSpline line({0.0, 2.0, 5.0}, {1.0, 5.0, 11.0});
    // The points lie on y = 1 + 2x, so 3.7 gives 8.4.
    EXPECT_NEAR(line(3.7), 8.4, 1e-12);
    // Two knots at the same x make an interval of zero width, which the constructor must refuse.
    EXPECT_THROW(NaturalCubicSpline({0.0, 0.0}, {1.0, 2.0}), std::invalid_argument);
}

TEST(EffectTableWriterTest, CurveNamesFollowTheList)
{
    // Spot checks along the list: a name inserted or dropped would shift the ones after it and
    // miss these positions.
    EXPECT_STREQ(GetWaveShaperCurveName(0), "Sine");
    EXPECT_STREQ(GetWaveShaperCurveName(20), "Take1");
    EXPECT_STREQ(GetWaveShaperCurveName(45), "Rezzo");
    EXPECT_STREQ(GetWaveShaperCurveName(59), "Wurly");
    EXPECT_STREQ(GetWaveShaperCurveName(60), "");
}

} // namespace
} // namespace Quorvane::EffectTables
