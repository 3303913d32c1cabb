#include "SubRate/Components/EffectOwnLfo/LfoWaveformLaws.h"

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

using namespace LfoWaveformLaws;

TEST(LfoWaveformLawsTest, TriangleSineAndShapeAtKeyPhases)
{
    const struct {
        std::uint32_t phase;
        float triangle;
        float sine;
    } cases[] = {
        {0u, 0.0f, 0.5f}, {1u << 30, 0.5f, 0.0f}, {1u << 31, 1.0f, 0.5f}, {3u << 30, 0.5f, 1.0f},
    };
    for (const auto& c : cases) {
        const float p = SignedPhase(c.phase, 0);
        EXPECT_FLOAT_EQ(Triangle(p), c.triangle) << c.phase;
        EXPECT_FLOAT_EQ(Sine(p), c.sine) << c.phase;
        EXPECT_FLOAT_EQ(Triangle(Float4(p)).GetLane(2), c.triangle);
        EXPECT_FLOAT_EQ(Sine(Float4(p)).GetLane(1), c.sine);
    }
    // A channel offset of a quarter cycle moves the law by a quarter cycle.
    EXPECT_FLOAT_EQ(Triangle(SignedPhase(1u << 31, 1 << 30)), 0.5f);
    // Shape keeps the ends and bends the middle.
    for (const float s : {-1.0f, -0.3f, 0.0f, 0.7f, 1.0f}) {
        EXPECT_FLOAT_EQ(Shape(0.0f, s), 0.0f);
        EXPECT_FLOAT_EQ(Shape(1.0f, s), 1.0f);
        EXPECT_FLOAT_EQ(Shape(0.5f, s), 0.5f * (1.0f - 0.5f * s));
        EXPECT_FLOAT_EQ(Shape(Float4(0.5f), Float4(s)).GetLane(0), Shape(0.5f, s));
    }
}

} // namespace
} // namespace Quorvane
