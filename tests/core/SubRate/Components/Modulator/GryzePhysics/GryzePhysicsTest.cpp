/*
 * Checks the GryzePhysics modulator, a ball moving in a 100 by 100 field whose position becomes
 * the outputs X, Y, R and Theta. Most tests set parameters on one modulator, start the ball with
 * RestartLane, a trigger source or a touch, run ProcessSubRate block by block and read the ball's
 * state back. The wall, force and capture tests instead write position and velocity into a params
 * block and call RunGryzePhysicsFrame, which leaves out the clock, the lag and the parameters. The
 * last tests cover the modified flag and the stored message, including absent, malformed and
 * out-of-range data.
 */
#include "SubRate/Components/Modulator/GryzePhysics/GryzePhysics.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "Engine/Context/LaneMask.h"
#include "SubRate/Components/Modulator/GryzePhysics/GryzePhysicsContourTables.h"
#include "SubRate/Components/Modulator/GryzePhysics/GryzePhysicsFrame.h"
#include "SubRate/Modulation/Modulation.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/ProtocDecode.h"
#include "TestSupport/ToolRun.h"
#include "core/SubRate/Components/Modulator/ModulatorTestSupport.h"

namespace Quorvane {
namespace GryzePhysicsTests {

using Testing::Int;
using Testing::LanesOf4;
using Testing::SettableContext;

// Source id that the tests give to the trigger and to a tilt modulation; its value is then driven
// through context.sources[0].
constexpr int kSource = 447;

using TestSupport::SourceRoot;

// A parent that an active performance would be: edits cannot go straight
// to the audio side.
class ActiveParent : public ServerObject {
public:
    using ServerObject::ServerObject;
    bool IsPerformanceActive() override { return true; }
    // The pause test depends on this answer: a modulator under this parent reports false as well,
    // except while its sub-rate step is paused.
    bool CanModifyDirectly() override { return false; }
};

// One modulator with one ball. Member order matters: physics takes the address of context, and
// ball is built by physics inside storage, so each must be declared after what it uses. ball is a
// plain pointer into storage.bytes and is valid only as long as storage is.
class GryzePhysicsTest : public testing::Test {
protected:
    // Runs after all members are built, so physics already exists when the factory is installed;
    // the factory has to be in place before a test adds a modulation to a parameter.
    GryzePhysicsTest() { InstallModulationFactory(); }

    GryzePhysicsSubRateParams& Ball() { return *ball; }
    void Set(Object& parameter, int value) { parameter.SetValue(Int(value), Object::DIRECT); }
    // Runs whole sub-rate blocks with only lane 0 in the mask. At Time 100 a block is one physics
    // frame; at lower times several blocks make up one frame.
    void Blocks(int count)
    {
        for (int i = 0; i < count; ++i)
            physics.ProcessSubRate(channel, *ball, LaneMaskFromBits(0x1));
    }
    // Reads lane 0 of an output. With no lag the value is the shown position times 0.02 minus 1,
    // so 0 to 100 becomes -1 to 1.
    float Output(int index) { return ball->outputs[index].value[0]; }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    SettableContext context;
    ChannelValues channel;
    GryzePhysics physics{&context};
    ModulatorParamsStorage storage;
    GryzePhysicsSubRateParams* ball = static_cast<GryzePhysicsSubRateParams*>(physics.CreateSubRateParams(storage.bytes));
};

TEST_F(GryzePhysicsTest, ChildrenDefaultsAndIdentity)
{
    struct Child {
        const char* name;
        int value;
        bool modulatable;
    };
    // Listed in child order, starting at child 2, because Trigger and Name come first. A reordered
    // parameter fails here even if its default is unchanged.
    const Child children[] = {
        {"X Tilt", 0, true},          {"Y Tilt", 0, true},
        {"Gravity Point X", 50, true}, {"Gravity Point Y", 50, true},
        {"Inverse Gravity Point Strength", 0, true}, {"Gravity Contour", 0, false},
        {"Friction", 0, true},        {"Edge Reflection Top", 0, true},
        {"Edge Reflection Bottom", 0, true}, {"Edge Reflection Left", 0, true},
        {"Edge Reflection Right", 0, true}, {"Remove Walls", 0, true},
        {"Time", 100, true},          {"Launch Point X", 50, false},
        {"Launch Point Y", 50, false}, {"Launch Direction", 0, false},
        {"Launch Force", 0, false},   {"Enable Physics", GryzePhysics::kDefaultEnablePhysics ? 1 : 0, true},
        {"Hold Position", 0, true},   {"Lag Time", 0, true},
    };
    // Asserted rather than expected, because the loop below fetches children up to index 21.
    ASSERT_EQ(physics.GetNumChildren(), 22);
    EXPECT_STREQ(physics.GetChildObject(0)->GetName(), "Trigger");
    // Without this option a lane restart launches the ball, which the launch tests rely on when
    // they call RestartLane.
    EXPECT_FALSE(physics.GetTrigger().HasAtNoteOnOption());
    EXPECT_STREQ(physics.GetChildObject(1)->GetName(), "Name");
    for (int i = 0; i < 20; ++i) {
        Object* child = physics.GetChildObject(i + 2);
        EXPECT_STREQ(child->GetName(), children[i].name);
        EXPECT_EQ(child->GetValue().GetAsInt(), children[i].value) << children[i].name;
        EXPECT_EQ(child->CanModulate(), children[i].modulatable) << children[i].name;
    }
    EXPECT_EQ(physics.GetGravityContour().GetValueAsText(Int(3)), "Steep");
    EXPECT_EQ(physics.GetTime().GetValueAsText(Int(50)), "0.50");
    // The third constructor argument overrides the default of Enable Physics, which the table
    // above takes from kDefaultEnablePhysics.
    GryzePhysics off(nullptr, 1, false);
    EXPECT_FALSE(off.GetEnablePhysics().IsOn());

    EXPECT_STREQ(physics.GetTypeName(), "Gryze Physics");
    EXPECT_STREQ(physics.GetDisplayName(), "Gryze Physics");
    EXPECT_EQ(physics.GetSourceCategory(), 2);
    EXPECT_EQ(physics.GetFixedCost(), 600u);
    // The leading space belongs to each name.
    const char* const names[] = {" X", " Y", " R", " Theta"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(physics.HasOutput(i));
        EXPECT_STREQ(physics.GetOutputName(i), names[i]);
    }
    EXPECT_FALSE(physics.HasOutput(4));
    EXPECT_STREQ(physics.GetStorageTypeName(), "GryzePhysics");
}

// A ball that was never launched sits at 50, 50, which maps to 50 * 0.02 - 1 = 0 on X and Y and to
// 0 on R and Theta. Running blocks must not move it, since the default tilt, strength and launch
// force are all 0.
TEST_F(GryzePhysicsTest, ANewBlockRestsInTheCentre)
{
    EXPECT_EQ(Ball().position.x, 50.0f);
    EXPECT_EQ(Ball().previousGravityPoint.y, 50.0f);
    EXPECT_EQ(Ball().shownPosition.x, 50.0f);
    EXPECT_EQ(Ball().velocity.x, 0.0f);
    EXPECT_EQ(Ball().nextFrame, 1);
    EXPECT_EQ(Ball().framesDone, 0);
    Blocks(3);
    for (int output = 0; output < 4; ++output)
        EXPECT_EQ(LanesOf4(ball->GetValue(output)), (std::array<float, 4>{0, 0, 0, 0})) << output;
}

TEST_F(GryzePhysicsTest, ALaunchWithoutForceRestsAtTheLaunchPoint)
{
    Set(physics.GetLaunchPointX(), 20);
    Set(physics.GetLaunchPointY(), 70);
    physics.RestartLane(channel, *ball, 0);  // no at-note-on option: a start launches
    // The restart itself places the ball; no block has run yet.
    EXPECT_EQ(Ball().position.x, 20.0f);
    EXPECT_EQ(Ball().position.y, 70.0f);
    Blocks(20);
    EXPECT_FLOAT_EQ(Ball().position.x, 20.0f);
    EXPECT_FLOAT_EQ(Ball().position.y, 70.0f);
    EXPECT_EQ(Ball().velocity.x, 0.0f);
    // 20 * 0.02 - 1 = -0.6 and, for y, 70 * 0.02 - 1 = 0.4.
    EXPECT_FLOAT_EQ(Output(0), -0.6f);
    EXPECT_FLOAT_EQ(Output(1), 0.4f);
    // There is one ball for the whole vector, so all four lanes carry the same value although only
    // lane 0 was in the mask.
    EXPECT_EQ(LanesOf4(ball->GetValue(1)), (std::array<float, 4>{Output(1), Output(1), Output(1), Output(1)}));
    EXPECT_EQ(LanesOf4(ball->GetCompanion(0)), (std::array<float, 4>{0, 0, 0, 0}));
}

TEST_F(GryzePhysicsTest, TheTriggerLaunchesInTheLaunchDirection)
{
    physics.GetTrigger().GetSource().SetValue(Int(kSource), Object::DIRECT);
    physics.GetTrigger().GetThresholdParameter().SetValue(Int(50), Object::DIRECT);
    Set(physics.GetLaunchForce(), 100);
    Set(physics.GetLaunchDirection(), 90);
    Set(physics.GetLaunchPointX(), 30);
    Set(physics.GetLaunchPointY(), 10);
    Blocks(1);
    // The source is still below the threshold of 50, so the ball stays at the centre: editing the
    // launch point does not move it. A launch would have put y near 10.
    EXPECT_EQ(Ball().position.y, 50.0f);  // nothing fired
    // 0.8 is above the 50 percent threshold, so the next block launches before it runs its frame.
    context.sources[0].Set(0.8f);
    Blocks(1);
    // Launched, then this block's frame: the ball moved on by one frame and
    // the outputs show the launch position (start of the last frame).
    EXPECT_EQ(Ball().framesDone, 1);
    // Compared with a tolerance because the cosine of 90 degrees is not exactly 0 in float.
    EXPECT_NEAR(Ball().velocity.x, 0.0f, 1e-6f);
    // Force 100 gives 0.4 units per frame, and direction 90 points along positive y.
    EXPECT_FLOAT_EQ(Ball().velocity.y, 0.4f);
    // A launch leaves previousPosition at the launch point and position one step ahead, here 10
    // and 10.4. The frame then shifts both on by 0.4, to 10.4 and 10.8, and with the clock back at
    // 0 the output shows the earlier one: 10.4 * 0.02 - 1 = -0.792.
    EXPECT_NEAR(Ball().previousPosition.y, 10.4f, 1e-5f);
    EXPECT_NEAR(Ball().position.y, 10.8f, 1e-5f);
    EXPECT_NEAR(Output(1), 10.4f * 0.02f - 1.0f, 1e-6f);
    // The source stays at 0.8 all this time. The trigger fires on the crossing and not on the
    // level; otherwise each block would relaunch and y would stay at 10.8 instead of reaching
    // 14.8.
    Blocks(10);
    EXPECT_NEAR(Ball().position.y, 10.8f + 10 * 0.4f, 1e-4f);
}

TEST_F(GryzePhysicsTest, TimeSetsTheFrameRateAndZeroFreezesTheBall)
{
    struct Case {
        int time;
        int blocks;
        int frames;
    };
    // Time / 100 is the number of frames per block: at 25 the clock needs four blocks for a frame,
    // so 12 blocks give 3.
    const Case cases[] = {{100, 12, 12}, {50, 12, 6}, {25, 12, 3}, {0, 50, 0}};
    for (const Case& c : cases) {
        Set(physics.GetTime(), c.time);
        Set(physics.GetLaunchForce(), 50);
        // Restarting also sets framesDone back to 0, so every case counts from its own launch.
        physics.RestartLane(channel, *ball, 0);
        // Right after a launch previousPosition is the launch point, the spot where a ball with
        // Time 0 must stay.
        const float startX = Ball().previousPosition.x;
        Blocks(c.blocks);
        EXPECT_EQ(Ball().framesDone, c.frames) << c.time;
        if (c.time == 0) {
            EXPECT_EQ(Ball().shownPosition.x, startX);
            EXPECT_FLOAT_EQ(Output(0), startX * 0.02f - 1.0f);
        }
    }
    // Between frames the shown position moves part of the way.
    Set(physics.GetTime(), 50);
    // Launch Force is still 50 from the loop, which is 0.2 units per frame along positive x.
    physics.RestartLane(channel, *ball, 0);
    Blocks(1);  // clock 0.5: no frame yet, half way from the launch point to the first step
    EXPECT_EQ(Ball().framesDone, 0);
    // The shown position is interpolated between previousPosition and position by the clock: 50 +
    // 0.5 * (50.2 - 50) = 50.1.
    EXPECT_FLOAT_EQ(Ball().shownPosition.x, 50.0f + 0.5f * 0.2f);
}

// Builds a new resting ball in the caller's storage, so that a case does not inherit a wall flag,
// capture counter or velocity from the one before. The storage must outlive the returned pointer.
GryzePhysicsSubRateParams* Fresh(ModulatorParamsStorage& storage, GryzePhysics& physics)
{
    return static_cast<GryzePhysicsSubRateParams*>(physics.CreateSubRateParams(storage.bytes));
}

TEST_F(GryzePhysicsTest, AnXWallBouncesOnceInARowAndYWallsHaveNoLock)
{
    // Default forces do nothing to the velocity, so any change in the wall checks below comes from
    // a bounce.
    GryzePhysicsForces forces;
    Ball().position = {1.0f, 50.0f};
    Ball().velocity = {-0.5f, 0.0f};
    RunGryzePhysicsFrame(Ball(), forces);
    // The bounce turns the velocity before the move: -0.5 becomes 0.5, and x goes from 1.0 to 1.5
    // in the same frame. wallFlag then blocks an x bounce in the next frame, so a ball still
    // inside the border is not turned back into the wall.
    EXPECT_FLOAT_EQ(Ball().velocity.x, 0.5f);
    EXPECT_FLOAT_EQ(Ball().position.x, 1.5f);
    EXPECT_EQ(Ball().wallFlag, 1);
    // Still inside the border, moving out again: no second bounce.
    Ball().velocity.x = -0.5f;
    RunGryzePhysicsFrame(Ball(), forces);
    EXPECT_FLOAT_EQ(Ball().velocity.x, -0.5f);
    EXPECT_FLOAT_EQ(Ball().position.x, 1.0f);
    // The lock lasts a single frame: the skipped bounce clears the flag, and the next frame
    // bounces again.
    EXPECT_EQ(Ball().wallFlag, 0);
    RunGryzePhysicsFrame(Ball(), forces);
    EXPECT_FLOAT_EQ(Ball().velocity.x, 0.5f);

    // The top wall, twice in a row, with its reflection.
    forces.reflectionTop = 50;
    // Clears the flag left by the x bounce just above, so the top wall starts without a lock.
    Ball().wallFlag = 0;
    Ball().position = {50.0f, 98.5f};
    Ball().velocity = {0.2f, 1.0f};
    RunGryzePhysicsFrame(Ball(), forces);
    // A reflection of 50 scales the speed by 1 + 50 / 100 = 1.5 on both axes: y goes from 1.0 to
    // -1.5, x from 0.2 to 0.3. The move uses the new velocity, 98.5 - 1.5 = 97.
    EXPECT_FLOAT_EQ(Ball().velocity.y, -1.5f);
    EXPECT_FLOAT_EQ(Ball().velocity.x, 0.3f);
    EXPECT_FLOAT_EQ(Ball().position.y, 97.0f);
    Ball().position.y = 98.5f;
    Ball().velocity.y = 1.0f;
    // The second top bounce directly after the first must happen too, since the lock covers only
    // the x walls.
    RunGryzePhysicsFrame(Ball(), forces);
    EXPECT_FLOAT_EQ(Ball().velocity.y, -1.5f);

    // The right wall with a negative reflection slows the ball.
    forces.reflectionRight = -50;
    Ball().position = {98.0f, 50.0f};
    Ball().velocity = {1.0f, 0.0f};
    RunGryzePhysicsFrame(Ball(), forces);
    // -50 gives a factor of 0.5, so 1.0 becomes -0.5 and x goes from 98 to 97.5.
    EXPECT_FLOAT_EQ(Ball().velocity.x, -0.5f);
    EXPECT_FLOAT_EQ(Ball().position.x, 97.5f);
}

TEST_F(GryzePhysicsTest, RemovedWallsLetTheBallThroughToTheOtherSide)
{
    GryzePhysicsForces forces;
    forces.removeWalls = true;
    struct Case {
        GryzePhysicsSubRateParams::Point at;
        GryzePhysicsSubRateParams::Velocity v;
        GryzePhysicsSubRateParams::Point expected;
    };
    // The ball re-enters at exactly 2 or 98, however far it overshot: y = 1 - 2 = -1 still comes
    // back in at 98. The other axis moves on as usual and the velocity is kept.
    const Case cases[] = {
        {{97.5f, 40.0f}, {1.0f, 0.5f}, {2.0f, 40.5f}},   // out at the right, in at x = 2
        {{1.5f, 40.0f}, {-1.0f, 0.0f}, {98.0f, 40.0f}},  // out at the left
        {{40.0f, 1.0f}, {0.5f, -2.0f}, {40.5f, 98.0f}},  // out at the bottom
        {{40.0f, 98.0f}, {0.0f, 1.0f}, {40.0f, 2.0f}},   // out at the top
    };
    for (const Case& c : cases) {
        ModulatorParamsStorage own;
        GryzePhysicsSubRateParams& b = *Fresh(own, physics);
        b.position = c.at;
        b.velocity = c.v;
        RunGryzePhysicsFrame(b, forces);
        EXPECT_FLOAT_EQ(b.position.x, c.expected.x) << c.at.x << ", " << c.at.y;
        EXPECT_FLOAT_EQ(b.position.y, c.expected.y) << c.at.x << ", " << c.at.y;
        EXPECT_EQ(b.velocity.x, c.v.x);
        EXPECT_EQ(b.velocity.y, c.v.y);
    }
}

TEST_F(GryzePhysicsTest, FrictionTiltAndTheGravityPoint)
{
    GryzePhysicsForces forces;
    forces.friction = 50;
    forces.tiltX = -100;
    forces.tiltY = 40;
    Ball().velocity = {1.0f, 0.0f};
    RunGryzePhysicsFrame(Ball(), forces);
    EXPECT_FLOAT_EQ(Ball().position.x, 51.0f);  // the move uses the velocity from before the forces
    // Friction acts on the old velocity before the tilt is added, and it grows with the square of
    // the setting: 1 - 50 * 50 * 1e-6 = 0.9975, then -100 * 5.5e-6 = -0.00055, giving 0.99695.
    EXPECT_FLOAT_EQ(Ball().velocity.x, 1.0f * (1.0f - 2500e-6f) - 100 * 5.5e-6f);
    EXPECT_FLOAT_EQ(Ball().velocity.y, 40 * 5.5e-6f);
    EXPECT_FLOAT_EQ(Ball().previousPosition.x, 50.0f);
    EXPECT_FLOAT_EQ(Ball().previousVelocity.x, 1.0f);

    // A pulling point (negative strength) and a pushing one, Gravity
    // contour, 30 units away: index 27.
    const float factor = 1.0f / (28.0f * 28.0f);
    struct Case {
        float strength;
        float expectedVx;
    };
    // The force on an axis is strength * -6.4e-5 * table factor * offset to the point on that
    // axis. With the point 30 to the right, strength -50 gives about +0.000122, toward it, and 50
    // gives the same amount away from it. The y offset is 0, so y stays exactly 0.
    const Case cases[] = {{-50, -50 * -6.4e-5f * factor * 30}, {50, 50 * -6.4e-5f * factor * 30}};
    for (const Case& c : cases) {
        ModulatorParamsStorage own;
        GryzePhysicsSubRateParams& b = *Fresh(own, physics);
        GryzePhysicsForces gravity;
        gravity.strength = c.strength;
        gravity.gravityPointX = 50;
        b.position = {20.0f, 50.0f};
        RunGryzePhysicsFrame(b, gravity);
        EXPECT_FLOAT_EQ(b.velocity.x, c.expectedVx) << c.strength;
        EXPECT_EQ(b.velocity.y, 0.0f);
        EXPECT_EQ(b.captureCounter, 0);
        EXPECT_EQ(b.lastStrength, c.strength);
    }
    // The first argument is the contour, the second the distance index. These calls pin single
    // entries of each contour, including 0 and 127 of the steep one, where the values differ most.
    EXPECT_FLOAT_EQ(GryzePhysicsContourTables::Factor(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(GryzePhysicsContourTables::Factor(1, 9), 0.01f);
    EXPECT_FLOAT_EQ(GryzePhysicsContourTables::Factor(2, 0), 1.0f / 300.0f);
    EXPECT_FLOAT_EQ(GryzePhysicsContourTables::Factor(3, 0), 0.0f);
    EXPECT_FLOAT_EQ(GryzePhysicsContourTables::Factor(3, 1), 0.95f);
    EXPECT_FLOAT_EQ(GryzePhysicsContourTables::Factor(3, 127), 10.0f / (128.0f * 128.0f * 128.0f));

    // Pushing from where the Steep table is 0 still pushes a little.
    ModulatorParamsStorage own;
    GryzePhysicsSubRateParams& b = *Fresh(own, physics);
    GryzePhysicsForces steep;
    steep.strength = 100;
    steep.contour = 3;
    steep.gravityPointX = 50.5f;
    RunGryzePhysicsFrame(b, steep);
    // Index 0 of contour 3 is 0, so the normal formula would give no force at all. A push uses
    // 5.5e-6 times the offset of 0.5 instead, and x is negative because the point lies to the
    // right.
    EXPECT_FLOAT_EQ(b.velocity.x, -5.5e-6f * 0.5f);
}

TEST_F(GryzePhysicsTest, AStrongAttractingSteepPointCapturesTheBall)
{
    // The point 2 units to the right and 1 up: index 2, inside the Steep
    // radius of 4 (damping 0.0016, approach 0.991).
    GryzePhysicsForces forces;
    forces.strength = -100;
    forces.contour = 3;
    forces.gravityPointX = 52.0f;
    forces.gravityPointY = 51.0f;
    // Pull per unit of offset: it is multiplied by 2 for x and by 1 for y below.
    const float a = -100 * -6.4e-5f * GryzePhysicsContourTables::Factor(3, 2);
    struct Case {
        int counter;              // frames captured so far
        float vx, vy;             // velocity before the frame
        bool approachX, approachY;  // moving toward the point on that axis after the pull
    };
    // The pull points right and up. In the first two cases the ball gains speed toward the point
    // in x while still falling away in y; in the third it moves away in x and toward the point in
    // y.
    const Case cases[] = {
        {0, 0.0f, -0.3f, true, false},
        {1000, 0.0f, -0.3f, true, false},
        {0, -0.5f, 0.2f, false, true},
    };
    for (const Case& c : cases) {
        ModulatorParamsStorage own;
        GryzePhysicsSubRateParams& b = *Fresh(own, physics);
        b.captureCounter = c.counter;
        b.velocity = {c.vx, c.vy};
        RunGryzePhysicsFrame(b, forces);
        // Damping gets stronger the longer the ball is captured: 0.99904 at counter 0, about
        // 0.99237 at 1000. At the counter's limit of 15000 the last term reaches 0.1.
        const float factor = 2 * 0.0016f / 5 + (1 - 0.0016f - c.counter * 6.6666666e-6f);
        float vx = (c.vx + a * 2) * factor;
        float vy = (c.vy + a * 1) * factor;
        // Order matters: pull, then damping, then the approach factor. Approaching in x slows only
        // x, while approaching in y slows both axes.
        if (c.approachX)
            vx *= 0.991f;
        if (c.approachY) {
            vx *= 0.991f;
            vy *= 0.991f;
        }
        EXPECT_FLOAT_EQ(b.velocity.x, vx) << c.counter << " " << c.vx;
        EXPECT_FLOAT_EQ(b.velocity.y, vy) << c.counter << " " << c.vx;
        EXPECT_EQ(b.captureCounter, c.counter + 1);
    }
    // The counter stops at 15000.
    Ball().captureCounter = 14999;
    RunGryzePhysicsFrame(Ball(), forces);
    Ball().position = {50.0f, 50.0f};
    RunGryzePhysicsFrame(Ball(), forces);
    EXPECT_EQ(Ball().captureCounter, 15000);
    // Out of the radius, or with a pushing point, the counter is 0 again.
    Ball().position = {20.0f, 50.0f};
    RunGryzePhysicsFrame(Ball(), forces);
    EXPECT_EQ(Ball().captureCounter, 0);
    Ball().captureCounter = 5;
    Ball().position = {50.0f, 50.0f};
    // Same place inside the radius, but a positive strength pushes, and a push never keeps a
    // capture going.
    forces.strength = 100;
    RunGryzePhysicsFrame(Ball(), forces);
    EXPECT_EQ(Ball().captureCounter, 0);
}

TEST_F(GryzePhysicsTest, TheOutputsAndTheirPolarForm)
{
    struct Case {
        float x, y;
        std::array<float, 4> expected;
    };
    // R is the distance from the centre in output units, so a corner gives the square root of 2,
    // above 1. Theta is the size of the angle from positive x as a fraction of a half turn: 45
    // degrees gives 0.25 and the far left gives 1. Its sign is dropped, so straight down reads
    // 0.5, not -0.5.
    const Case cases[] = {
        {50, 50, {0, 0, 0, 0}},
        {100, 100, {1, 1, std::sqrt(2.0f), 0.25f}},
        {0, 50, {-1, 0, 1, 1}},
        {50, 0, {0, -1, 1, 0.5f}},
        {75, 50, {0.5f, 0, 0.5f, 0}},
    };
    for (const Case& c : cases) {
        // Touch coordinates run from 0 to 1, field positions from 0 to 100. Lag Time is 0 here, so
        // one block is enough for the outputs to arrive.
        Ball().SetTouchPosition(true, c.x / 100.0f, c.y / 100.0f, 0.0f, 0.0f);
        Blocks(1);
        for (int output = 0; output < 4; ++output)
            EXPECT_NEAR(Output(output), c.expected[output], 1e-6f) << c.x << ", " << c.y << " output " << output;
    }
}

TEST_F(GryzePhysicsTest, TheLagCoversNinetyNinePercentOfAStepInItsTime)
{
    Set(physics.GetLagTime(), 1000);
    Ball().SetTouchPosition(true, 1.0f, 0.5f, 0.0f, 0.0f);
    // 1000 ms is 750 blocks. The remaining distance shrinks by the same ratio each block and is
    // 0.01 of the step after the 750th, so one block earlier the output is just below 0.99.
    Blocks(749);
    EXPECT_LT(Output(0), 0.99f);
    Blocks(1);
    EXPECT_NEAR(Output(0), 0.99f, 1e-4f);
    // Lag Time 0 follows at once.
    Set(physics.GetLagTime(), 0);
    Ball().SetTouchPosition(true, 0.0f, 0.5f, 0.0f, 0.0f);
    Blocks(1);
    EXPECT_EQ(Output(0), -1.0f);
}

TEST_F(GryzePhysicsTest, HoldReleaseAndReset)
{
    struct Case {
        bool physics;
        bool hold;
        float expectedX;  // shown x after the release block
    };
    // On release the ball stays where it was let go if physics is on or Hold Position is on. With
    // both off it returns to the centre, x = 50.
    const Case cases[] = {{true, false, 20.0f}, {false, true, 20.0f}, {false, false, 50.0f}};
    for (const Case& c : cases) {
        Set(physics.GetEnablePhysics(), c.physics ? 1 : 0);
        Set(physics.GetHoldPosition(), c.hold ? 1 : 0);
        Set(physics.GetTime(), 0);  // nothing moves on its own
        Ball().SetTouchPosition(true, 0.2f, 0.6f, 0.0f, 0.0f);
        Blocks(1);
        EXPECT_EQ(Ball().wasHeld, 1);
        EXPECT_FLOAT_EQ(Output(0), -0.6f);
        // Lets go without a new touch call. The next block sees that the ball was held before,
        // handles the release and clears wasHeld.
        Ball().heldByTouch = 0;
        Blocks(1);
        EXPECT_EQ(Ball().wasHeld, 0);
        EXPECT_FLOAT_EQ(Ball().shownPosition.x, c.expectedX) << c.physics << c.hold;
    }
    // Thrown: the touch velocity per second becomes units per frame.
    Set(physics.GetEnablePhysics(), 1);
    Set(physics.GetTime(), 100);
    // 7.5 field widths per second is 750 units per second; at 750 frames per second that is 1 unit
    // per frame. Three blocks after the release the ball has gone from 50 to 53.
    Ball().SetTouchPosition(true, 0.5f, 0.5f, 7.5f, 0.0f);
    Blocks(1);
    EXPECT_FLOAT_EQ(Ball().velocity.x, 1.0f);
    Ball().heldByTouch = 0;
    Blocks(3);
    EXPECT_NEAR(Ball().position.x, 53.0f, 1e-4f);
}

TEST_F(GryzePhysicsTest, ModulationsMoveTheForcesInTheirUnits)
{
    physics.GetXTilt().CreateChildObject(-1, 1, Object::DIRECT);
    auto& modulation = *dynamic_cast<Modulation*>(physics.GetXTilt().GetChildObject(0));
    modulation.GetSource().SetValue(Int(kSource), Object::DIRECT);
    modulation.GetIntensity().SetValue(Int(100), Object::DIRECT);
    context.sources[0].Set(-0.5f);
    // One block is one frame from rest, so the velocity is a single tilt step, -0.000275.
    Blocks(1);
    // -0.5 of the full scale of 100: a tilt of -50.
    EXPECT_FLOAT_EQ(Ball().velocity.x, -50 * 5.5e-6f);
}

TEST_F(GryzePhysicsTest, StepsAndLaunchesAllocateNothing)
{
    physics.GetTrigger().GetSource().SetValue(Int(kSource), Object::DIRECT);
    Set(physics.GetInverseGravityPointStrength(), -60);
    Set(physics.GetLagTime(), 300);
    Set(physics.GetLaunchForce(), 80);
    std::uint64_t count = 0;
    {
        // The parameter edits stay outside this scope, so only stepping and launching are counted.
        Testing::AllocationCountingScope counting;
        for (int block = 0; block < 64; ++block) {
            // High on every eighth block and low in between, so the trigger sees eight separate
            // rises in 64 blocks.
            context.sources[0].Set(block % 8 == 0 ? 1.0f : 0.0f);
            physics.ProcessSubRate(channel, *ball, LaneMaskFromBits(0x1));
        }
        physics.RestartLane(channel, *ball, 0);
        // Read inside the scope, while the check waits until after it, so that the test macro's
        // own work is not counted.
        count = counting.GetCount();
    }
    EXPECT_EQ(count, 0u);
}

TEST_F(GryzePhysicsTest, NoStepWhilePausedAndEnablePhysicsOffResetsThePerformancesBall)
{
    ActiveParent performance("Performance");
    // Handed over to performance as a child below, so it is not deleted here.
    GryzePhysics& owned = *new GryzePhysics(&context);
    performance.AddChildObject(&owned);
    ModulatorParamsStorage own;
    GryzePhysicsSubRateParams& b = *Fresh(own, owned);
    // Marks the ball as held. A step would set wasHeld to 1, so the 0 checked below proves that
    // the paused call did nothing.
    b.SetTouchPosition(true, 0.1f, 0.1f, 0.0f, 0.0f);
    owned.PauseSubrateWhileRunningTask([&] {
        EXPECT_EQ(owned.GetPauseCount(), 1);
        EXPECT_TRUE(owned.CanModifyDirectly());
        owned.ProcessSubRate(channel, b, LaneMaskFromBits(0x1));
    });
    EXPECT_EQ(owned.GetPauseCount(), 0);
    EXPECT_EQ(b.wasHeld, 0);  // the step did not run
    EXPECT_FALSE(owned.CanModifyDirectly());

    owned.SetPerformanceParams(&b);
    // No block runs after this edit: switching physics off recentres the ball registered with
    // SetPerformanceParams by itself.
    owned.GetEnablePhysics().SetValue(Int(0), Object::DIRECT);
    EXPECT_EQ(b.position.x, 50.0f);
    EXPECT_EQ(b.shownPosition.y, 50.0f);
    // Removed by hand because owned still points to b, and own is destroyed before performance
    // when the test ends.
    performance.RemoveChildObjects(0, 1, true);
}

TEST_F(GryzePhysicsTest, EditsMarkTheSettingsModified)
{
    EXPECT_FALSE(physics.IsModified());
    // An Enable Physics edit leaves the flag alone, unlike the Friction edit that follows.
    Set(physics.GetEnablePhysics(), 0);
    EXPECT_FALSE(physics.IsModified());
    Set(physics.GetFriction(), 10);
    EXPECT_TRUE(physics.IsModified());
    ZarnProtocolMessage::GryzePhysics message;
    physics.WriteToMessage(message);
    // Reading a message makes its contents the new unmodified state; the name edit afterwards sets
    // the flag again.
    physics.ReadFromMessage(message);
    EXPECT_FALSE(physics.IsModified());
    physics.GetNameParameter().SetValue(ParameterValue("Orbit"), Object::DIRECT);
    EXPECT_TRUE(physics.IsModified());
}

TEST_F(GryzePhysicsTest, TheStoredFormAndItsAbsentFields)
{
    physics.GetNameParameter().SetValue(ParameterValue("Orbit"), Object::DIRECT);
    Set(physics.GetGravityPointX(), 25);
    Set(physics.GetGravityContour(), 3);
    Set(physics.GetLagTime(), 1500);
    Set(physics.GetLaunchDirection(), 270);
    physics.GetTrigger().GetSource().SetValue(Int(kSource), Object::DIRECT);
    physics.GetTrigger().GetThresholdParameter().SetValue(Int(-20), Object::DIRECT);
    ZarnProtocolMessage::GryzePhysics message;
    physics.Store(message);
    EXPECT_EQ(message.name(), "Orbit");
    // Positions and Time are stored as fractions (25 becomes 0.25, 100 becomes 1) and the lag in
    // seconds (1500 ms becomes 1.5), while the direction stays in degrees.
    EXPECT_FLOAT_EQ(message.gravity_point_x().value(), 0.25f);
    EXPECT_FLOAT_EQ(message.gravity_point_y().value(), 0.5f);
    // Contour 3, shown as Steep in the parameter text, is called DEEP in the schema.
    EXPECT_EQ(message.gravity_point_contour_table().value(), ZarnProtocolMessage::GryzePhysics::DEEP);
    EXPECT_FLOAT_EQ(message.frame_rate().value(), 1.0f);
    EXPECT_FLOAT_EQ(message.lag_time_seconds().value(), 1.5f);
    EXPECT_FLOAT_EQ(message.launch_cannon_direction_degrees().value(), 270.0f);
    EXPECT_TRUE(message.has_trigger());
    EXPECT_FALSE(message.trigger().has_trigger_at_note_on());
    EXPECT_TRUE(message.copied_from_uuid().empty());

    // Read into a fresh object through a buffer.
    std::string buffer;
    ASSERT_TRUE(physics.WriteToBuffer(buffer));
    GryzePhysics copy(&context);
    ASSERT_TRUE(copy.ReadFromBuffer(buffer));
    EXPECT_EQ(copy.GetGravityPointX().GetIntValue(), 25);
    EXPECT_EQ(copy.GetGravityContour().GetIntValue(), 3);
    EXPECT_EQ(copy.GetLagTime().GetIntValue(), 1500);
    EXPECT_EQ(copy.GetTrigger().GetThresholdParameter().GetIntValue(), -20);
    // A buffer that cannot be parsed must return false and leave the object as it was, so Lag Time
    // is still 1500.
    EXPECT_FALSE(copy.ReadFromBuffer(std::string("\x12\x09\x01", 3)));
    EXPECT_EQ(copy.GetLagTime().GetIntValue(), 1500);

    // Absent fields read as 0; an absent trigger keeps the trigger.
    copy.ReadFromMessage(ZarnProtocolMessage::GryzePhysics());
    // Absent is not the same as default: a new object has Time 100 and Gravity Point X 50, but
    // both become 0 here.
    EXPECT_EQ(copy.GetTime().GetIntValue(), 0);
    EXPECT_EQ(copy.GetGravityPointX().GetIntValue(), 0);
    EXPECT_EQ(copy.GetGravityPointY().GetIntValue(), 0);
    EXPECT_EQ(copy.GetLaunchPointX().GetIntValue(), 0);
    EXPECT_FALSE(copy.GetEnablePhysics().IsOn());
    EXPECT_EQ(copy.GetValueAsText(copy.GetNameParameter().GetValue()), "");
    EXPECT_EQ(copy.GetTrigger().GetSource().GetSourceId(), kSource);
    EXPECT_EQ(copy.GetTrigger().GetThresholdParameter().GetIntValue(), -20);

    // A contour outside the table reads Gravity; a stored at-note-on switch
    // changes nothing and is dropped on writing.
    ZarnProtocolMessage::GryzePhysics odd;
    odd.mutable_gravity_point_contour_table()->set_value(7);
    odd.mutable_trigger()->mutable_trigger_at_note_on()->set_value(true);
    odd.mutable_trigger()->mutable_threshold_signed_percent()->set_value(37.4f);
    copy.ReadFromMessage(odd);
    EXPECT_EQ(copy.GetGravityContour().GetIntValue(), 0);
    // The threshold parameter holds whole numbers, so the stored 37.4 reads as 37.
    EXPECT_EQ(copy.GetTrigger().GetThresholdParameter().GetIntValue(), 37);
    ZarnProtocolMessage::GryzePhysics again;
    copy.WriteToMessage(again);
    EXPECT_FALSE(again.trigger().has_trigger_at_note_on());
}

TEST_F(GryzePhysicsTest, TheCopiedFromIdentityNeedsSixteenBytes)
{
    const std::string id("0123456789abcdef", 16);
    struct Case {
        std::string stored;
        bool linked;
    };
    const Case cases[] = {{id, true}, {id.substr(0, 15), false}, {id + "x", false}, {"", false}};
    for (const Case& c : cases) {
        // Each case starts with a valid link, so a stored id of 15, 17 or 0 bytes is shown to
        // clear it and not merely to leave it unset.
        physics.SetCopiedFromDatabaseUuid(Uuid::FromBuffer(id));
        ZarnProtocolMessage::GryzePhysics message;
        message.set_copied_from_uuid(c.stored);
        physics.ReadFromMessage(message);
        EXPECT_EQ(!physics.GetCopiedFromDatabaseUuid().IsNull(), c.linked) << c.stored.size();
        ZarnProtocolMessage::GryzePhysics written;
        physics.WriteToMessage(written);
        EXPECT_EQ(written.copied_from_uuid(), c.linked ? id : std::string()) << c.stored.size();
    }
}

TEST_F(GryzePhysicsTest, AWrittenMessageDecodesWithTheSchemaTool)
{
    Set(physics.GetXTilt(), -40);
    Set(physics.GetLaunchPointY(), 75);
    Set(physics.GetLagTime(), 250);
    std::string buffer;
    ASSERT_TRUE(physics.WriteToBuffer(buffer));
    const std::filesystem::path file = std::filesystem::path(testing::TempDir()) / "gryze-physics.bin";
    // Binary mode keeps the bytes unchanged on every platform. The temporary stream closes at the
    // end of this statement, so the file is complete before the tool opens it.
    std::ofstream(file, std::ios::binary) << buffer;
    const std::string decoded =
        TestSupport::RunTool({"protoc", "--proto_path=" + (SourceRoot() / "core").string(),
                              "--proto_path=" + (SourceRoot() / "Modules").string(),
                              "--decode=ZarnProtocolMessage.GryzePhysics",
                              "SubRate/Components/Modulator/GryzePhysics/GryzePhysics.proto"},
                             file.string(), false)
            .Transcript();
    // The tilt is stored in percent, the launch point as a fraction. Each value sits in its own
    // wrapper message, hence the nested value line in the decoded text.
    EXPECT_NE(decoded.find("tilt_x_percent {\n  value: -40\n"), std::string::npos) << decoded;
    // The leading newline ties the match to the start of a line, so a nested field or a longer
    // name with the same ending does not count.
    EXPECT_NE(decoded.find("\nlaunch_cannon_point_y {\n  value: 0.75\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\nframe_rate {\n  value: 1\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\nlag_time_seconds {\n  value: 0.25\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\ntrigger {\n"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("trigger_at_note_on"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("failed"), std::string::npos) << decoded;
}

} // namespace GryzePhysicsTests
} // namespace Quorvane
