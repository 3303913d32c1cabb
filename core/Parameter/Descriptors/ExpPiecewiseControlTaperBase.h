#pragma once

#include "Parameter/Descriptors/PiecewiseLinearParameterControlTaper.h"

namespace Quorvane {

class ParameterDescriptor;

// A taper that follows an exponential curve between the descriptor's ends,
// shifted by one displayed unit so that it passes through zero, through 5
// break points (0, 0.25, 0.5, 0.75, 1) or, for a range through zero, 9 (the
// zero at the position a linear scale would give it, three points on each
// side). The points are computed once, at construction, with no detents and
// no quantisation steps.
//
// `low` and `high` are the descriptor's range in displayed units (stored
// units ÷ scale); the descriptor must answer its minimum and maximum value
// already. The curve constant is kept but does not shape the points.
class ExpPiecewiseControlTaperBase : public PiecewiseLinearParameterControlTaper {
public:
    ExpPiecewiseControlTaperBase(const ParameterDescriptor* descriptor, int scale, float low, float high, float curve);

    float GetCurve() const { return mCurve; }

private:
    float mCurve;
};

} // namespace Quorvane
