/*
 * Keeps the fades at both ends of a range consistent with its width and computes the weight of a
 * position. Outside slope-start mode, ConstrainLinkedValue caps a slope at the width, and
 * LinkedValueChanged then shrinks the opposite slope and derives the slope starts. In slope-start
 * mode neither touches the slopes or their starts. Recalling and zeroing these values run with
 * linking off, so that the rules do not alter them one by one.
 */
#include "Parameter/SlopedDiscreteRange.h"

#include <cmath>

#include "Parameter/Descriptors/ParameterDescriptorCurveType.h"
#include "Parameter/ParameterValue.pb.h"
#include "Parameter/SlopedDiscreteRange.pb.h"

namespace Quorvane {

namespace {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Maps a linear fraction to a weight. Type 1 follows the first quarter of a sine, so 0 and 1 stay
// put while 0.5 becomes about 0.71; other types stay linear.
float Shape(float fraction, int curveType)
{
    // pi/2 in single precision.
    constexpr float kHalfPi = 1.5707964f;
    return curveType == 1 ? std::sin(fraction * kHalfPi) : fraction;
}

} // namespace

void SlopedDiscreteRange::ConstrainLinkedValue(Object* child, ParameterValue& newValue)
{
    if (child == &mMinimumSlope || child == &mMaximumSlope) {
        if (mSlopeStartMode)
            return;
        // With minimum 20 and maximum 60 the width is 40, so a new slope of 50 is cut to 40.
        const int width = mMaximum.GetIntValue() - mMinimum.GetIntValue();
        if (newValue.GetType() == ParameterValue::INT) {
            if (newValue.GetAsInt() > width)
                newValue = Int(width);
        } else if (width < 0) {
            newValue = Int(width);
        }
        return;
    }
    DiscreteRange::ConstrainLinkedValue(child, newValue);
}

void SlopedDiscreteRange::FitMaximumSlope(int width)
{
    const int minimumSlope = mMinimumSlope.GetIntValue();
    // The minimum slope is kept and the maximum slope gives way. With width 40 and slopes 30 and
    // 20, the sum 50 is too long and the maximum slope becomes 10; a minimum slope above the width
    // would leave it 0.
    if (width < minimumSlope + mMaximumSlope.GetIntValue()) {
        const int fitted = width - minimumSlope;
        mMaximumSlope.SetValue(Int(fitted < 0 ? 0 : fitted), DIRECT);
    }
}

void SlopedDiscreteRange::FitMinimumSlope(int width)
{
    const int maximumSlope = mMaximumSlope.GetIntValue();
    if (width < mMinimumSlope.GetIntValue() + maximumSlope) {
        const int fitted = width - maximumSlope;
        mMinimumSlope.SetValue(Int(fitted < 0 ? 0 : fitted), DIRECT);
    }
}

void SlopedDiscreteRange::LinkedValueChanged(Object* child)
{
    // The slope starts are independent values in this mode and must not be overwritten below.
    if (mSlopeStartMode)
        return;
    // Each setting below comes back through the constraint and change rules
    // (linking stays on); the width is read afresh for every fit.
    auto width = [this] { return mMaximum.GetIntValue() - mMinimum.GetIntValue(); };
    // An edited slope is kept and the other one shrinks. When a limit moves, the slope at the far
    // end gives way first and the near one only if that is not enough: a minimum moved so that the
    // width is 5, with slopes 6 and 8, leaves 5 and 0. A fit does nothing once the sum is within
    // the width, which ends the nested calls.
    if (child == &mMinimumSlope) {
        FitMaximumSlope(width());
    } else if (child == &mMaximumSlope) {
        FitMinimumSlope(width());
    } else if (child == &mMinimum) {
        FitMaximumSlope(width());
        FitMinimumSlope(width());
    } else if (child == &mMaximum) {
        FitMinimumSlope(width());
        FitMaximumSlope(width());
    }
    // Runs whichever child changed, so a slope start set alone returns to its derived value.
    // Minimum 20 with slope 5 gives 25, and maximum 60 with slope 10 gives 50.
    mMinimumSlopeStart.SetValue(Int(mMinimum.GetIntValue() + mMinimumSlope.GetIntValue()), DIRECT);
    mMaximumSlopeStart.SetValue(Int(mMaximum.GetIntValue() - mMaximumSlope.GetIntValue()), DIRECT);
}

void SlopedDiscreteRange::ZeroSlopes()
{
    // With linking on, outside slope-start mode, the change rules would put the slope starts back
    // to the minimum and maximum instead of leaving them at 0.
    UnlinkedScope unlinked(*this);
    const ParameterValue zero = Int(0);
    mMinimumSlope.SetValue(zero, DIRECT);
    mMaximumSlope.SetValue(zero, DIRECT);
    mMinimumSlopeStart.SetValue(zero, DIRECT);
    mMaximumSlopeStart.SetValue(zero, DIRECT);
    mMinimumCurveType.SetValue(zero, DIRECT);
    mMaximumCurveType.SetValue(zero, DIRECT);
}

void SlopedDiscreteRange::ResetToDescriptorRange()
{
    DiscreteRange::ResetToDescriptorRange();
    ZeroSlopes();
}

void SlopedDiscreteRange::Recall(const ZarnProtocolMessage::DiscreteRange& message)
{
    DiscreteRange::Recall(message);
    // The plain range message has no slope fields, so without this the fades of the previous range
    // would remain.
    ZeroSlopes();
}

void SlopedDiscreteRange::Recall(const ZarnProtocolMessage::SlopedDiscreteRange& message)
{
    DiscreteRange::Recall(message.range());
    // From here on, each value is taken as stored. With linking on, a slope could be cut to the
    // width and the recalled slope starts replaced by derived ones.
    UnlinkedScope unlinked(*this);
    mMinimumSlope.RecallValue(message.min_slope());
    mMaximumSlope.RecallValue(message.max_slope());
    mMinimumCurveType.RecallValue(message.min_curve_type());
    mMaximumCurveType.RecallValue(message.max_curve_type());
    mMinimumSlopeStart.RecallValue(message.min_slope_start());
    mMaximumSlopeStart.RecallValue(message.max_slope_start());
}

void SlopedDiscreteRange::Store(ZarnProtocolMessage::SlopedDiscreteRange& message)
{
    DiscreteRange::Store(*message.mutable_range());
    mMinimumSlope.StoreValue(*message.mutable_min_slope());
    mMaximumSlope.StoreValue(*message.mutable_max_slope());
    mMinimumCurveType.StoreValue(*message.mutable_min_curve_type());
    mMaximumCurveType.StoreValue(*message.mutable_max_curve_type());
    mMinimumSlopeStart.StoreValue(*message.mutable_min_slope_start());
    mMaximumSlopeStart.StoreValue(*message.mutable_max_slope_start());
}

void SlopedDiscreteRange::AddValueParameters(const char* minName, const char* maxName,
                                             ParameterDescriptor* rangeDescriptor, const char* minSlopeName,
                                             const char* maxSlopeName, const char* minSlopeStartName,
                                             const char* maxSlopeStartName, const char* minCurveName,
                                             const char* maxCurveName, ParameterDescriptor* slopeDescriptor,
                                             bool slopeStartMode, ParameterDescriptor* slopeStartDescriptor)
{
    DiscreteRange::AddValueParameters(minName, maxName, rangeDescriptor);
    mSlopeStartMode = slopeStartMode;
    const ParameterValue zero = Int(0);
    ParameterDescriptor* curve = &ParameterDescriptorCurveType::GetInstance();
    // The order of these calls after the base's two is the child order the class promises.
    AddParameter(&mMinimumSlope, minSlopeName, slopeDescriptor, zero, 1);
    AddParameter(&mMaximumSlope, maxSlopeName, slopeDescriptor, zero, 1);
    AddParameter(&mMinimumSlopeStart, minSlopeStartName, slopeStartDescriptor, zero, 1);
    AddParameter(&mMaximumSlopeStart, maxSlopeStartName, slopeStartDescriptor, zero, 1);
    AddParameter(&mMinimumCurveType, minCurveName, curve, zero, 1);
    AddParameter(&mMaximumCurveType, maxCurveName, curve, zero, 1);
    // AddParameter has just enabled them all; slope starts that are derived are switched off
    // again.
    if (!mSlopeStartMode) {
        mMinimumSlopeStart.SetEnabled(false);
        mMaximumSlopeStart.SetEnabled(false);
    }
}

float SlopedDiscreteRange::GetValueAt(int position)
{
    const int b = mMinimum.GetIntValue();
    const int t = mMaximum.GetIntValue();
    // Applies in both modes, so a fade that reaches past a limit is cut off there. If the minimum
    // is above the maximum, every position gives 0.
    if (position < b || position > t)
        return 0.0f;
    const int sb = mMinimumSlope.GetIntValue();
    const int st = mMaximumSlope.GetIntValue();
    const int cb = mMinimumCurveType.GetIntValue();
    const int ct = mMaximumCurveType.GetIntValue();
    const float a = static_cast<float>(position);

    if (!mSlopeStartMode) {
        // The bottom fade is tested first and decides where both fades meet. The added ones count
        // both end points and keep the divisor at 1 for slope 0, where the minimum itself already
        // has full weight.
        if (position <= b + sb)
            return Shape((a - static_cast<float>(b) + 1.0f) / (static_cast<float>(sb) + 1.0f), cb);
        if (position < t - st)
            return 1.0f;
        // With maximum 127 and slope 3, position 124 gives 4/4 and position 127 gives 1/4.
        return Shape((static_cast<float>(t) - a + 1.0f) / (static_cast<float>(st) + 1.0f), ct);
    }

    const int pb = mMinimumSlopeStart.GetIntValue();
    const int pt = mMaximumSlopeStart.GetIntValue();
    // Here the fade runs upwards from the slope start: start 100 and slope 3 give 1 at 100, 0.25
    // at 103 and 0 from 104. Slope 0 means no fade, and the slope start is then ignored. The top
    // is tested first, so it decides where the fades overlap.
    if (st != 0 && position >= pt) {
        if (position > pt + st)
            return 0.0f;
        return Shape((static_cast<float>(pt + st) - a + 1.0f) / (static_cast<float>(st) + 1.0f), ct);
    }
    if (sb == 0 || position > pb)
        return 1.0f;
    if (position < pb - sb)
        return 0.0f;
    // The bottom fade ends at its slope start: start 20 and slope 3 give 0.25 at 17 and 1 at 20,
    // while 16 has already returned 0.
    return Shape((a + static_cast<float>(sb - pb) + 1.0f) / (static_cast<float>(sb) + 1.0f), cb);
}

} // namespace Quorvane
