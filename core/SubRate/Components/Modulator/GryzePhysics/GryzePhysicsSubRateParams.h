#pragma once

#include <cstdint>

#include "SubRate/Components/Modulator/ModulatorWithTriggerBase.h"

namespace Quorvane {

// The running state of the touch-pad physics for one channel: the base
// block (outputs 0 to 3: X, Y, R and Theta, in all four lanes) with the
// trigger's lane state, and the ball, kept for lane 0 only.
//
// Positions are pad units, 0 to 100 per axis (50, 50 is the centre);
// velocities are pad units per physics frame. A new block has the ball at
// rest in the centre, the gravity points in the centre, the counters at 0
// and the next frame 1.
//
// Audio side: read and written by the thread that steps the channel; the
// pad's position comes in through SetTouchPosition on that side too.
struct GryzePhysicsSubRateParams final : ModulatorWithTriggerBaseSubRateParams {
    struct Point {
        float x = 50.0f;
        float y = 50.0f;
    };
    struct Velocity {
        float x = 0.0f;
        float y = 0.0f;
    };

    // The largest speed on either axis, in pad units per frame.
    static constexpr float kMaxSpeed = 5.3333335f;

    // The pad held (or let go) at (x, y) in 0-to-1 coordinates, thrown at
    // (vx, vy) in 0-to-1 coordinates per second: the position x 100 becomes
    // the previous, current and shown position, the velocity x 0.13333334
    // (per frame at 750 frames per second) the current one.
    void SetTouchPosition(bool held, float x, float y, float vx, float vy);
    // The ball to the centre at rest (previous, current and shown
    // positions), capture counter 0.
    void ResetBall();

    // The state at the start of the last physics frame.
    Point previousPosition;
    Point previousGravityPoint;
    Velocity previousVelocity;
    // The state now.
    Point position;
    Point gravityPoint;
    Velocity velocity;

    std::uint8_t physicsEnabled = 0;
    float lastStrength = 0.0f;
    std::uint8_t heldByTouch = 0;
    std::uint8_t wasHeld = 0;
    // Frames spent inside the gravity point's capture radius, 0 .. 15000.
    std::int32_t captureCounter = 0;

    std::int32_t framesDone = 0;
    std::int32_t nextFrame = 1;
    float frameClock = 0.0f;

    // What the outputs show, between the previous and the current state.
    Point shownPosition;
    Point shownGravityPoint;

    // Set for the frame after an x wall was hit: no second x bounce then.
    std::uint8_t wallFlag = 0;

    // The smoothed X, Y, R and Theta.
    double lag[4] = {0.0, 0.0, 0.0, 0.0};
};

} // namespace Quorvane
