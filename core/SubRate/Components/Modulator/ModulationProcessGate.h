#pragma once

#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcess.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessGate.pb.h"
#include "Parameter/BoolParameter.h"
#include "SubRate/Components/Modulator/ModulationProcessWithMessage.h"
#include "SubRate/Modulation/ModulationSourceSelector.h"

namespace Quorvane {

class ModulationContext;

// The Gate process's lane state: the control value captured at each lane
// start.
struct ModulationProcessGateSubRateParams final : ModulationProcessBaseSubRateParams {
    void CopyLane(int lane, const ModulationProcessBaseSubRateParams& source, int sourceLane) override;

    alignas(16) float captured[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// Compares a control value (the control source, or the process input) with
// a threshold and puts out, per lane, the "above" output where the control
// is at or above it and the "below" output elsewhere; each output is a
// fixed value, a source's value or the process input. With "Control at
// Note-On Only" the control value captured at the lane's start is used.
class ModulationProcessGate : public ModulationProcessWithMessage<ZarnProtocolMessage::ModulationProcessGate> {
public:
    enum ControlSourceMode : int { ControlSource = 0, ProcessInput = 1 };
    enum OutputMode : int { FixedValue = 0, SourceValue = 1, ProcessInputValue = 2 };

    explicit ModulationProcessGate(ModulationContext* context, const char* name = "Gate");

    ModulationProcessType GetKind() const override { return ModulationProcessType::Gate; }

    ModulationProcessBaseSubRateParams* CreateSubRateParams(void* memory) override;
    void StartLanes(const ModulationSourceData& data, ModulationProcessBaseSubRateParams& params, Float4 input,
                    Float4 laneMask) override;
    Float4 Process(const ModulationSourceData& data, ModulationProcessBaseSubRateParams& params, Float4 input) override;
    bool UsesVoiceSource() const override;
    void WriteToProcessMessage(ZarnProtocolMessage::ModulationProcess& message) override;
    void ReadFromProcessMessage(const ZarnProtocolMessage::ModulationProcess& message) override;
    void WriteToMessage(ZarnProtocolMessage::ModulationProcessGate& message) override;
    void ReadFromMessage(const ZarnProtocolMessage::ModulationProcessGate& message) override;

    ModulationSourceSelector& GetControlSource() { return mControlSource; }
    BoolParameter& GetControlAtNoteOnOnly() { return mControlAtNoteOnOnly; }
    IntParameter& GetControlSourceMode() { return mControlSourceMode; }
    IntParameter& GetThreshold() { return mThreshold; }
    IntParameter& GetBelowMode() { return mBelowMode; }
    ModulationSourceSelector& GetBelowSource() { return mBelowSource; }
    IntParameter& GetBelowValue() { return mBelowValue; }
    IntParameter& GetAboveMode() { return mAboveMode; }
    ModulationSourceSelector& GetAboveSource() { return mAboveSource; }
    IntParameter& GetAboveValue() { return mAboveValue; }

private:
    Float4 ControlValue(const ModulationSourceData& data, Float4 input);
    Float4 Output(const ModulationSourceData& data, const IntParameter& mode, ModulationSourceSelector& source,
                  const IntParameter& value, Float4 input);

    ModulationSourceSelector mControlSource;
    BoolParameter mControlAtNoteOnOnly;
    IntParameter mControlSourceMode;
    IntParameter mThreshold;
    IntParameter mBelowMode;
    ModulationSourceSelector mBelowSource;
    IntParameter mBelowValue;
    IntParameter mAboveMode;
    ModulationSourceSelector mAboveSource;
    IntParameter mAboveValue;
};

} // namespace Quorvane
