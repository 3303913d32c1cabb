#pragma once

#include "Parameter/DiscreteRange.h"
#include "Parameter/IntParameter.h"

namespace ZarnProtocolMessage {
class SlopedDiscreteRange;
} // namespace ZarnProtocolMessage

namespace Quorvane {

// A DiscreteRange with a fade at each end (a key or velocity zone). A slope
// is the length of the fade in the range's units; a slope start is where the
// full level begins (bottom) or ends (top). The curve types are 0 "Linear"
// and 1 "Exponential".
//
// Without slope-start mode the group keeps the fades inside the range: a
// slope never exceeds maximum − minimum, the two slopes together never
// exceed it either (the one not being edited gives way), and the slope
// starts follow as minimum + minimum slope and maximum − maximum slope.
// With slope-start mode (the velocity zones of multisample sets) the slopes
// and slope starts are independent values and the slope starts are enabled.
//
// Children, in order: minimum, maximum, minimum slope, maximum slope,
// minimum slope start, maximum slope start, minimum curve type, maximum
// curve type (added by AddValueParameters).
class SlopedDiscreteRange : public DiscreteRange {
public:
    explicit SlopedDiscreteRange(const char* name = "") : DiscreteRange(name) {}

    void ConstrainLinkedValue(Object* child, ParameterValue& newValue) override;
    void LinkedValueChanged(Object* child) override;

    // The DiscreteRange reset, then the six other children := 0.
    void ResetToDescriptorRange() override;
    using DiscreteRange::Recall;
    // The DiscreteRange recall, then the six other children := 0.
    void Recall(const ZarnProtocolMessage::DiscreteRange& message) override;
    // All eight values (and modulations) with linking off; an absent range
    // gives the descriptor's limits, an absent slope field value 0.
    void Recall(const ZarnProtocolMessage::SlopedDiscreteRange& message);
    // All eight values, created in the message; curve types as Curve numbers.
    void Store(ZarnProtocolMessage::SlopedDiscreteRange& message);

    // Appends the eight children: the range's two values with
    // `rangeDescriptor`, the slopes with `slopeDescriptor`, the slope starts
    // with `slopeStartDescriptor` (the dummy for null; disabled unless
    // `slopeStartMode`), the curve types with the shared curve-type
    // descriptor, all but the range's values at 0. Names are not copied.
    void AddValueParameters(const char* minName, const char* maxName, ParameterDescriptor* rangeDescriptor,
                            const char* minSlopeName, const char* maxSlopeName, const char* minSlopeStartName,
                            const char* maxSlopeStartName, const char* minCurveName, const char* maxCurveName,
                            ParameterDescriptor* slopeDescriptor, bool slopeStartMode,
                            ParameterDescriptor* slopeStartDescriptor);

    // The weight, 0 to 1, with which `position` (a key or velocity) plays in
    // the zone; 0 outside it. Ramps count both end points: minimum 0 and
    // minimum slope 3 give 0.25, 0.5, 0.75 and 1 at positions 0 to 3.
    float GetValueAt(int position);

    LinkedValueObject& GetMinimumSlope() { return mMinimumSlope; }
    LinkedValueObject& GetMaximumSlope() { return mMaximumSlope; }
    LinkedValueObject& GetMinimumSlopeStart() { return mMinimumSlopeStart; }
    LinkedValueObject& GetMaximumSlopeStart() { return mMaximumSlopeStart; }
    IntParameter& GetMinimumCurveType() { return mMinimumCurveType; }
    IntParameter& GetMaximumCurveType() { return mMaximumCurveType; }
    bool IsSlopeStartMode() const { return mSlopeStartMode; }

private:
    void ZeroSlopes();
    void FitMaximumSlope(int width);
    void FitMinimumSlope(int width);

    LinkedValueObject mMinimumSlope;
    LinkedValueObject mMaximumSlope;
    LinkedValueObject mMinimumSlopeStart;
    LinkedValueObject mMaximumSlopeStart;
    IntParameter mMinimumCurveType;
    IntParameter mMaximumCurveType;
    bool mSlopeStartMode = false;
};

} // namespace Quorvane
