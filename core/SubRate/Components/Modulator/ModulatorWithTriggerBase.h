#pragma once

#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/Voice.h"
#include "SubRate/Components/Modulator/ModulatorBase.h"
#include "SubRate/Components/Modulator/ModulatorTrigger.h"

namespace Quorvane {

// The params block of a triggered model: the base block and the trigger's
// lane state. Models extend it.
struct ModulatorWithTriggerBaseSubRateParams : ModulatorBaseSubRateParams {
    void CopyLane(int lane, const ModulatorBaseSubRateParams& source, int sourceLane) override
    {
        ModulatorBaseSubRateParams::CopyLane(lane, source, sourceLane);
        trigger.CopyLane(lane, static_cast<const ModulatorWithTriggerBaseSubRateParams&>(source).trigger, sourceLane);
    }

    ModulatorTriggerState trigger;

protected:
    ~ModulatorWithTriggerBaseSubRateParams() = default;
};

// A model that starts on a trigger: it owns a ModulatorTrigger, its first
// child (named "Trigger" unless the model names it otherwise). P is the
// model's params block, derived from ModulatorWithTriggerBaseSubRateParams.
//
// RestartLane and StartLanes follow one pattern here: restarting clears the
// lane's outputs and the model's own lane state (ClearLaneState), resets
// the trigger's lane and starts the lane when the trigger holds; taking
// over another lane resets the trigger's lane and continues from the other
// lane when the trigger holds. Audio side.
template <class P>
class ModulatorWithTriggerBase : public ModulatorBase {
public:
    ModulatorWithTriggerBase(const char* typeName, ModulationContext* context, int stepInterval, bool atNoteOnOption,
                             const char* triggerName = "Trigger")
        : ModulatorBase(typeName, context, stepInterval), mTrigger(context, triggerName, atNoteOnOption)
    {
        AddChildObject(&mTrigger);
    }

    void RestartLane(const ModulationSourceData& data, ModulatorBaseSubRateParams& params, int lane) override
    {
        P& block = static_cast<P&>(params);
        block.ClearLaneOutputs(lane);
        ClearLaneState(block, lane);
        mTrigger.InitializeVoice(data, block.trigger, lane);
        if (mTrigger.IsTriggerHeld(data, block.trigger, lane))
            StartLane(data, block, lane);
    }

    void StartLanes(Voice& voice, ModulatorBaseSubRateParams& params, ModulatorBaseSubRateParams& other,
                    int otherLane) override
    {
        SoundingVoiceVector* vector = voice.GetVector();
        if (vector == nullptr)
            return;
        P& block = static_cast<P&>(params);
        const int lane = voice.GetVectorLane();
        mTrigger.InitializeVoice(*vector, block.trigger, lane);
        if (mTrigger.IsTriggerHeld(*vector, block.trigger, lane))
            ContinueLaneFrom(*vector, block, lane, static_cast<P&>(other), otherLane);
    }

    // Starts the lane now (the model's note-on work).
    virtual void StartLane(const ModulationSourceData& data, P& params, int lane) {}
    // Continues the lane from another lane's state.
    virtual void ContinueLaneFrom(const ModulationSourceData& data, P& params, int lane, P& other, int otherLane)
    {
        params.CopyLane(lane, other, otherLane);
    }

    ModulatorTrigger& GetTrigger() { return mTrigger; }

protected:
    // Clears the model's own state of one lane (the outputs are cleared
    // already).
    virtual void ClearLaneState(P& params, int lane) {}

private:
    ModulatorTrigger mTrigger;
};

} // namespace Quorvane
