/*
 * Advances a ball on a 100 by 100 pad by a single frame, working on local copies of place and
 * velocity and writing them back clipped at the end. The forces change the velocity after the move
 * has been computed, so they show in the position one frame later unless a wall makes the move be
 * redone. Besides position and velocity, the capture counter and the wall flag carry over from
 * frame to frame and affect the next call.
 */
#include "SubRate/Components/Modulator/GryzePhysics/GryzePhysicsFrame.h"

#include <algorithm>
#include <cmath>

#include "SubRate/Components/Modulator/GryzePhysics/GryzePhysicsContourTables.h"

namespace Quorvane {

namespace {

constexpr float kWallLow = 2.0f;
constexpr float kWallHigh = 98.0f;
constexpr int kMaxCaptureFrames = 15000;

float ClampPosition(float value)
{
    return std::clamp(value, 0.0f, 100.0f);
}

float ClampSpeed(float value)
{
    return std::clamp(value, -GryzePhysicsSubRateParams::kMaxSpeed, GryzePhysicsSubRateParams::kMaxSpeed);
}

} // namespace

void RunGryzePhysicsFrame(GryzePhysicsSubRateParams& ball, const GryzePhysicsForces& forces)
{
    using Velocity = GryzePhysicsSubRateParams::Velocity;
    const GryzePhysicsSubRateParams::Point start = ball.position;
    float px = start.x + ball.velocity.x;
    float py = start.y + ball.velocity.y;
    ball.previousPosition = ball.position;
    ball.previousGravityPoint = ball.gravityPoint;
    ball.previousVelocity = ball.velocity;
    ++ball.framesDone;
    ++ball.nextFrame;

    Velocity v = ball.velocity;
    // Friction acts by its square: 100 keeps 0.99 of the speed per frame, 50 keeps 0.9975.
    const float keep = 1.0f - forces.friction * forces.friction * 1e-6f;
    v.x *= keep;
    v.y *= keep;
    v.x += forces.tiltX * 5.5e-6f;
    v.y += forces.tiltY * 5.5e-6f;

    ball.gravityPoint = {forces.gravityPointX, forces.gravityPointY};
    ball.lastStrength = forces.strength;
    const float s = forces.strength;
    bool captured = false;
    if (s != 0.0f) {
        const float dx = forces.gravityPointX - start.x;
        const float dy = forces.gravityPointY - start.y;
        const float distance = std::sqrt(dx * dx + dy * dy);
        // The full diagonal, about 141.4 units, gives 128.4, so the index has to be held at 127.
        const int i = std::min(GryzePhysicsContourTables::kTableSize - 1,
                               static_cast<int>(distance * GryzePhysicsContourTables::kIndexPerUnit));
        const int contour = std::clamp(forces.contour, 0, GryzePhysicsContourTables::kContourCount - 1);
        // Negative strength makes a positive and pulls towards the point. At -100 on contour 0 and
        // distance 2, the index is 1, the factor 0.25 and a 0.0016, which adds 0.0032 per frame.
        float a = s * -6.4e-5f * GryzePhysicsContourTables::Factor(contour, i);
        // Contour 3 has factor 0 at index 0, so a repelling point gets a small fixed push there
        // instead of none.
        if (s > 0.0f && a >= 0.0f)
            a = -5.5e-6f;
        v.x += a * dx;
        v.y += a * dy;
        const GryzePhysicsContourTables::Capture& capture = GryzePhysicsContourTables::CaptureOf(contour);
        if (s < 0.0f && i < capture.radius) {
            captured = true;
            // Damping is strongest at the centre and grows with the time captured. On contour 0 a
            // fresh capture keeps 0.9992 at index 0 and 0.99968 at index 3; at the counter's limit
            // another 0.1 is taken off.
            const float factor = static_cast<float>(i) * capture.damping / static_cast<float>(capture.radius + 1) +
                                 (1.0f - capture.damping - static_cast<float>(ball.captureCounter) * 6.6666666e-6f);
            ball.captureCounter = std::min(ball.captureCounter + 1, kMaxCaptureFrames);
            v.x *= factor;
            v.y *= factor;
            // A positive product means that the ball is moving towards the point on this axis.
            if (v.x * dx > 0.0f)
                v.x *= capture.approach;
            if (v.y * dy > 0.0f) {
                v.x *= capture.approach;
                v.y *= capture.approach;
            }
        }
    }
    // Leaving the radius, or losing the attraction, starts the extra damping again from zero.
    if (!captured)
        ball.captureCounter = 0;

    const bool leftWall = px < kWallLow && v.x < 0.0f;
    const bool rightWall = px > kWallHigh && v.x > 0.0f;
    if ((leftWall || rightWall) && ball.wallFlag == 0) {
        if (forces.removeWalls) {
            px = px < kWallLow ? kWallHigh : kWallLow;
        } else {
            // A reflection of 0 keeps the speed, 50 gives 1.5 times as much and -100 stops the
            // ball on both axes.
            const float grow = 1.0f + (px < kWallLow ? forces.reflectionLeft : forces.reflectionRight) * 0.01f;
            v.x = -v.x * grow;
            v.y *= grow;
            // The move is redone from the start with the reflected velocity, which drops the step
            // past the wall.
            px = start.x + v.x;
            py = start.y + v.y;
        }
        ball.wallFlag = 1;
    } else {
        const bool bottom = py < kWallLow && v.y < 0.0f;
        const bool top = py > kWallHigh && v.y > 0.0f;
        if (bottom || top) {
            if (forces.removeWalls) {
                py = bottom ? kWallHigh : kWallLow;
                px = ClampPosition(px);
            } else {
                const float grow = 1.0f + (bottom ? forces.reflectionBottom : forces.reflectionTop) * 0.01f;
                v.y = -v.y * grow;
                v.x *= grow;
                px = start.x + v.x;
                py = start.y + v.y;
            }
        }
        // Any frame that does not handle an x wall arms the x test again.
        ball.wallFlag = 0;
    }

    ball.position = {ClampPosition(px), ClampPosition(py)};
    ball.velocity = {ClampSpeed(v.x), ClampSpeed(v.y)};
}

} // namespace Quorvane
