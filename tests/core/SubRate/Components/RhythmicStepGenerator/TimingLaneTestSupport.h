#pragma once

// A timing lane with a host that records what the lane asked of it, a
// per-voice state and the engine's slot clock, driven pass by pass.

#include <cstdint>
#include <functional>
#include <vector>

#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "SequenceTestSupport.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorMasterControl.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"

namespace Quorvane::Testing {

class RecordingTimingHost : public TimingLaneHost {
public:
    int GetGatePercent(const ModulationSourceData*, int, RhythmicStepGeneratorSubRateParams&) override
    {
        return gatePercent;
    }
    bool UsesMaster() const override { return usesMaster; }
    const RhythmicStepGeneratorMasterControl* GetMasterControl() const override { return master; }
    void MasterResync(const ModulationSourceData*, int, RhythmicStepGeneratorSubRateParams& state) override
    {
        ++resyncs;
        if (onResync)
            onResync(state);
    }
    void ChooseMasterStep(const ModulationSourceData*, int, RhythmicStepGeneratorSubRateParams&) override
    {
        ++masterSteps;
    }
    void OnStepChanged(const ModulationSourceData*, int, RhythmicStepGeneratorSubRateParams&) override
    {
        if (changes.size() < changes.capacity())
            changes.push_back(pass);
    }
    void GateEnd(const ModulationSourceData*, int, RhythmicStepGeneratorSubRateParams&) override
    {
        if (gateEnds.size() < gateEnds.capacity())
            gateEnds.push_back(pass);
    }
    bool HoldsGateStep(const ModulationSourceData*, int, RhythmicStepGeneratorSubRateParams&, bool) override
    {
        return holdsGateSteps;
    }
    RhythmicStepGeneratorSubRateParams* GetSyncMasterState(RhythmicStepGeneratorSubRateParams&) override
    {
        return syncMaster;
    }
    void OnStartDelay(const ModulationSourceData*, int, RhythmicStepGeneratorSubRateParams&, double delay) override
    {
        startDelay = delay;
    }

    int gatePercent = 100;
    bool usesMaster = false;
    bool holdsGateSteps = true;
    const RhythmicStepGeneratorMasterControl* master = nullptr;
    RhythmicStepGeneratorSubRateParams* syncMaster = nullptr;
    int resyncs = 0;
    // What a resynchronisation does beyond being counted (the generator's
    // restarts the sequences); nothing when empty.
    std::function<void(RhythmicStepGeneratorSubRateParams&)> onResync;
    int masterSteps = 0;
    double startDelay = -1.0;
    // The pass at which each step change and gate end came.
    int pass = 0;
    std::vector<int> changes = Room();
    std::vector<int> gateEnds = Room();

private:
    static std::vector<int> Room()
    {
        std::vector<int> room;
        room.reserve(512);
        return room;
    }
};

class TimingLaneFixture {
public:
    TimingLaneFixture()
    {
        lane.SetHost(&host);
        state.RandomSeed() = 12345u;
    }

    // `count` steps played forward without end; every step "Note".
    void Build(int count, int mode, int crossfadeType = TimingLane::kXFadeOff)
    {
        SetParameter(lane.GetMode(), mode);
        SetParameter(lane.GetXFadeType(), crossfadeType);
        lane.GetStepList()->CreateChildObjectsDirectly(0, count);
        SequenceControl& control = lane.GetSequenceControl();
        SetIndex(control.GetEndStepIndex(), count - 1);
        SetIndex(&control.GetLoopEndStepIndex(), count - 1);
        SetParameter(control.GetLoopRepeatCount(), SequenceControl::kEndlessRepeatCount);
    }
    TimingStep& Step(int index) { return *lane.GetSteps().GetStepAt(index); }
    // The slot clock: position and advance in ticks.
    void SetClock(double position, double advance)
    {
        mPosition = position;
        mAdvance = advance;
        WriteClock();
    }
    // A note's start (the timing reset, then the lane), or a restart of the
    // lane alone.
    void Start(bool restart = false)
    {
        if (!restart)
            lane.ResetSequence(nullptr, 0, state);
        lane.StartLane(nullptr, 0, state, restart, 0);
    }
    // One block: the clock moves on by its advance, then the pass.
    int Pass()
    {
        ++host.pass;
        mPosition += mAdvance;
        WriteClock();
        return lane.ProcessStepTiming(nullptr, 0, state);
    }
    void Passes(int count)
    {
        for (int i = 0; i < count; ++i)
            Pass();
    }
    TimingLaneState& Timing() { return state.timing; }
    int Sounding() { return state.timing.soundingStep; }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    EngineBlockSchedule& schedule = mContext.GetComponents().Emplace<EngineBlockSchedule>(mContext);
    RhythmicStepGeneratorStepListMapPool pool;
    RhythmicStepGeneratorSubRateParams state{&pool, RhythmicStepGeneratorSubRateParams::kWaveSequencerKind};
    RecordingTimingHost host;
    TimingLane lane;

private:
    void WriteClock()
    {
        auto& clocks = const_cast<SoundingSlotClocks&>(schedule.GetSlotClocks());
        const auto position = static_cast<std::int64_t>(mPosition * 4294967296.0);
        const auto advance = static_cast<std::int64_t>(mAdvance * 4294967296.0);
        clocks.Set(0, position, advance);
        clocks.Set(1, position, advance);
    }

    double mPosition = 0.0;
    double mAdvance = 0.0;
};

} // namespace Quorvane::Testing
