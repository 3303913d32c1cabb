/*
 * Moves one ball over a pad and turns its shown position into four smoothed outputs. Each unpaused
 * step goes in a fixed order: the trigger may launch, then touch, physics or rest settles the
 * shown position, and WriteOutputs filters it. The ball's running state lives in the params block,
 * while this object holds the parameters. A block therefore has to pass through Launch or a touch
 * before the frames have a meaningful start. The message methods store the settings, not the
 * ball's motion.
 */
#include "SubRate/Components/Modulator/GryzePhysics/GryzePhysics.h"

#include <algorithm>
#include <cmath>

#include "Engine/Context/LaneMask.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/TouchPadPhysicsDescriptors.h"
#include "Parameter/ModulationSourceData.h"

namespace Quorvane {

namespace {

constexpr double kPi = 3.14159265358979323846;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// A parameter's value in its own units for lane 0: the value itself
// without modulations, else the clamped modulated value at full scale.
float UnitsOf(const ModulatableIntParameterBase& parameter, const ModulationSourceData& data)
{
    // Modulations hang below a parameter as children, so a missing or empty child list means the
    // plain integer is already the answer.
    const ServerObject::ChildList* children = parameter.GetChildList();
    if (children == nullptr || children->empty())
        return static_cast<float>(parameter.GetIntValue());
    // The modulated value is a fraction of full scale: 0.25 with a magnitude of 100 gives 25.
    return parameter.GetClampedModulatedValue(&data).GetLane(0) * static_cast<float>(parameter.GetModulationMagnitude());
}

float ClampPosition(float value)
{
    // Keeps positions on the pad, which in turn keeps the X and Y targets within -1 .. 1.
    return std::clamp(value, 0.0f, 100.0f);
}

float ClampSpeed(float value)
{
    return std::clamp(value, -GryzePhysicsSubRateParams::kMaxSpeed, GryzePhysicsSubRateParams::kMaxSpeed);
}

float Between(float from, float to, float h)
{
    // h = 0 gives from and h = 1 gives to; callers keep h inside that range.
    return from + (to - from) * h;
}

} // namespace

GryzePhysics::GryzePhysics(ModulationContext* context, int stepInterval, bool enablePhysics)
    : TypedStorableObjectBase("Gryze Physics", context, stepInterval, false), SubratePauser<GryzePhysics>(this)
{
    // The catalogue getters hand out const references while AddParameter is given mutable
    // descriptors, hence the casts.
    auto& percent = const_cast<PercentDescriptors&>(GetPercentDescriptors());
    auto& shared = const_cast<SharedValueDescriptors&>(GetSharedValueDescriptors());
    auto& pad = const_cast<TouchPadPhysicsDescriptors&>(GetTouchPadPhysicsDescriptors());
    AddParameter(&mName, "Name", &shared.nameString, ParameterValue(""));
    AddParameter(&mXTilt, "X Tilt", &percent.percentSigned, Int(0));
    AddParameter(&mYTilt, "Y Tilt", &percent.percentSigned, Int(0));
    // 50 is the middle of the pad, which WriteOutputs maps to 0. With the launch point also at 50
    // and no launch force, a fresh ball starts at rest in the centre.
    AddParameter(&mGravityPointX, "Gravity Point X", &pad.position, Int(50));
    AddParameter(&mGravityPointY, "Gravity Point Y", &pad.position, Int(50));
    AddParameter(&mStrength, "Inverse Gravity Point Strength", &percent.percentSigned, Int(0));
    AddParameter(&mContour, "Gravity Contour", &pad.gravityContour, Int(0));
    AddParameter(&mFriction, "Friction", &percent.percentUnsigned, Int(0));
    AddParameter(&mReflectionTop, "Edge Reflection Top", &percent.percentSigned, Int(0));
    AddParameter(&mReflectionBottom, "Edge Reflection Bottom", &percent.percentSigned, Int(0));
    AddParameter(&mReflectionLeft, "Edge Reflection Left", &percent.percentSigned, Int(0));
    AddParameter(&mReflectionRight, "Edge Reflection Right", &percent.percentSigned, Int(0));
    AddParameter(&mRemoveWalls, "Remove Walls", &shared.boolModulatable, Int(0));
    AddParameter(&mTime, "Time", &pad.time, Int(100));
    AddParameter(&mLaunchPointX, "Launch Point X", &pad.nonModulatablePosition, Int(50));
    AddParameter(&mLaunchPointY, "Launch Point Y", &pad.nonModulatablePosition, Int(50));
    AddParameter(&mLaunchDirection, "Launch Direction", &pad.degrees, Int(0));
    AddParameter(&mLaunchForce, "Launch Force", &percent.percentUnsignedNonMod, Int(0));
    AddParameter(&mEnablePhysics, "Enable Physics", &shared.boolModulatable, Int(enablePhysics ? 1 : 0));
    AddParameter(&mHoldPosition, "Hold Position", &shared.boolModulatable, Int(0));
    AddParameter(&mLagTime, "Lag Time", &pad.lagTime, Int(0));
}

ModulatorBaseSubRateParams* GryzePhysics::CreateSubRateParams(void* memory)
{
    return ConstructSubRateParams<GryzePhysicsSubRateParams>(memory);
}

const char* GryzePhysics::GetOutputName(int outputIndex) const
{
    static const char* const kNames[] = {" X", " Y", " R", " Theta"};
    return outputIndex >= 0 && outputIndex < 4 ? kNames[outputIndex] : "";
}

// There is one ball for the whole block, so the lane number is ignored and a start in whichever
// lane relaunches it.
void GryzePhysics::StartLane(const ModulationSourceData&, GryzePhysicsSubRateParams& params, int)
{
    Launch(params);
}

// Reads the launch settings as plain integers, so modulation has no part in a launch. The launch
// fills in both ends of the first frame, the launch point and the point one velocity further on,
// which lets the next step interpolate at once.
void GryzePhysics::Launch(GryzePhysicsSubRateParams& ball)
{
    // These three belong together: no frame done, and the first one due when the clock reaches 1.
    // Resetting only some of them would upset the blend factor in ProcessSubRate.
    ball.framesDone = 0;
    ball.nextFrame = 1;
    ball.frameClock = 0.0f;
    const double theta = static_cast<double>(mLaunchDirection.GetIntValue()) * (kPi / 180.0);
    // Force 100 gives a speed of 0.4. In direction 90 that is a velocity of about (0, 0.4) before
    // the speed clamp, so a ball at (50, 50) heads for (50, 50.4).
    const float speed = static_cast<float>(mLaunchForce.GetIntValue()) * 0.004f;
    ball.velocity = {ClampSpeed(static_cast<float>(std::cos(theta)) * speed),
                     ClampSpeed(static_cast<float>(std::sin(theta)) * speed)};
    const GryzePhysicsSubRateParams::Point at{ClampPosition(static_cast<float>(mLaunchPointX.GetIntValue())),
                                              ClampPosition(static_cast<float>(mLaunchPointY.GetIntValue()))};
    ball.previousPosition = at;
    ball.position = {ClampPosition(at.x + ball.velocity.x), ClampPosition(at.y + ball.velocity.y)};
    // X and Y restart right at the launch point instead of gliding over from the old position; a
    // launch at x = 75 sets 0.5. R and Theta restart from 0 and approach their targets through the
    // lag.
    ball.lag[0] = at.x * 0.02 - 1.0;
    ball.lag[1] = at.y * 0.02 - 1.0;
    ball.lag[2] = 0.0;
    ball.lag[3] = 0.0;
}

GryzePhysicsForces GryzePhysics::ReadForces(const ModulationSourceData& data) const
{
    GryzePhysicsForces forces;
    forces.tiltX = UnitsOf(mXTilt, data);
    forces.tiltY = UnitsOf(mYTilt, data);
    forces.gravityPointX = UnitsOf(mGravityPointX, data);
    forces.gravityPointY = UnitsOf(mGravityPointY, data);
    forces.strength = UnitsOf(mStrength, data);
    // The contour is taken as a plain integer, unlike the other forces, so modulation does not
    // reach it.
    forces.contour = mContour.GetIntValue();
    forces.friction = UnitsOf(mFriction, data);
    forces.reflectionTop = UnitsOf(mReflectionTop, data);
    forces.reflectionBottom = UnitsOf(mReflectionBottom, data);
    forces.reflectionLeft = UnitsOf(mReflectionLeft, data);
    forces.reflectionRight = UnitsOf(mReflectionRight, data);
    // A modulated switch lands between off and on, and rounding sets the threshold: 0.49 is off,
    // 0.5 is on.
    forces.removeWalls = std::lround(UnitsOf(mRemoveWalls, data)) != 0;
    return forces;
}

// The params block must be a GryzePhysicsSubRateParams, as the cast is unchecked. While paused the
// step returns before looking at the trigger, so nothing launches, the frame clock stands still
// and the outputs keep their last values.
void GryzePhysics::ProcessSubRate(const ModulationSourceData& data, ModulatorBaseSubRateParams& params,
                                  Float4 laneMask)
{
    if (GetPauseCount() > 0)
        return;
    auto& ball = static_cast<GryzePhysicsSubRateParams&>(params);

    // 1. The trigger launches (lane 0).
    const Float4 fired = GetTrigger().CheckTriggerLanes(data, ball.trigger, laneMask);
    // Only bit 0 counts, because a single ball cannot be launched per lane.
    if ((LaneMaskBits(fired) & 1u) != 0u)
        Launch(ball);

    ball.physicsEnabled = std::lround(UnitsOf(mEnablePhysics, data)) != 0 ? 1 : 0;
    const bool hold = std::lround(UnitsOf(mHoldPosition, data)) != 0;
    const GryzePhysicsSubRateParams::Point gravity{UnitsOf(mGravityPointX, data), UnitsOf(mGravityPointY, data)};

    if (ball.heldByTouch != 0) {
        // Follows the finger.
        ball.wasHeld = 1;
        ball.shownPosition = {ClampPosition(ball.position.x), ClampPosition(ball.position.y)};
        ball.shownGravityPoint = gravity;
    } else {
        // Runs once per release. Making the previous values equal to the current ones stops the
        // blend below from jumping back to where the ball was before the touch. The velocity is
        // left as it is, so a throw carries on into the frames.
        if (ball.wasHeld != 0) {
            // Just let go: the frames start again from here.
            ball.previousPosition = ball.position;
            ball.previousGravityPoint = gravity;
            ball.previousVelocity = ball.velocity;
            ball.gravityPoint = gravity;
            ball.wasHeld = 0;
            ball.frameClock = 0.0f;
            ball.framesDone = 0;
            ball.nextFrame = 1;
            if (ball.physicsEnabled == 0 && !hold)
                ball.ResetBall();
        }
        if (ball.physicsEnabled != 0) {
            // Time 50 adds 0.5 per step, so a frame falls due every second step; Time 0 adds
            // nothing and the shown position stays put.
            ball.frameClock += UnitsOf(mTime, data) * 0.01f;
            // The small tolerance absorbs rounding in the summed clock, which could otherwise hold
            // a frame back by a whole step. Forces are read only when a frame is due, since most
            // steps at a low Time need none.
            if (ball.frameClock + 0.001f >= static_cast<float>(ball.nextFrame))
                RunGryzePhysicsFrame(ball, ReadForces(data));
            // The part of the current frame already elapsed. After a launch from x = 50 to 50.4 at
            // Time 50, the first step has h = 0.5 and shows 50.2. The clamp keeps the blend
            // between the two frame positions and never beyond them.
            const float h = std::clamp(ball.frameClock - static_cast<float>(ball.framesDone), 0.0f, 1.0f);
            ball.shownPosition = {ClampPosition(Between(ball.previousPosition.x, ball.position.x, h)),
                                  ClampPosition(Between(ball.previousPosition.y, ball.position.y, h))};
            ball.shownGravityPoint = {Between(ball.previousGravityPoint.x, ball.gravityPoint.x, h),
                                      Between(ball.previousGravityPoint.y, ball.gravityPoint.y, h)};
        } else {
            // With physics off the ball is reset on every step unless it is held. When held, the
            // shown position is not written here, so the last one stays.
            if (!hold)
                ball.ResetBall();
            ball.shownGravityPoint = gravity;
        }
    }
    WriteOutputs(data, ball);
}

void GryzePhysics::WriteOutputs(const ModulationSourceData& data, GryzePhysicsSubRateParams& ball)
{
    // Maps 0, 50 and 100 to -1, 0 and 1. The corner (100, 100) gives x = y = 1, R of about 1.414
    // and Theta 0.25. The absolute angle makes points above and below the X axis share a Theta,
    // and the exact centre is given 0.
    const double x = ball.shownPosition.x * 0.02 - 1.0;
    const double y = ball.shownPosition.y * 0.02 - 1.0;
    const double targets[4] = {x, y, std::sqrt(x * x + y * y),
                               x == 0.0 && y == 0.0 ? 0.0 : std::fabs(std::atan2(y, x)) / kPi};
    const double lag = UnitsOf(mLagTime, data);
    // One-pole smoothing, applied once per call. A lag of 10 gives c of about 0.459, so a target
    // jumping from 0 to 1 shows about 0.459, then 0.707. A lag of 0 takes c = 1, which avoids the
    // division and follows the target at once.
    const double c = lag > 0.0 ? 1.0 - std::exp(-6.1402262 / lag) : 1.0;
    for (int output = 0; output < 4; ++output) {
        ball.lag[output] += c * (targets[output] - ball.lag[output]);
        ball.SetValue(output, Float4(static_cast<float>(ball.lag[output])));
        ball.SetCompanion(output, Float4());
    }
}

// Switching physics off resets the ball even during a recall, as that branch comes before the
// mReading test. Its early return is what keeps Enable Physics from marking the settings as
// modified.
void GryzePhysics::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    TypedStorableObjectBase::HandleChildValueChanged(child, changeType);
    if (child == &mEnablePhysics) {
        if (!mEnablePhysics.IsOn() && mPerformanceParams != nullptr && IsPerformanceActive()) {
            // The task captures the block and not this object, so a later SetPerformanceParams
            // does not redirect it, and the block has to outlive a posted task.
            GryzePhysicsSubRateParams* ball = mPerformanceParams;
            RunOrPostTask([ball] { ball->ResetBall(); });
        }
        return;
    }
    if (!mReading)
        mModified = true;
}

void GryzePhysics::SetCopiedFromDatabaseUuid(const Uuid& uuid)
{
    // Setting the same id again sends no notification.
    if (uuid == mCopiedFrom)
        return;
    mCopiedFrom = uuid;
    NotifyDatabaseIdChanged();
}

// Some fields are named differently from their parameters, such as frame_rate for Time and
// launch_cannon_gunpowder_percent for Launch Force. ReadFromMessage has to keep the same pairs.
void GryzePhysics::WriteToMessage(ZarnProtocolMessage::GryzePhysics& message)
{
    const ParameterValue name = mName.GetValue();
    message.set_name(name.IsString() ? std::string(name.GetString()) : std::string());
    mXTilt.StoreValue(*message.mutable_tilt_x_percent());
    mYTilt.StoreValue(*message.mutable_tilt_y_percent());
    mGravityPointX.StoreValue(*message.mutable_gravity_point_x());
    mGravityPointY.StoreValue(*message.mutable_gravity_point_y());
    mStrength.StoreValue(*message.mutable_inverse_gravity_point_strength_percent());
    mFriction.StoreValue(*message.mutable_friction_percent());
    mReflectionTop.StoreValue(*message.mutable_edge_reflection_top_percent());
    mRemoveWalls.StoreValue(*message.mutable_remove_walls());
    mContour.StoreValue(*message.mutable_gravity_point_contour_table());
    mReflectionBottom.StoreValue(*message.mutable_edge_reflection_bottom_percent());
    mReflectionLeft.StoreValue(*message.mutable_edge_reflection_left_percent());
    mReflectionRight.StoreValue(*message.mutable_edge_reflection_right_percent());
    mTime.StoreValue(*message.mutable_frame_rate());
    mLaunchPointX.StoreValue(*message.mutable_launch_cannon_point_x());
    mLaunchPointY.StoreValue(*message.mutable_launch_cannon_point_y());
    mLaunchDirection.StoreValue(*message.mutable_launch_cannon_direction_degrees());
    mLaunchForce.StoreValue(*message.mutable_launch_cannon_gunpowder_percent());
    mEnablePhysics.StoreValue(*message.mutable_enable_physics());
    // A null id is stored as an empty string, which fails the length test on reading and so comes
    // back as null.
    message.set_copied_from_uuid(mCopiedFrom.IsNull() ? std::string() : mCopiedFrom.ToBuffer());
    mHoldPosition.StoreValue(*message.mutable_hold_position());
    GetTrigger().WriteToMessage(*message.mutable_trigger());
    mLagTime.StoreValue(*message.mutable_lag_time_seconds());
}

void GryzePhysics::ReadFromMessage(const ZarnProtocolMessage::GryzePhysics& message)
{
    // Stays set while the parameters change, so that HandleChildValueChanged does not take the
    // recall for an edit.
    mReading = true;
    mName.SetValue(ParameterValue(message.name()), DIRECT);
    mXTilt.RecallValue(message.tilt_x_percent());
    mYTilt.RecallValue(message.tilt_y_percent());
    mGravityPointX.RecallValue(message.gravity_point_x());
    mGravityPointY.RecallValue(message.gravity_point_y());
    mStrength.RecallValue(message.inverse_gravity_point_strength_percent());
    mContour.RecallValue(message.gravity_point_contour_table());
    mFriction.RecallValue(message.friction_percent());
    mReflectionTop.RecallValue(message.edge_reflection_top_percent());
    mReflectionBottom.RecallValue(message.edge_reflection_bottom_percent());
    mReflectionLeft.RecallValue(message.edge_reflection_left_percent());
    mReflectionRight.RecallValue(message.edge_reflection_right_percent());
    mRemoveWalls.RecallValue(message.remove_walls());
    // An absent field reads as 0 and not as the constructor's 100, which leaves the ball frozen.
    mTime.RecallValue(message.frame_rate());
    mLaunchPointX.RecallValue(message.launch_cannon_point_x());
    mLaunchPointY.RecallValue(message.launch_cannon_point_y());
    mLaunchDirection.RecallValue(message.launch_cannon_direction_degrees());
    mLaunchForce.RecallValue(message.launch_cannon_gunpowder_percent());
    mEnablePhysics.RecallValue(message.enable_physics());
    mHoldPosition.RecallValue(message.hold_position());
    // Any length but 16 bytes clears the link.
    const std::string& copied = message.copied_from_uuid();
    mCopiedFrom = copied.size() == Uuid::kSize ? Uuid::FromBuffer(copied) : Uuid();
    // Sent on every read, even when the id is unchanged, unlike in SetCopiedFromDatabaseUuid.
    NotifyDatabaseIdChanged();
    // A message without a trigger leaves the current trigger settings in place.
    if (message.has_trigger())
        GetTrigger().ReadFromMessage(message.trigger());
    mLagTime.RecallValue(message.lag_time_seconds());
    mReading = false;
    // Cleared last, so a mark left by edits before the recall goes too.
    mModified = false;
}

void GryzePhysics::Store(ZarnProtocolMessage::GryzePhysics& message) const
{
    // WriteToMessage is not const, so the const interface has to cast to reach it.
    const_cast<GryzePhysics*>(this)->WriteToMessage(message);
}

void GryzePhysics::Recall(const ZarnProtocolMessage::GryzePhysics& message)
{
    ReadFromMessage(message);
}

} // namespace Quorvane
