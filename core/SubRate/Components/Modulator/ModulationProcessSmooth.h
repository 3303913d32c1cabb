#pragma once

#include <atomic>

#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcess.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessSmooth.pb.h"
#include "SubRate/Components/Modulator/AttackDecayTimeParameterDescriptor.h"
#include "SubRate/Components/Modulator/LaneSmoothing.h"
#include "SubRate/Components/Modulator/ModulationProcessWithMessage.h"

namespace Quorvane {

// The Smooth process's lane state: the smoothed value per lane, in double
// precision.
struct ModulationProcessSmoothSubRateParams final : ModulationProcessBaseSubRateParams {
    void CopyLane(int lane, const ModulationProcessBaseSubRateParams& source, int sourceLane) override;

    SmoothLanesState smoothed;
};

// A follower with separate rise ("Attack") and fall ("Decay") times in
// sub-rate steps: k = 1 - 2^(-4.6051702 / time), the exponent clamped to
// -127 .. 128 (a time of 0 passes the input at once). Per lane the attack
// coefficient applies where the input is at or above the smoothed value.
class ModulationProcessSmooth : public ModulationProcessWithMessage<ZarnProtocolMessage::ModulationProcessSmooth> {
public:
    // blocksPerStep is the processor's step interval.
    explicit ModulationProcessSmooth(int blocksPerStep = 1, const char* name = "Smooth");

    ModulationProcessType GetKind() const override { return ModulationProcessType::Smooth; }

    ModulationProcessBaseSubRateParams* CreateSubRateParams(void* memory) override;
    void StartLanes(const ModulationSourceData& data, ModulationProcessBaseSubRateParams& params, Float4 input,
                    Float4 laneMask) override;
    Float4 Process(const ModulationSourceData& data, ModulationProcessBaseSubRateParams& params, Float4 input) override;
    void WriteToProcessMessage(ZarnProtocolMessage::ModulationProcess& message) override;
    void ReadFromProcessMessage(const ZarnProtocolMessage::ModulationProcess& message) override;
    void WriteToMessage(ZarnProtocolMessage::ModulationProcessSmooth& message) override;
    void ReadFromMessage(const ZarnProtocolMessage::ModulationProcessSmooth& message) override;
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    IntParameter& GetAttack() { return mAttack; }
    IntParameter& GetDecay() { return mDecay; }
    const AttackDecayTimeParameterDescriptor& GetTimeDescriptor() const { return mTimeDescriptor; }
    float GetAttackCoefficient() const { return mAttackCoefficient.load(std::memory_order_relaxed); }
    float GetDecayCoefficient() const { return mDecayCoefficient.load(std::memory_order_relaxed); }

    // 1 - 2^(-4.6051702 / steps), the exponent clamped to -127 .. 128.
    static float Coefficient(int steps);

private:
    AttackDecayTimeParameterDescriptor mTimeDescriptor;
    IntParameter mAttack;
    IntParameter mDecay;
    std::atomic<float> mAttackCoefficient{1.0f};
    std::atomic<float> mDecayCoefficient{1.0f};
};

} // namespace Quorvane
