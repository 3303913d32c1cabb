#pragma once

#include <atomic>
#include <cstdint>

#include "Parameter/IntParameter.h"
#include "SubRate/Components/Modulator/EG/EGSubRateParams.h"
#include "SubRate/Components/Modulator/EG/EGTimeParameterDescriptor.h"
#include "SubRate/Components/Modulator/ModulatorWithTriggerBase.h"

namespace Quorvane {

// The envelope engine of every envelope: the ADSR and general envelope
// models of the modulator slots and the voice model's amplitude envelope.
//
// Per lane it runs seven stages (0 Idle, 1 Attack, 2 Decay, 3 Slope,
// 4 Sustain, 5 Release, 6 Finished). Attack, Decay, Slope and Release are
// segments that move the output from where it stands to the stage's level
// in the stage's time (integer counts of steps of `stepInterval` blocks)
// along one of the eleven curves of EGCurveTable; the segment position is a
// 31-bit phase. Levels and times are read live every step, so edits and
// modulations act on running segments: a new level restarts the segment
// from the current output over the remaining steps, a new time keeps the
// phase and rescales the steps done. A stage of time 0 completes in one
// step and its jump is the output's companion in that block.
//
// The parameters are created here, in the order Start Level, then time,
// curve and level of Attack, Decay (level "Break Level"), Slope (level
// "Sustain Level") and Release; which of them are children is the
// subclass's choice. The trigger is the first child.
//
// While the envelope serves a macro-controlled built-in modulation (its
// used-as-built-in counter is above 0) the program's "Attack", "Decay",
// "Sustain" and "Release" macro modifiers offset its times and sustain
// level. The counter changes only on the sub-rate side (through the
// transaction fifo), so a step never sees it change.
//
// Threads: parameters are edited on the control side; every lane operation
// runs on the audio side on the vector's or channel's params block, with no
// allocation, lock or system call.
class EGBase : public ModulatorWithTriggerBase<EGSubRateParams> {
public:
    enum Stage : int {
        kIdle = 0,
        kAttack = 1,
        kDecay = 2,
        kSlope = 3,
        kSustain = 4,
        kRelease = 5,
        kFinished = 6,
    };
    // The parameter groups (time, curve, level) of the four segments.
    enum StageGroup : int {
        kAttackGroup = 0,
        kDecayGroup = 1,
        kSlopeGroup = 2,
        kReleaseGroup = 3,
    };

    // A stage time in steps ("EG Time").
    class EGTimeParameter : public IntParameter {
    public:
        using IntParameter::IntParameter;
    };

    // `bipolarLevels` chooses "EG Level Bipolar" (-100 .. 100) over "EG
    // UnipolarExtendedLevel" (0 .. 100) for the levels; `atNoteOnOption`
    // gives the trigger its at-note-on switch (voice slots).
    EGBase(const char* name, ModulationContext* context, int stepInterval, bool bipolarLevels, bool atNoteOnOption);
    ~EGBase() override;

    // ----- ModulatorBase -----
    ModulatorBaseSubRateParams* CreateSubRateParams(void* memory) override;
    const char* GetTypeName() const override { return "EG"; }
    int GetSourceCategory() const override { return kSourceCategoryEG; }
    void ProcessSubRate(const ModulationSourceData& data, ModulatorBaseSubRateParams& params, Float4 laneMask) override;
    bool IsRunning(Voice& voice) override { return false; }
    void ReleaseLane(Voice& voice, ModulatorBaseSubRateParams& params) override;
    std::uint32_t GetFixedCost() const override { return 900; }
    void IncrementUsedAsBuiltInModulation() override;
    void DecrementUsedAsBuiltInModulation() override;

    // ----- The envelope's own operations, in their fixed order -----
    // (StartLane and ContinueLaneFrom come first, from the trigger base.)
    void StartLane(const ModulationSourceData& data, EGSubRateParams& params, int lane) override;
    void ContinueLaneFrom(const ModulationSourceData& data, EGSubRateParams& params, int lane, EGSubRateParams& other,
                          int otherLane) override
    {
    }
    // The model's initial values (DIRECT): Attack Time 0, Decay and Slope
    // Time 1 s, Release Time 0.05 s, Attack Curve 0, the other curves 6,
    // Start Level 0; the other levels keep their values.
    virtual void SetDefaultValues();
    // The stage's time in steps for the lane, with its modulations and
    // offsets.
    int GetStageTime(int stage, const ModulationSourceData& data, EGSubRateParams& params, int lane)
    {
        std::int32_t times[4] = {0, 0, 0, 0};
        GetStageTimes(stage, data, params, 1u << (lane & 3), times);
        return times[lane & 3];
    }
    // The stage's time for each lane of `lanes` (bit l for lane l), from one
    // read of the modulations; the other entries of `times` stay as they are.
    virtual void GetStageTimes(int stage, const ModulationSourceData& data, EGSubRateParams& params,
                               std::uint32_t lanes, std::int32_t* times);
    // The stage's level for the lane (normalised: -1 .. 1 or 0 .. 1).
    float GetStageLevel(int stage, const ModulationSourceData& data, int lane)
    {
        return GetStageLevels(stage, data).GetLane(lane & 3);
    }
    // The stage's level for all four lanes, from one read of the modulations.
    virtual Float4 GetStageLevels(int stage, const ModulationSourceData& data);
    // Whether a trigger start restarts a lane in Release or Finished.
    virtual bool CanRetriggerInRelease() const { return true; }
    // A segment completed.
    virtual void AdvanceStage(const ModulationSourceData& data, EGSubRateParams& params, int lane);
    // Slope (or the skipped stages) ended: Sustain, or Release when the key
    // is up already.
    virtual void EnterSustain(const ModulationSourceData& data, EGSubRateParams& params, int lane);
    // The release time (and the Idle and Finished times) after the offsets.
    virtual int AdjustReleaseTime(const ModulationSourceData& data, EGSubRateParams& params, int steps, int lane)
    {
        return steps;
    }
    // The lane's modulated "Start Level".
    virtual float GetStartLevel(const ModulationSourceData& data, int lane);
    // The lanes' modulated "Attack Level" (the attack level while the macro
    // modifiers apply), from one read of the modulations.
    virtual Float4 GetAttackLevels(const ModulationSourceData& data);
    float GetAttackLevel(const ModulationSourceData& data, int lane) { return GetAttackLevels(data).GetLane(lane & 3); }
    // Whether the Attack macro fades the attack time's modulation.
    virtual bool FadesAttackModulation() const { return false; }
    // Whether the macro modifiers apply.
    virtual bool UsesMacroModifiers() const { return GetUsedAsBuiltInCount() > 0; }

    // ----- Lane operations (audio side) -----
    void BeginSegment(EGSubRateParams& params, int stageTime, int length, int curve, int lane, float targetLevel);
    void EnterStage(const ModulationSourceData& data, EGSubRateParams& params, int group, int lane);
    // Stages 0 to 4 go into Release; later stages stay.
    void BeginRelease(const ModulationSourceData& data, EGSubRateParams& params, int lane);
    // Finished now, without a release segment: stage 6, finish stamp :=
    // block count + step interval, running off.
    void FinishLane(const ModulationSourceData& data, EGSubRateParams& params, int lane);
    // Finished, and the engine block count has passed the finish stamp.
    bool IsLaneFinished(const EGSubRateParams& params, int lane) const;
    // IsLaneFinished for the lanes of `laneBits` (bit l for lane l), from one
    // read of the block count: the bits of the finished ones.
    std::uint32_t GetFinishedLanes(const EGSubRateParams& params, std::uint32_t laneBits) const;

    // Whether the trigger lets the lane follow note-on and note-off: it has
    // no at-note-on switch, or the switch is on.
    bool IsAtNoteOnEffective();

    std::uint32_t GetUsedAsBuiltInCount() const { return mUsedAsBuiltIn.load(std::memory_order_relaxed); }

    // ----- Parameters -----
    IntParameter& GetStartLevelParameter() { return mStartLevel; }
    EGTimeParameter& GetTime(int group) { return mGroups[group & 3].time; }
    IntParameter& GetCurve(int group) { return mGroups[group & 3].curve; }
    // Attack Level, Break Level, Sustain Level, Release Level.
    IntParameter& GetLevel(int group) { return mGroups[group & 3].level; }
    const EGTimeParameterDescriptor& GetTimeDescriptor(int group) const
    {
        return (group & 3) == kReleaseGroup ? mReleaseTimeDescriptor : mTimeDescriptor;
    }
    bool HasBipolarLevels() const { return mBipolarLevels; }

protected:
    void ClearLaneState(EGSubRateParams& params, int lane) override { params.ClearLane(lane); }
    // Sets a parameter's value (DIRECT).
    static void SetDirect(IntParameter& parameter, int value);
    // round(seconds x steps per second) of this envelope.
    int StepsOf(double seconds) const { return mTimeDescriptor.StepsOf(seconds); }

private:
    struct Group {
        EGTimeParameter time;
        IntParameter curve;
        IntParameter level;
    };

    // The group whose time and level a stage uses: 1 Attack, 2 Decay, 3 and
    // 4 Slope, others Release.
    static int GroupOfStage(int stage);
    // The engine block count.
    std::uint32_t GetBlockCount() const;
    static bool HasMacroModifiers(const ModulationSourceData& data);
    int GetLaneCurve(const ModulationSourceData& data, int group, int lane);

    const bool mBipolarLevels;
    EGTimeParameterDescriptor mTimeDescriptor;
    EGTimeParameterDescriptor mReleaseTimeDescriptor;
    IntParameter mStartLevel;
    Group mGroups[4];
    std::atomic<std::uint32_t> mUsedAsBuiltIn{0};
};

} // namespace Quorvane
