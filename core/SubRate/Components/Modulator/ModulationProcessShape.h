/*
 * Declares a stateless waveshaping process with two curve types.
 */
#pragma once

#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcess.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessShape.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessWithMessage.h"

namespace Quorvane {

// Bends the input: "Symmetric" x (1 - v + v |x|), "Asymmetric"
// x + (1 - x^2) v / 2, with v = "Shape" (-100 % to +100 %, default 0).
class ModulationProcessShape : public ModulationProcessWithMessage<ZarnProtocolMessage::ModulationProcessShape> {
public:
    // ReadFromMessage takes the stored mode number directly, so these values have to stay equal to
    // those of the message's enum.
    enum Mode : int { Symmetric = 0, Asymmetric = 1 };

    explicit ModulationProcessShape(const char* name = "Shape");

    ModulationProcessType GetKind() const override { return ModulationProcessType::Shape; }

    // A negative v bends the other way: Symmetric with v = -1 turns 0.5 into 0.5 x (2 - 0.5) =
    // 0.75. The input is not clamped, so values beyond -1 .. 1 follow the formula further out:
    // Symmetric with v = 1 turns 2 into 4.
    Float4 Process(const ModulationSourceData& data, ModulationProcessBaseSubRateParams& params, Float4 input) override;
    void WriteToProcessMessage(ZarnProtocolMessage::ModulationProcess& message) override;
    void ReadFromProcessMessage(const ZarnProtocolMessage::ModulationProcess& message) override;
    void WriteToMessage(ZarnProtocolMessage::ModulationProcessShape& message) override;
    void ReadFromMessage(const ZarnProtocolMessage::ModulationProcessShape& message) override;

    IntParameter& GetShape() { return mShape; }
    IntParameter& GetMode() { return mMode; }

private:
    IntParameter mShape;
    IntParameter mMode;
};

} // namespace Quorvane
