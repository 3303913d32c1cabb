#pragma once

#include "Storage/ParameterValue.h"

namespace ZarnProtocolMessage {
class ControlTaper;
}

namespace Quorvane {

// The part of a taper's curve that a control position fell into, from its
// lower end (value and position) to its upper end. Position-to-value
// conversions fill it so that quantisation knows how many values one
// movement of the control covers.
struct TaperSegment {
    ParameterValue lowerValue{std::int32_t{0}};
    float lowerPosition = 0.0f;
    ParameterValue upperValue{std::int32_t{0}};
    float upperPosition = 0.0f;
};

// How a control position from 0.0 (bottom of travel) to 1.0 (top) maps to a
// value of a descriptor and back, when the mapping is not linear over the
// descriptor's range. Tapers do not change after construction (ReadFromMessage
// is for building one); conversions are pure and safe from any thread.
class ParameterControlTaper {
public:
    virtual ~ParameterControlTaper() = default;

    // The form sent to clients inside a descriptor digest.
    virtual void WriteToMessage(ZarnProtocolMessage::ControlTaper& message) const = 0;
    virtual void ReadFromMessage(const ZarnProtocolMessage::ControlTaper& message) = 0;

    // Accepts any position: below the curve gives its first value, above it
    // its last. `segment` may be null.
    virtual ParameterValue ConvertControlPositionToValue(TaperSegment* segment, float position,
                                                         float detentScale) const = 0;
    // Values that are not ints count as 0.
    virtual float ConvertValueToControlPosition(const ParameterValue& value) const = 0;

    // Step sizes a moved control's value is brought to a multiple of. With
    // none, the descriptor picks 1, 5 or 10 times a power of ten itself.
    virtual bool HasQuantizationSteps() const { return false; }
    // The smallest step at or above `width` (value units per thousandth of
    // travel), the largest when all are below; 1 without steps.
    virtual int GetQuantizationStep(int width) const { return 1; }
};

} // namespace Quorvane
