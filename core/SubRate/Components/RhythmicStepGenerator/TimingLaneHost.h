#pragma once

namespace Quorvane {

class ModulationSourceData;
class RhythmicStepGeneratorDurationParameterDescriptor;
class RhythmicStepGeneratorMasterControl;
struct RhythmicStepGeneratorSubRateParams;

// What a timing lane asks of the step generator that owns it while it keeps
// time for a running sequence. The generator implements it and hands itself
// to its timing lane (TimingLane::SetHost); a lane without a host keeps
// time alone with these defaults: gate 100 percent, no master, gate steps
// held without end, no other lanes to tell.
//
// Every operation but TimingModeChanged runs on the sub-rate side,
// one voice vector at a time, without lock, allocation or system call.
class TimingLaneHost {
public:
    virtual ~TimingLaneHost() = default;

    // The gate length of the current step in percent, 0 .. 100 (the Gate
    // lane's value; 100 without one).
    virtual int GetGatePercent(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
    {
        return 100;
    }
    // "Use Master": the master countdown restarts every lane when it runs
    // out.
    virtual bool UsesMaster() const { return false; }
    // The master control whose duration the countdown counts; null for none.
    virtual const RhythmicStepGeneratorMasterControl* GetMasterControl() const { return nullptr; }
    // The countdown ran out: every lane of the state starts again together.
    virtual void MasterResync(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
    {
    }
    // The master sequence record moves one step with the timing lane.
    virtual void ChooseMasterStep(const ModulationSourceData* voices, int lane,
                                  RhythmicStepGeneratorSubRateParams& state)
    {
    }
    // The timing lane made a new step current: the value lanes advance.
    virtual void OnStepChanged(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
    {
    }
    // The gate of the current step ended below 100 percent: GateEnd on
    // every value lane.
    virtual void GateEnd(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) {}
    // Whether a "Gate" step whose time is up holds the sequence on it.
    // `nextIsSame`: the step after it would be that same step. The default
    // holds without end (the step sequencers); the wave sequencer holds
    // while its note is not released, or while nextIsSame.
    virtual bool HoldsGateStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                               bool nextIsSame)
    {
        return true;
    }
    // The master state a starting state aligns its first step to: one of
    // another generator that is running for another note; null for none.
    virtual RhythmicStepGeneratorSubRateParams* GetSyncMasterState(RhythmicStepGeneratorSubRateParams& state)
    {
        return nullptr;
    }
    // Control side: the lane's "Mode" changed (the master control's
    // duration parameters follow it).
    virtual void TimingModeChanged(bool tempoMode) {}
    // The first step waits `delay` ticks for the master (the sample lane
    // holds its start back by as much).
    virtual void OnStartDelay(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                              double delay)
    {
    }
};

} // namespace Quorvane
