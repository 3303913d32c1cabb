#pragma once

#include <string>

#include "Database/DatabaseObject.h"
#include "Parameter/IntParameter.h"
#include "Parameter/StringParameter.h"
#include "Parameter/Catalogue/RhythmicStepGeneratorDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneWithStepList.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLaneHost.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLaneState.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingStepList.h"

namespace Quorvane {

// The lane that keeps time for a step generator: for one running sequence
// it decides when the current step ends and which step follows, how long
// the step's gate lasts, how the crossfade from the outgoing to the
// incoming step runs, and how far the master countdown has run. Value
// lanes never keep time themselves; the generator (the lane's host,
// TimingLaneHost) tells them of step changes and gate ends.
//
// Time runs by "Mode": Tempo counts clock ticks (24 to the quarter note) of
// the note's sounding-slot clock (ReadTimingLaneClock), Time counts
// control blocks (750 a second, one a pass).
//
// Children, in order: "Sequence Control" (state index 7), "Step List"
// (TimingStepList, at most 64 steps), "Name" ("Timing Lane"), "Mode"
// (Time, Tempo; Tempo), "Swing" (-300 .. 300 %, 0), "Swing Resolution"
// (8 note values, "1/8"), "XFade Type" (Off, Time, Tempo; Time), "Speed"
// (1 .. 10000 hundredths, 100), "Speed Ratio" (11 ratios, "Normal").
// "Swing", "Swing Resolution" and "Speed Ratio" are enabled in Tempo mode,
// "Speed" in Time mode.
//
// Per-voice timing lives in the state's `timing` (TimingLaneState) next
// to its record 7. Lengths: Tempo mode "Duration Note" × its multiplier in
// ticks, divided by the "Speed Ratio" factor; Time mode "Duration Time" in
// blocks divided by "Speed" ÷ 100. Probability skips of the step after the
// current one (at most two in a row) lengthen the current step. Swing
// lengthens a step whose end falls on an odd multiple of the resolution
// (its end rounded to the nearest whole tick) by swing × resolution ÷ 300
// ticks and shortens the next by as much, no step below 1 tick. Each
// crossfade is centred on the boundary of two steps: half is taken from
// the step before, half from the step after; it is limited to 2 × the
// shorter step − 12 blocks and ends at exactly outgoing 0, incoming 1.
//
// A clock that stands still (no ticks per block) converts nothing: lengths
// stay as they were and the gate progress holds. A step list shrunk under a
// playing note goes on from the last step of the shortened list.
//
// Stored as TimingLane (data type 14, version 0): name, copy identity,
// steps, mode, swing, swing resolution, XFade type, speed (factor) and
// speed ratio always, then the sequence control. Reading: an absent mode,
// swing, swing resolution or XFade type reads the stored value 0 ("Time",
// 0 %, "1/4", "Off"); an absent speed keeps the current "Speed"; an absent
// speed ratio reads "Normal"; steps (at most 64) replace the lane's; the
// sequence control last.
//
// Threads: parameters and storage on the control side; every per-voice
// operation on the sub-rate side, without lock, allocation or system call.
class TimingLane
    : public DatabaseObject<RhythmicStepGeneratorLaneWithStepList<TimingStepList, ZarnProtocolMessage::TimingLane>> {
    using Base =
        DatabaseObject<RhythmicStepGeneratorLaneWithStepList<TimingStepList, ZarnProtocolMessage::TimingLane>>;

public:
    using Message = ZarnProtocolMessage::TimingLane;
    using SpeedScaleParameterDescriptor = TimingLaneSpeedScaleParameterDescriptor;
    using SpeedScaleParameterIntensity = TimingLaneSpeedScaleParameterIntensity;

    static constexpr int kStateIndex = 7;
    enum Mode : int {
        kTimeMode = 0,
        kTempoMode = 1,
    };
    enum XFadeType : int {
        kXFadeOff = 0,
        kXFadeTime = 1,
        kXFadeTempo = 2,
    };
    static constexpr int kDefaultSwingResolution = 5;
    static constexpr int kDefaultSpeed = 100;
    static constexpr int kNormalSpeedRatio = 5;
    static constexpr float kGateReleaseFactor = 0.67f;
    static constexpr float kGateReleaseStep = 0.34f;

    // The factor of each "Speed Ratio" entry, and the ticks of each "Swing
    // Resolution" entry.
    static double GetSpeedRatioFactor(int ratio);
    static int GetSwingResolutionTicks(int resolution);

    explicit TimingLane(const char* name = "Timing Lane", bool loopOnly = false);

    // The generator that owns the lane (null: the host's defaults). Control
    // side, before the lane runs.
    void SetHost(TimingLaneHost* host) { mHost = host != nullptr ? host : &mNoHost; }
    TimingLaneHost& GetHost() const { return *mHost; }
    // The descriptor of every step's "Duration Time" (the generator's step
    // time: 10 s, or 60 s in the classic vector envelope). Control side.
    void SetStepDurationDescriptor(const RhythmicStepGeneratorDurationParameterDescriptor& descriptor);
    const RhythmicStepGeneratorDurationParameterDescriptor& GetStepDurationDescriptor() const
    {
        return *mStepDurationDescriptor;
    }

    int GetStorageVersion() override { return Message::CURRENT_VERSION; }
    const int* GetDatabaseTypes() override;

    // ----- Lane operations. -----

    // "Timing Lane ".
    std::string GetLaneName() const override { return "Timing Lane "; }
    // Once per note (while the timing record is not started): the timing
    // state cleared, the note-on cursor, and the list's StartSequence on
    // the timing record.
    void ResetSequence(const ModulationSourceData* voices, int lane,
                       RhythmicStepGeneratorSubRateParams& state) override;
    // Starts the sequence: master countdown, clock start, the current step
    // (mapped) made current, its gate started. Returns the step as played.
    int StartLane(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                  bool restart, int handedOn) override;
    // No action.
    void CopyFromMaster(const ModulationSourceData* voices, int lane,
                        RhythmicStepGeneratorSubRateParams& state) override
    {
    }
    void ProcessBlock(const ModulationSourceData* voices, int lane,
                      RhythmicStepGeneratorSubRateParams& state) override
    {
        ProcessStepTiming(voices, lane, state);
    }
    // GoToStep on the current step after the step map.
    void ApplyStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) override;

    // ----- Own operations (sub-rate side). -----

    // One control-rate pass; returns the current step's type (TimingStep::
    // StepType).
    int ProcessStepTiming(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state);
    // Makes step `step` (as played) current: look-ahead, swing, the step's
    // timing and the crossfade into it, the master alignment when `sync`.
    void GoToStep(int step, const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                  bool sync);
    // gate length = gate remaining = gate percent × step remaining ÷ 100.
    void StartStepGate(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state);
    // The current step is a "Gate" step and the host holds it.
    bool IsHeldAtGateStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state);
    // The step playing (after the step map) is a "Rest" step.
    bool IsRestStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state);
    // The same for the unmapped current step, after making sure the timing
    // sequence was reset for the state.
    bool IsCurrentStepRest(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state);
    // Tempo: the "Speed Ratio" factor; Time: "Speed" ÷ 100 within 0.01 ..
    // 100; for the voice lane with the modulations.
    double GetSpeedFactor(const ModulationSourceData* voices, int lane) const;
    // The step's ticks (Tempo) or blocks (Time), no speed factor; 0 for a
    // missing step.
    double GetNominalLength(int step, const ModulationSourceData* voices, int lane);
    bool IsTempoMode() const { return mMode.GetIntValue() == kTempoMode; }

    static TimingLaneState& GetTimingState(RhythmicStepGeneratorSubRateParams& state);

    // ----- Control side. -----

    // Parameter enablement for `mode` (the lane's and every step's).
    void SetMode(int mode);
    void RefreshStepEnablement();
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    void WriteToMessage(Message& message) const;
    void ReadFromMessage(const Message& message);
    void Store(Message& message) const override { WriteToMessage(message); }
    void Recall(const Message& message) override { ReadFromMessage(message); }

    StringParameter& GetNameParameter() { return mName; }
    IntParameter& GetMode() { return mMode; }
    IntParameter& GetSwing() { return mSwing; }
    IntParameter& GetSwingResolution() { return mSwingResolution; }
    IntParameter& GetXFadeType() { return mXFadeType; }
    IntParameter& GetSpeed() { return mSpeed; }
    IntParameter& GetSpeedRatio() { return mSpeedRatio; }

private:
    TimingStep* StepAt(int index) { return GetSteps().GetStepAt(index); }
    int StepType(int index);
    // StepType of the step at hand (a null step is a Note step).
    static int StepTypeOf(const TimingStep* step);
    // The swing of the step starting now (Tempo mode): moves the state's
    // swing carry into its offset and, on an off-beat end, sets both anew.
    void ApplySwing(TimingLaneState& timing, double length, double nextLength, double carry, double ticksPerBlock,
                    const ModulationSourceData* voices, int lane);
    void CacheDurationKeys(TimingLaneState& timing, int step);
    bool DurationKeysChanged(const TimingLaneState& timing, TimingStep* step);
    void FinishStepChange(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state);

    TimingLaneHost mNoHost;
    TimingLaneHost* mHost = &mNoHost;
    const RhythmicStepGeneratorDurationParameterDescriptor* mStepDurationDescriptor;
    StringParameter mName;
    IntParameter mMode;
    IntParameter mSwing;
    IntParameter mSwingResolution;
    IntParameter mXFadeType;
    IntParameter mSpeed;
    IntParameter mSpeedRatio;
};

} // namespace Quorvane
