#pragma once

#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Parameter/StringParameter.h"
#include "Storage/SubratePauser.h"
#include "Storage/TypedStorableObjectBase.h"
#include "Storage/Uuid.h"
#include "SubRate/Components/Modulator/GryzePhysics/GryzePhysics.pb.h"
#include "SubRate/Components/Modulator/GryzePhysics/GryzePhysicsFrame.h"
#include "SubRate/Components/Modulator/GryzePhysics/GryzePhysicsSubRateParams.h"
#include "SubRate/Components/Modulator/ModulatorWithTriggerBase.h"

namespace Quorvane {

// The performance's touch-pad modulator: a ball rolling on a 100 x 100 pad
// under tilt, friction and a gravity point, bouncing off (or passing
// through) walls at 2 and 98, held and thrown by the pad or launched by its
// trigger. Physics runs in frames: "Time" 100 is one frame per block, 50
// one every two blocks, 0 freezes the ball; the shown position is
// interpolated between frames. Outputs " X" and " Y" (-1 .. 1), " R" (0 ..
// sqrt 2) and " Theta" (0 .. 1), smoothed by "Lag Time", in all four lanes.
//
// Children: "Trigger" (no at-note-on option: a lane start launches), "Name",
// "X Tilt", "Y Tilt", "Gravity Point X", "Gravity Point Y", "Inverse
// Gravity Point Strength", "Gravity Contour", "Friction", "Edge Reflection
// Top", "... Bottom", "... Left", "... Right", "Remove Walls", "Time",
// "Launch Point X", "Launch Point Y", "Launch Direction", "Launch Force",
// "Enable Physics", "Hold Position", "Lag Time".
//
// The object is also a sound-database record's settings: it keeps the id of
// the record it was copied from and a modified mark that every edit but one
// of "Enable Physics" sets (the record lookup comes with the sound library).
//
// Threads: parameters are edited on the control side under the object-tree
// lock; edits that must not meet a running step go through
// PauseSubrateWhileRunningTask, and ProcessSubRate does nothing while the
// pause count is above 0. The step, the launch and SetTouchPosition of the
// params block run on the sub-rate side without allocation or lock.
class GryzePhysics : public TypedStorableObjectBase<ZarnProtocolMessage::GryzePhysics,
                                                    ModulatorWithTriggerBase<GryzePhysicsSubRateParams>>,
                     public SubratePauser<GryzePhysics> {
public:
    // "Enable Physics" starts at the product's answer; until the product
    // layer gives one, at this.
    static constexpr bool kDefaultEnablePhysics = true;

    explicit GryzePhysics(ModulationContext* context, int stepInterval = 1,
                          bool enablePhysics = kDefaultEnablePhysics);

    ModulatorBaseSubRateParams* CreateSubRateParams(void* memory) override;
    const char* GetTypeName() const override { return "Gryze Physics"; }
    int GetSourceCategory() const override { return kSourceCategoryLFO; }
    // Lane 0 of the channel data; nothing while paused.
    void ProcessSubRate(const ModulationSourceData& data, ModulatorBaseSubRateParams& params, Float4 laneMask) override;
    bool HasOutput(int outputIndex) const override { return outputIndex >= 0 && outputIndex < 4; }
    const char* GetOutputName(int outputIndex) const override;
    std::uint32_t GetFixedCost() const override { return 600; }
    // The launch: the ball at the launch point, thrown in the launch
    // direction with Launch Force x 0.004 units per frame.
    void StartLane(const ModulationSourceData& data, GryzePhysicsSubRateParams& params, int lane) override;

    void PauseSubrateWhileRunningTask(const std::function<void()>& task) override { RunWhilePaused(task); }
    // True while a pausing task runs, else the parent's answer.
    bool CanModifyDirectly() override { return IsPausing() || ServerObject::CanModifyDirectly(); }
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    // The block the performance steps: turning "Enable Physics" off resets
    // its ball (on the sub-rate side) while the performance is active. Null
    // detaches it. Control side.
    void SetPerformanceParams(GryzePhysicsSubRateParams* params) { mPerformanceParams = params; }

    // The database identity: the record this was copied from (null: none)
    // and the modified mark.
    Uuid GetCopiedFromDatabaseUuid() override { return mCopiedFrom; }
    void SetCopiedFromDatabaseUuid(const Uuid& uuid) override;
    bool IsModified() const { return mModified; }
    void SetModified(bool modified) { mModified = modified; }

    // The stored form: every field. Reading sets each parameter from its
    // field (absent: 0, no modulations), the copied-from id (any length but
    // 16 bytes clears it), the trigger only when the message holds one,
    // and leaves the settings unmodified.
    void WriteToMessage(ZarnProtocolMessage::GryzePhysics& message);
    void ReadFromMessage(const ZarnProtocolMessage::GryzePhysics& message);
    void Store(ZarnProtocolMessage::GryzePhysics& message) const override;
    void Recall(const ZarnProtocolMessage::GryzePhysics& message) override;

    StringParameter& GetNameParameter() { return mName; }
    IntParameter& GetXTilt() { return mXTilt; }
    IntParameter& GetYTilt() { return mYTilt; }
    IntParameter& GetGravityPointX() { return mGravityPointX; }
    IntParameter& GetGravityPointY() { return mGravityPointY; }
    IntParameter& GetInverseGravityPointStrength() { return mStrength; }
    IntParameter& GetGravityContour() { return mContour; }
    IntParameter& GetFriction() { return mFriction; }
    IntParameter& GetEdgeReflectionTop() { return mReflectionTop; }
    IntParameter& GetEdgeReflectionBottom() { return mReflectionBottom; }
    IntParameter& GetEdgeReflectionLeft() { return mReflectionLeft; }
    IntParameter& GetEdgeReflectionRight() { return mReflectionRight; }
    BoolParameter& GetRemoveWalls() { return mRemoveWalls; }
    IntParameter& GetTime() { return mTime; }
    IntParameter& GetLaunchPointX() { return mLaunchPointX; }
    IntParameter& GetLaunchPointY() { return mLaunchPointY; }
    IntParameter& GetLaunchDirection() { return mLaunchDirection; }
    IntParameter& GetLaunchForce() { return mLaunchForce; }
    BoolParameter& GetEnablePhysics() { return mEnablePhysics; }
    BoolParameter& GetHoldPosition() { return mHoldPosition; }
    IntParameter& GetLagTime() { return mLagTime; }

private:
    void Launch(GryzePhysicsSubRateParams& ball);
    GryzePhysicsForces ReadForces(const ModulationSourceData& data) const;
    void WriteOutputs(const ModulationSourceData& data, GryzePhysicsSubRateParams& ball);

    StringParameter mName;
    IntParameter mXTilt;
    IntParameter mYTilt;
    IntParameter mGravityPointX;
    IntParameter mGravityPointY;
    IntParameter mStrength;
    IntParameter mContour;
    IntParameter mFriction;
    IntParameter mReflectionTop;
    IntParameter mReflectionBottom;
    IntParameter mReflectionLeft;
    IntParameter mReflectionRight;
    BoolParameter mRemoveWalls;
    IntParameter mTime;
    IntParameter mLaunchPointX;
    IntParameter mLaunchPointY;
    IntParameter mLaunchDirection;
    IntParameter mLaunchForce;
    BoolParameter mEnablePhysics;
    BoolParameter mHoldPosition;
    IntParameter mLagTime;

    GryzePhysicsSubRateParams* mPerformanceParams = nullptr;
    Uuid mCopiedFrom;
    bool mModified = false;
    bool mReading = false;
};

} // namespace Quorvane
